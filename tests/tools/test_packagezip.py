#!/usr/bin/env python3
"""Checks of tools/packagezip.py, the one writer of the packages: entries as
asked (name, date, method, data), streamed files dated by their files, and a
signature that tools/sign-package verifies.

Run from tests/tools: python3 -m unittest test_packagezip
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIGNER = os.path.join(ROOT, "tools", "sign-package")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import packagezip  # noqa: E402

DATE = (2019, 2, 3, 4, 5, 6)


class PackageZip(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="packagezip-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.key = self.path("key.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", self.key],
                       check=True, capture_output=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def verify(self, package):
        public = subprocess.run([sys.executable, SIGNER, "--print-public-key", "--key", self.key], check=True,
                                capture_output=True, text=True).stdout.splitlines()[0]
        return subprocess.run([sys.executable, SIGNER, "--verify", "--public-key-hex", public, package],
                               capture_output=True, text=True)

    def test_entries_keep_their_names_dates_methods_and_data(self):
        package = self.path("p.zip")
        odd = packagezip.entry("odd.txt", (2020, 1, 2, 3, 4, 6), packagezip.STORED)
        odd.extra = b"\x99\x99\x00\x00"
        packagezip.write(package, [("a.txt", b"aaaa" * 100), ("sub/b.bin", b"b", packagezip.STORED),
                                   (odd, b"odd")], date=DATE, compress=packagezip.DEFLATED)
        with zipfile.ZipFile(package) as archive:
            infos = archive.infolist()
            self.assertEqual(["a.txt", "sub/b.bin", "odd.txt"], [i.filename for i in infos])
            self.assertEqual([packagezip.DEFLATED, packagezip.STORED, packagezip.STORED],
                             [i.compress_type for i in infos])
            self.assertEqual([DATE, DATE, (2020, 1, 2, 3, 4, 6)], [i.date_time for i in infos])
            self.assertEqual(b"\x99\x99\x00\x00", infos[2].extra)
            self.assertEqual(b"aaaa" * 100, archive.read("a.txt"))
            self.assertEqual(b"odd", archive.read("odd.txt"))
            self.assertIsNone(archive.testzip())

    def test_files_are_deflated_dated_by_their_files_and_readable_by_all(self):
        source = self.path("big.bin")
        data = os.urandom(3 * packagezip.PIECE + 17)  # more than one piece
        with open(source, "wb") as f:
            f.write(data)
        os.utime(source, (0, 1500000000))
        package = self.path("files.zip")
        packagezip.write_files(package, [("data/big.bin", source)])
        with zipfile.ZipFile(package) as archive:
            info = archive.getinfo("data/big.bin")
            self.assertEqual(packagezip.DEFLATED, info.compress_type)
            self.assertEqual(0o644, info.external_attr >> 16)
            self.assertEqual(time.localtime(1500000000)[:5], info.date_time[:5])
            self.assertEqual(data, archive.read("data/big.bin"))

    def test_a_signed_package_verifies_and_leaves_nothing_unsigned_behind(self):
        package = self.path("signed.zip")
        packagezip.write_signed(package, [("Updater.exe", b"MZ program")], self.key)
        checked = self.verify(package)
        self.assertEqual(0, checked.returncode, checked.stderr)
        self.assertEqual(["key.pem", "signed.zip"], sorted(os.listdir(self.folder)))
        with zipfile.ZipFile(package) as archive:
            self.assertEqual(b"MZ program", archive.read("Updater.exe"))

    def test_signing_in_place_signs_what_was_written(self):
        package = self.path("p.zip")
        packagezip.write(package, [("a.txt", b"a")])
        self.assertNotEqual(0, self.verify(package).returncode)
        packagezip.sign(self.key, package)
        checked = self.verify(package)
        self.assertEqual(0, checked.returncode, checked.stderr)


if __name__ == "__main__":
    unittest.main()
