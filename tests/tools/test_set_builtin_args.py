#!/usr/bin/env python3
"""Checks of tools/set-builtin-args on a built Updater.exe (or any program
linked with the built-in argument field).

Run from tests/tools: UPDATER_EXE=/path/Updater.exe python3 -m unittest test_set_builtin_args
Skipped when UPDATER_EXE is not set.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "set-builtin-args")
EXE = os.environ.get("UPDATER_EXE", "")
FIELD = 1000
HEX = b"0123456789ABCDEFabcdef"


def section_offset(image, wanted=b".bargs"):
    """File offset of a section's raw data, read here on its own so that the
    tool's header parsing is checked, not trusted."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    (count,) = struct.unpack_from("<H", image, pe + 6)
    (optional_size,) = struct.unpack_from("<H", image, pe + 20)
    table = pe + 24 + optional_size
    for i in range(count):
        entry = table + 40 * i
        if image[entry:entry + 8].rstrip(b"\0") == wanted:
            return struct.unpack_from("<I", image, entry + 20)[0]
    raise AssertionError("no section %r" % wanted)


@unittest.skipUnless(EXE, "UPDATER_EXE is not set")
class SetBuiltInArgs(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="builtin-args-")
        self.exe = os.path.join(self.folder, "Updater.exe")
        shutil.copyfile(EXE, self.exe)
        with open(self.exe, "rb") as f:
            self.original = f.read()
        self.offset = section_offset(self.original)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True)

    def read(self, path=None):
        with open(path or self.exe, "rb") as f:
            return f.read()

    def assert_field_holds(self, image, text):
        field = image[self.offset:self.offset + FIELD]
        self.assertEqual(text + b"\0", field[:len(text) + 1])
        self.assertTrue(all(b in HEX for b in field[len(text) + 1:]), "filler must be hex digits")
        self.assertEqual(len(self.original), len(image))
        self.assertEqual(self.original[:self.offset], image[:self.offset])
        self.assertEqual(self.original[self.offset + FIELD:], image[self.offset + FIELD:])

    def test_accepted_texts_are_written_and_read_back(self):
        texts = [
            " -iref ABCDEFGHIJ0123456789 -updateurl http://h.test/update.php -silent",
            "-silent",                      # no quoting needed for a leading "-"
            "-folder \"C:\\My Folder\"",
            "x" * 999,                      # the longest that fits
            "",                             # the field then starts with its NUL
        ]
        for text in texts:
            with self.subTest(length=len(text), start=text[:20]):
                result = self.run_tool(self.exe, text)
                self.assertEqual(0, result.returncode, result.stderr)
                image = self.read()
                self.assert_field_holds(image, text.encode("ascii"))
                shown = self.run_tool("--print", self.exe)
                self.assertEqual(0, shown.returncode, shown.stderr)
                self.assertEqual(text + "\n", shown.stdout.decode("ascii"))
        self.assertEqual(0, self.read()[self.offset])

    def test_writing_the_current_text_changes_no_byte(self):
        current = self.run_tool("--print", self.exe).stdout.decode("cp1252")[:-1]
        result = self.run_tool(self.exe, current)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(self.original, self.read())

    def test_refused_texts_leave_the_file_unchanged(self):
        cases = [
            (["y" * 1000], b"too long"),
            (["\u00e9" * 500 + "y"], b"too long"),  # 500 characters, 1001 bytes in UTF-8
            (["--encoding", "utf-16-le", "-silent"], b"NUL"),
        ]
        for args, message in cases:
            with self.subTest(message=message, args=[a[:12] for a in args]):
                encoding = [] if "--encoding" in args else ["--encoding", "utf-8"]
                result = self.run_tool(*(encoding + [self.exe] + args))
                self.assertEqual(1, result.returncode)
                self.assertIn(message, result.stderr)
                self.assertEqual(self.original, self.read())
                self.assertEqual(["Updater.exe"], os.listdir(self.folder))

    def test_output_writes_a_copy(self):
        copy = os.path.join(self.folder, "Copy.exe")
        result = self.run_tool("--output", copy, self.exe, "-update")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(self.original, self.read())
        self.assert_field_holds(self.read(copy), b"-update")

    def test_a_file_without_the_field_is_refused(self):
        other = os.path.join(self.folder, "other.exe")
        with open(other, "wb") as f:
            f.write(b"MZ" + b"\0" * 200)
        for args in ([other, "-silent"], ["--print", other]):
            result = self.run_tool(*args)
            self.assertEqual(1, result.returncode)
            self.assertTrue(result.stderr.startswith(b"set-builtin-args: "))
        with open(other, "rb") as f:
            self.assertEqual(b"MZ" + b"\0" * 200, f.read())


if __name__ == "__main__":
    unittest.main()
