#!/usr/bin/env python3
"""Checks of tools/sign-package's key ids: --print-public-key names the key,
a signed package names its signer in its first entry's comment (inside the
signed bytes, where every ZIP reader ignores it), re-signing replaces the
name, and a package is still an ordinary ZIP archive afterwards, a Zip64 one
behind an installer stub included.

Run from tests/tools: python3 -m unittest test_sign_package
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIGNER = os.path.join(ROOT, "tools", "sign-package")
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import packagezip  # noqa: E402
from make_test_packages import STUB, zip_bytes  # noqa: E402

# A P-256 SubjectPublicKeyInfo in DER: this header, then X || Y.
SPKI_HEADER = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d03010703420004")
ENTRIES = [("Updater.exe", b"MZ program" * 50, 8), ("data/a.txt", b"a" * 3000, 0), ("data/b.txt", b"", 8)]


def make_key(path):
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path],
                   check=True, capture_output=True)
    der = subprocess.run(["openssl", "ec", "-in", path, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    assert der.startswith(SPKI_HEADER)
    point = der[len(SPKI_HEADER):]
    return point.hex(), hashlib.sha256(point).hexdigest()[:16]


def run(*arguments):
    return subprocess.run([sys.executable, SIGNER] + list(arguments), capture_output=True, text=True)


class KeyIds(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sign-package-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.key, self.other = self.path("key.pem"), self.path("other.pem")
        self.hex, self.id = make_key(self.key)
        self.other_hex, self.other_id = make_key(self.other)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def test_print_public_key_names_the_key_and_its_id(self):
        shown = run("--print-public-key", "--key", self.key)
        self.assertEqual(0, shown.returncode, shown.stderr)
        self.assertEqual([self.hex, "key id: " + self.id], shown.stdout.splitlines())

    def test_a_signed_package_names_its_key_and_stays_an_ordinary_archive(self):
        cases = [
            ("plain", zip_bytes(ENTRIES), [self.key]),
            ("zip64 behind a stub", zip_bytes(ENTRIES, zip64=True, stub=STUB), [self.key]),
            ("zip64 marks behind a stub", zip_bytes(ENTRIES, zip64=True, marks=True, stub=STUB), [self.key]),
            ("signed again with the same key", zip_bytes(ENTRIES), [self.key, self.key]),
            ("signed again with another key", zip_bytes(ENTRIES), [self.key, self.other]),
        ]
        for name, archive, keys in cases:
            with self.subTest(name):
                package = self.write("package.zip", archive)
                # Info-ZIP warns of a stub in front, signed or not.
                untouched = subprocess.run(["unzip", "-tq", package], capture_output=True).returncode
                for key in keys:
                    signed = run("--key", key, package)
                    self.assertEqual(0, signed.returncode, signed.stderr)
                signer_hex, signer_id = (self.hex, self.id) if keys[-1] == self.key else \
                    (self.other_hex, self.other_id)
                other_hex, other_id = (self.other_hex, self.other_id) if keys[-1] == self.key else \
                    (self.hex, self.id)
                with open(package, "rb") as f:
                    data = f.read()
                self.assertEqual(1, data.count(b"tolvek-package-key:"), "one name, the last signer's")
                with zipfile.ZipFile(package) as read:
                    self.assertIsNone(read.testzip())
                    self.assertEqual([(n, d) for n, d, _ in ENTRIES], [(i.filename, read.read(i)) for i in read.infolist()])
                    self.assertEqual(b"tolvek-package-key:" + signer_id.encode(), read.infolist()[0].comment)
                    self.assertEqual([b""] * 2, [i.comment for i in read.infolist()[1:]])
                tested = subprocess.run(["unzip", "-tq", package], capture_output=True, text=True)
                self.assertEqual(untouched, tested.returncode, tested.stdout + tested.stderr)
                self.assertIn("No errors detected in compressed data", tested.stdout)
                verified = run("--verify", "--public-key-hex", signer_hex, package)
                self.assertEqual(0, verified.returncode, verified.stderr)
                refused = run("--verify", "--public-key-hex", other_hex, package)
                self.assertEqual(1, refused.returncode)
                self.assertIn("the package is signed by key %s, not by key %s" % (signer_id, other_id), refused.stderr)

    def test_a_first_entry_with_a_comment_of_its_own_is_refused(self):
        source = self.path("commented.zip")
        with zipfile.ZipFile(source, "w") as archive:
            info = zipfile.ZipInfo("readme.txt", (2020, 1, 1, 0, 0, 0))
            info.comment = b"the publisher's own words"
            archive.writestr(info, b"read me")
        with open(source, "rb") as f:
            before = f.read()
        signed = run("--key", self.key, source)
        self.assertEqual(2, signed.returncode)
        self.assertIn("first entry has a comment of its own", signed.stderr)
        with open(source, "rb") as f:
            self.assertEqual(before, f.read())


if __name__ == "__main__":
    unittest.main()
