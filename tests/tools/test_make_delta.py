#!/usr/bin/env python3
"""Checks of tools/make-package --base: the delta package holds the changed
files, Updater.exe and a manifest of the whole new version; it is signed and
refused when its inputs do not fit together.

Run from tests/tools: python3 -m unittest test_make_delta
"""

import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import exepatch  # noqa: E402
import synthetic_pe  # noqa: E402
TOOL = os.path.join(ROOT, "tools", "make-package")
SIGNER = os.path.join(ROOT, "tools", "sign-package")
URL = "https://updates.example.com/files/tolvek-2.9.3.zip"

OLD = {
    "Updater.exe": b"updater 2.9.2",
    "tolvek.exe": b"client 2.9.2",
    "data/same.txt": b"unchanged",
    "data/Gone.dll": b"dropped in 2.9.3",
}
NEW = {
    "Updater.exe": b"updater 2.9.3",
    "tolvek.exe": b"client 2.9.3!",
    "data/same.txt": b"unchanged",
    "plugins/new.dll": b"added in 2.9.3",
}


def write_folder(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def sha(data):
    return hashlib.sha256(data).hexdigest()


class DeltaCase(unittest.TestCase):
    """Two releases in folders, the full package of the newer one, a key."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="make-delta-")
        self.key = os.path.join(self.folder, "key.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", self.key],
                       check=True, capture_output=True)
        self.old = os.path.join(self.folder, "2.9.2")
        self.new = os.path.join(self.folder, "2.9.3")
        write_folder(self.old, OLD)
        write_folder(self.new, NEW)
        self.full = os.path.join(self.folder, "full.zip")
        self.old_package = os.path.join(self.folder, "old.zip")
        self.output = os.path.join(self.folder, "delta.zip")
        for source, package in ((self.new, self.full), (self.old, self.old_package)):
            made = self.run_tool(source, package)
            self.assertEqual(0, made.returncode, made.stderr)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_tool(self, source, output, *extra):
        return subprocess.run([sys.executable, TOOL, "--key", self.key] + list(extra) + [source, output],
                              capture_output=True)

    def delta(self, base, *extra, full=None):
        return self.run_tool(self.new, self.output, "--base", base, "--base-version", "2.9.2",
                             "--full", full or self.full, "--full-url", URL, *extra)


class MakeDelta(DeltaCase):

    def test_the_delta_holds_what_changed_and_a_manifest_of_the_whole_version(self):
        with open(self.full, "rb") as f:
            full_sha = sha(f.read())
        manifest = ("base 2.9.2\r\n"
                    "full " + URL + " " + full_sha + "\r\n"
                    "file 13 " + sha(b"updater 2.9.3") + " Updater.exe\r\n"
                    "file 9 " + sha(b"unchanged") + " data\\same.txt\r\n"
                    "file 14 " + sha(b"added in 2.9.3") + " plugins\\new.dll\r\n"
                    "file 13 " + sha(b"client 2.9.3!") + " tolvek.exe\r\n"
                    "delete data\\Gone.dll\r\n").encode()
        for label, base in (("the earlier release's folder", self.old), ("its package", self.old_package)):
            with self.subTest(label):
                result = self.delta(base)
                self.assertEqual(0, result.returncode, result.stderr)
                with zipfile.ZipFile(self.output) as archive:
                    self.assertEqual(["Updater.exe", "UpdaterManifest.txt", "plugins/new.dll", "tolvek.exe"],
                                     sorted(archive.namelist()))
                    self.assertEqual(manifest, archive.read("UpdaterManifest.txt"))
                    self.assertEqual(b"client 2.9.3!", archive.read("tolvek.exe"))
                shown = dict(line.split(": ", 1) for line in result.stdout.decode().splitlines())
                size, full_size = os.path.getsize(self.output), os.path.getsize(self.full)
                self.assertEqual(str(size), shown["size"])
                self.assertEqual(str(full_size), shown["full size"])
                self.assertEqual("%.4f" % (size / full_size), shown["ratio"])
                public = subprocess.run([sys.executable, SIGNER, "--print-public-key", "--key", self.key],
                                        capture_output=True, check=True).stdout.decode().splitlines()[0]
                verified = subprocess.run([sys.executable, SIGNER, "--verify", "--public-key-hex", public,
                                           self.output], capture_output=True)
                self.assertEqual(0, verified.returncode, verified.stderr)

    def test_updater_is_carried_even_when_unchanged(self):
        write_folder(self.old, {"Updater.exe": NEW["Updater.exe"]})
        result = self.delta(self.old)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            self.assertIn("Updater.exe", archive.namelist())

    def test_refusals_write_nothing(self):
        def other_full():
            write_folder(self.new, {"tolvek.exe": b"client 2.9.3, rebuilt"})

        def no_updater():
            os.remove(os.path.join(self.new, "Updater.exe"))

        def own_manifest():
            write_folder(self.new, {"UpdaterManifest.txt": b"base 1\r\n"})

        def delta_as_base():
            shutil.copy(self.output + ".earlier", self.old_package)

        earlier = self.delta(self.old)
        self.assertEqual(0, earlier.returncode, earlier.stderr)
        shutil.move(self.output, self.output + ".earlier")
        cases = [
            ("a full package of other files", other_full, [], b"does not hold the files of the source"),
            ("no Updater.exe", no_updater, [], b"no Updater.exe"),
            ("the source's own manifest", own_manifest, [], b"holds UpdaterManifest.txt itself"),
            ("a delta as the base", delta_as_base, [], b"is a delta itself"),
        ]
        for label, change, extra, message in cases:
            with self.subTest(label):
                change()
                result = self.delta(self.old_package if label == "a delta as the base" else self.old, *extra)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.output))
                self.assertEqual([], [n for n in os.listdir(self.folder) if n.startswith(".make-package")])
                write_folder(self.new, NEW)
                for name in ("UpdaterManifest.txt",):
                    path = os.path.join(self.new, name)
                    if os.path.exists(path):
                        os.remove(path)

    def test_a_delta_needs_all_its_options_and_an_http_address(self):
        partial = self.run_tool(self.new, self.output, "--base", self.old, "--full", self.full)
        self.assertEqual(2, partial.returncode)
        self.assertIn(b"needs --base, --base-version, --full and --full-url", partial.stderr)
        for url in ("file:///srv/full.zip", "http://host/a b.zip"):
            with self.subTest(url):
                result = self.run_tool(self.new, self.output, "--base", self.old, "--base-version", "2.9.2",
                                       "--full", self.full, "--full-url", url)
                self.assertEqual(1, result.returncode)
                self.assertIn(b"is no http(s) address", result.stderr)
                self.assertFalse(os.path.exists(self.output))


def program(size, seed):
    """Bytes that do not compress, as a program's code mostly does not."""
    return random.Random(seed).randbytes(size)


def edited(data, *places):
    """data with a few bytes changed at each place: a small fix."""
    changed = bytearray(data)
    for at in places:
        changed[at:at + 4] = b"EDIT"
    return bytes(changed)


class MakeDeltaPatches(DeltaCase):
    """Which changed files a delta carries as patches against the release it
    applies to, and that each patch rebuilds its file."""

    def write_release(self, old, new):
        write_folder(self.old, old)
        write_folder(self.new, new)
        made = self.run_tool(self.new, self.full)
        self.assertEqual(0, made.returncode, made.stderr)

    def test_a_changed_file_goes_as_a_patch_only_when_that_is_smaller(self):
        client = program(300000, 1)
        big = program((24 << 20) + 1, 2)
        cases = [
            # label, old files, new files, names carried as patches
            ("a program with a few edits", {"tolvek.exe": client},
             {"tolvek.exe": edited(client, 100, 150000, 299000)}, ["tolvek.exe"]),
            ("a small text whose patch is no smaller", {"tolvek.exe": b"client 2.9.2"},
             {"tolvek.exe": b"client 2.9.3!"}, []),
            ("a new file", {}, {"plugins/fresh.dll": client}, []),
            ("the updater, which runs the update", {"Updater.exe": client},
             {"Updater.exe": edited(client, 5000)}, []),
            ("a file above 24 MiB", {"data/big.pak": big}, {"data/big.pak": edited(big, 1000)}, []),
            ("a file whose old version is above 24 MiB", {"data/big.pak": big},
             {"data/big.pak": client}, []),
        ]
        for label, old, new, patched in cases:
            with self.subTest(label):
                shutil.rmtree(self.old)
                shutil.rmtree(self.new)
                self.write_release(dict(OLD, **old), dict(NEW, **new))
                result = self.delta(self.old)
                self.assertEqual(0, result.returncode, result.stderr)
                with zipfile.ZipFile(self.output) as archive:
                    manifest = archive.read("UpdaterManifest.txt").decode()
                    patch_lines = [line for line in manifest.split("\r\n") if line.startswith("patch ")]
                    self.assertEqual(len(patched), len(patch_lines), manifest)
                    for name, line in zip(patched, patch_lines):
                        before, after = dict(OLD, **old)[name], dict(NEW, **new)[name]
                        self.assertEqual("patch %d %s %d %s %s" % (len(before), sha(before), len(after), sha(after),
                                                                   name.replace("/", "\\")), line)
                        self.assertEqual(after, self.rebuilt(before, archive.read(name)))
                        self.assertLess(len(archive.read(name)), 1000)
                    for name, data in new.items():
                        if name not in patched:
                            self.assertEqual(data, archive.read(name), name)
                shown = [line for line in result.stdout.decode().splitlines() if line.startswith("patched: ")]
                self.assertEqual(patched, [line.split()[1] for line in shown])

    def test_the_earlier_releases_package_serves_as_well_as_its_folder(self):
        client = program(100000, 3)
        self.write_release({"tolvek.exe": client}, {"tolvek.exe": edited(client, 50000)})
        made = self.run_tool(self.old, self.old_package)
        self.assertEqual(0, made.returncode, made.stderr)
        result = self.delta(self.old_package)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            self.assertEqual(edited(client, 50000), self.rebuilt(client, archive.read("tolvek.exe")))
        self.assertEqual([], [n for n in os.listdir(self.folder) if n.startswith(".make-package")])

    def test_a_file_the_task_list_keeps_goes_whole(self):
        client = program(100000, 4)
        tasks = os.path.join(self.folder, "tasks.txt")
        with open(tasks, "wb") as f:
            f.write(b"\\tolvek.exe patch\r\n")
        write_folder(self.old, {"tolvek.exe": client})
        write_folder(self.new, {"tolvek.exe": edited(client, 50000)})
        made = self.run_tool(self.new, self.full, "--tasks", tasks)
        self.assertEqual(0, made.returncode, made.stderr)
        result = self.delta(self.old, "--tasks", tasks)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            self.assertNotIn("\r\npatch ", archive.read("UpdaterManifest.txt").decode())
            self.assertEqual(edited(client, 50000), archive.read("tolvek.exe"))

    def test_a_changed_windows_program_goes_as_an_executable_patch(self):
        # Two builds of one program: code added near the start moved the rest.
        before, after = synthetic_pe.program(), synthetic_pe.program(next_build=True)
        self.write_release({"tolvek.exe": before}, {"tolvek.exe": after})
        result = self.delta(self.old)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            patch = archive.read("tolvek.exe")
            self.assertIn("patch %d %s %d %s tolvek.exe" % (len(before), sha(before), len(after), sha(after)),
                          archive.read("UpdaterManifest.txt").decode())
        self.assertEqual(b"UPDXPE1\n", patch[:8])
        count = struct.unpack_from("<I", patch, 8)[0]
        points = [struct.unpack_from("<II", patch, 12 + 8 * n) for n in range(count)]
        image = exepatch.parse(before)
        reference = exepatch.reference_image(image, exepatch.references(image), points)
        self.assertEqual(after, self.rebuilt(reference, patch[12 + 8 * count:]))

    def rebuilt(self, old, patch):
        """What zstd's own decoder makes of patch with old as reference."""
        paths = [os.path.join(self.folder, name) for name in ("ref.bin", "patch.zst", "out.bin")]
        for path, data in zip(paths, (old, patch)):
            with open(path, "wb") as f:
                f.write(data)
        subprocess.run(["zstd", "-q", "-f", "-d", "--patch-from=" + paths[0], paths[1], "-o", paths[2]], check=True)
        with open(paths[2], "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
