#!/usr/bin/env python3
"""Checks of tools/make-package: what the package holds and prints, what it
refuses, and that Updater.exe takes a package it made and refuses one with a
changed byte.

Run from tests/tools: python3 -m unittest test_make_package
The checks with the program run under Wine only when UPDATER_EXE (a build's
UpdaterNoArgs.exe), RECORDER_EXE, UPDATER_PACKAGE_SIGNING_KEY (the build's
development key) and WINE_RUN (cmake/wine-run) are set, and the prefix's
services run (scripts/wine-env.sh).
"""

import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "make-package")
SIGNER = os.path.join(ROOT, "tools", "sign-package")
SERVER = os.path.join(ROOT, "tools", "update-server")
UPDATER = os.environ.get("UPDATER_EXE", "")
# The same checks against another build's program (the shipped 32-bit one).
if os.environ.get("UPDATER_PROGRAM_DIR"):
    UPDATER = os.path.join(os.environ["UPDATER_PROGRAM_DIR"], "UpdaterNoArgs.exe")
RECORDER = os.environ.get("RECORDER_EXE", "")
BUILD_KEY = os.environ.get("UPDATER_PACKAGE_SIGNING_KEY", "")
WINE_RUN = os.environ.get("WINE_RUN", "")
TASKS = b"\\data\\settings.ini=patch\r\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_key(folder):
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key],
                   check=True, capture_output=True)
    return key


def run_tool(*args, key_variable=None):
    environment = dict(os.environ)
    environment.pop("UPDATER_PACKAGE_KEY", None)
    if key_variable:
        environment["UPDATER_PACKAGE_KEY"] = key_variable
    return subprocess.run([sys.executable, TOOL] + list(args), capture_output=True, env=environment)


def printed(result):
    """The three printed lines as a dictionary."""
    lines = result.stdout.decode().splitlines()
    return dict(line.split(": ", 1) for line in lines)


class TestFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="make-package-")
        self.source = os.path.join(self.folder, "product")
        self.files = {
            "Updater.exe": b"MZ" + bytes(range(256)) * 40,
            "data/settings.ini": b"[main]\r\nserver=1\r\n",
            "data/sounds/ping.wav": b"RIFF" + b"\x01" * 70000,
        }
        for name, data in self.files.items():
            write(os.path.join(self.source, name), data)
        os.makedirs(os.path.join(self.source, "empty"))
        self.tasks = os.path.join(self.folder, "tasks.txt")
        write(self.tasks, TASKS)
        self.output = os.path.join(self.folder, "package.zip")

    def tearDown(self):
        shutil.rmtree(self.folder)


class MakePackage(TestFolder):
    def setUp(self):
        super().setUp()
        self.key = make_key(self.folder)

    def public_key(self):
        result = subprocess.run([sys.executable, SIGNER, "--print-public-key", "--key", self.key],
                                capture_output=True, check=True)
        return result.stdout.decode().splitlines()[0]

    def test_a_folder_becomes_a_signed_package_with_its_count_size_and_digest(self):
        cases = [
            # arguments besides the key, key in the environment, entries, count
            ([], False, ["Updater.exe", "data/settings.ini", "data/sounds/ping.wav"], "3"),
            (["--tasks", "TASKS"], False,
             ["Updater.exe", "UpdaterTasks.txt", "data/settings.ini", "data/sounds/ping.wav"], "4"),
            (["--tasks", "TASKS"], True,
             ["Updater.exe", "UpdaterTasks.txt", "data/settings.ini", "data/sounds/ping.wav"], "4"),
        ]
        for extra, from_environment, entries, count in cases:
            with self.subTest(extra=extra, from_environment=from_environment):
                arguments = [self.tasks if a == "TASKS" else a for a in extra]
                if from_environment:
                    result = run_tool(*(arguments + [self.source, self.output]), key_variable=self.key)
                else:
                    result = run_tool(*(["--key", self.key] + arguments + [self.source, self.output]))
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual(["files", "size", "sha256"], list(printed(result)))
                shown = printed(result)
                self.assertEqual(count, shown["files"])
                package = read(self.output)
                self.assertEqual(str(len(package)), shown["size"])
                self.assertEqual(hashlib.sha256(package).hexdigest(), shown["sha256"])
                with zipfile.ZipFile(self.output) as archive:
                    self.assertEqual(entries, sorted(archive.namelist()))
                    for name in entries:
                        expected = TASKS if name == "UpdaterTasks.txt" else self.files[name]
                        self.assertEqual(expected, archive.read(name), name)
                    self.assertIsNone(archive.testzip())
                verified = subprocess.run([sys.executable, SIGNER, "--verify", "--public-key-hex",
                                           self.public_key(), self.output], capture_output=True)
                self.assertEqual(0, verified.returncode, verified.stderr)

    def test_task_lines_name_files_as_windows_compares_paths(self):
        for line in [b"/DATA/Settings.ini patch", b"data\\settings.INI=patch", b"\\data/settings.ini",
                     b"\\Updater.exe ignore\n\n\\data\\sounds\\ping.wav\tpatch"]:
            with self.subTest(line=line):
                write(self.tasks, line + b"\r\n")
                result = run_tool("--tasks", self.tasks, "--key", self.key, self.source, self.output)
                self.assertEqual(0, result.returncode, result.stderr)

    def test_names_of_every_script_are_packed_flagged_utf8_and_named_by_the_task_list(self):
        names = ["data/Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105.txt", "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb.txt",
                 "emoji \U0001F600/\U0001F389.txt", "stra\u00dfe.txt"]
        for name in names:
            write(os.path.join(self.source, *name.split("/")), name.encode("utf-8"))
        write(self.tasks, "\\\u65e5\u672c\u8a9e\\\u30d5\u30a1\u30a4\u30eb.txt patch\r\n".encode("utf-8"))
        result = run_tool("--tasks", self.tasks, "--key", self.key, self.source, self.output)
        self.assertEqual(0, result.returncode, result.stderr)
        with zipfile.ZipFile(self.output) as archive:
            for name in names:
                info = archive.getinfo(name)
                self.assertTrue(info.flag_bits & 0x800, name)
                self.assertEqual(name.encode("utf-8"), archive.read(name))

    def test_refusals_write_nothing(self):
        def case_collision():
            write(os.path.join(self.source, "data", "SETTINGS.ini"), b"x")

        def case_collision_beyond_ascii():
            write(os.path.join(self.source, "data", "\u0141\u00f3d\u017a.txt"), b"x")
            write(os.path.join(self.source, "data", "\u0142\u00d3D\u0179.txt"), b"x")

        def not_utf8():
            write(os.path.join(os.fsencode(self.source), b"data", b"caf\xe9.txt"), b"x")

        def trailing_dot():
            write(os.path.join(self.source, "data", "\u65e5\u672c."), b"x")

        def task_list_not_utf8():
            write(self.tasks, b"\\data\\settings.ini patch \xe9\r\n")

        def own_task_list():
            write(os.path.join(self.source, "UpdaterTasks.txt"), b"x")

        def link():
            os.symlink("/etc/passwd", os.path.join(self.source, "data", "link"))

        def windows_name():
            write(os.path.join(self.source, "data", "a:b.txt"), b"x")

        def device_name():
            write(os.path.join(self.source, "data", "nul.txt"), b"x")

        def own_name(name):
            return lambda: write(os.path.join(self.source, *name.split("/")), b"x")

        def task_for_no_file():
            write(self.tasks, b"\\data\\settings.ini=patch\r\n\\data\\missing.ini=patch\r\n")

        def unknown_task():
            write(self.tasks, b"\\data\\settings.ini=keep\r\n")

        def empty_folder():
            shutil.rmtree(self.source)
            os.makedirs(os.path.join(self.source, "only", "folders"))

        cases = [
            # name, change to the folder, arguments, exit value, words of the message
            ("no key", None, ["SOURCE", "OUTPUT"], 2, b"no signing key"),
            ("key file missing", None, ["--key", "/nonexistent/key.pem", "SOURCE", "OUTPUT"], 1, b"not a file"),
            ("output inside the folder", None, ["--key", "KEY", "SOURCE", "SOURCE/p.zip"], 1, b"pack itself"),
            ("names differing in case", case_collision, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"letter case"),
            ("names differing in case beyond ASCII", case_collision_beyond_ascii, ["--key", "KEY", "SOURCE", "OUTPUT"],
             1, b"letter case"),
            ("a name that is not UTF-8", not_utf8, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"not UTF-8"),
            ("a dot at the end", trailing_dot, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"dot or space at the end"),
            ("a task list not in UTF-8", task_list_not_utf8, ["--tasks", "TASKS", "--key", "KEY", "SOURCE", "OUTPUT"],
             1, b"not UTF-8"),
            ("name Windows cannot hold", windows_name, ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"cannot be in a package entry name"),
            ("device name", device_name, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"device name"),
            ("task list twice", own_task_list, ["--tasks", "TASKS", "--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"UpdaterTasks.txt"),
            ("task line for no file", task_for_no_file, ["--tasks", "TASKS", "--key", "KEY", "SOURCE", "OUTPUT"],
             1, b"'\\\\data\\\\missing.ini=patch' names no file"),
            ("unknown task", unknown_task, ["--tasks", "TASKS", "--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"unknown task 'keep'"),
            ("a link", link, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"neither a file nor a folder"),
            ("the reference", own_name("IREF.txt"), ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"'IREF.txt': the updater keeps the name 'IREF.txt' for itself"),
            ("the checklist", own_name("Uninstaller.txt"), ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"keeps the name 'Uninstaller.txt'"),
            ("the journal", own_name("UpdaterJournal.txt"), ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"keeps the name 'UpdaterJournal.txt'"),
            ("the backup folder", own_name("UpdaterBackup/tolvek.exe"), ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"keeps the name 'UpdaterBackup'"),
            ("a staged name", own_name("data/settings.ini.UpdaterNew"), ["--key", "KEY", "SOURCE", "OUTPUT"], 1,
             b"keeps the name 'settings.ini.UpdaterNew'"),
            ("no file at all", empty_folder, ["--key", "KEY", "SOURCE", "OUTPUT"], 1, b"holds no file"),
        ]
        for name, change, arguments, exit_value, message in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                if change:
                    change()
                before = sorted(os.listdir(self.folder))
                words = {"SOURCE": self.source, "OUTPUT": self.output, "KEY": self.key, "TASKS": self.tasks,
                         "SOURCE/p.zip": os.path.join(self.source, "p.zip")}
                result = run_tool(*[words.get(a, a) for a in arguments])
                self.assertEqual(exit_value, result.returncode, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(b"", result.stdout)
                self.assertEqual(before, sorted(os.listdir(self.folder)))
                self.assertFalse(os.path.exists(os.path.join(self.source, "p.zip")))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def data_folder():
    """The run logs' folder in the test prefix."""
    prefix = os.environ.get("WINEPREFIX", "")
    found = glob.glob(os.path.join(prefix, "drive_c", "users", "*", "AppData", "Roaming"))
    found = [f for f in found if not f.split(os.sep)[-3] == "Public"]
    if len(found) != 1:
        raise AssertionError("cannot tell the prefix's data folder: %r" % found)
    return os.path.join(found[0], "kestrovane")


def linux_path(windows):
    """A path of the prefix's drive C as seen from Linux."""
    if not windows[:3].upper() == "C:\\":
        raise AssertionError("not on drive C: %s" % windows)
    return os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c", *windows[3:].split("\\"))


def wait_for(condition, limit=90):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


@unittest.skipUnless(UPDATER and RECORDER and BUILD_KEY and WINE_RUN,
                     "UPDATER_EXE, RECORDER_EXE, UPDATER_PACKAGE_SIGNING_KEY or WINE_RUN is not set")
class UpdaterTakesThePackage(TestFolder):
    CHECK_URL = "http://updates.example.com/update.php"
    PACKAGE_URL = "http://downloads.example.com/product.zip"

    def setUp(self):
        super().setUp()
        shutil.copyfile(RECORDER, os.path.join(self.source, "Updater.exe"))
        self.record = os.path.join(self.folder, "record.txt")
        self.log = os.path.join(data_folder(), "Install.log")
        if os.path.exists(self.log):
            os.remove(self.log)

    def run_updater(self, *arguments, exit_value=0):
        environment = dict(os.environ, UPDATER_RECORD_FILE=windows_path(self.record))
        result = subprocess.run([WINE_RUN, UPDATER] + list(arguments), env=environment, capture_output=True,
                                timeout=180)
        # Wine's loader ends with the low byte of the program's exit value.
        self.assertEqual(exit_value & 0xFF, result.returncode, result.stderr)
        # The program has ended: its log is complete.
        return read(self.log).decode("cp1252")

    def install_from(self, package, exit_value=0):
        """Runs a silent installation whose update check offers the package,
        answered from an index file; returns the run log."""
        answer = os.path.join(self.folder, "answer.txt")
        write(answer, ("status=1\r\nurl=%s\r\n" % self.PACKAGE_URL).encode())
        index = os.path.join(self.folder, "index.txt")
        write(index, ("%s %s\r\n%s %s\r\n" % (self.CHECK_URL, windows_path(answer), self.PACKAGE_URL,
                                                windows_path(package))).encode())
        return self.run_updater("-install", "-silent", "-lang", "en", "-updateurl", self.CHECK_URL,
                                "-httpindex", windows_path(index), exit_value=exit_value)

    def recorded(self):
        """The recorder's lines, once it has written all three."""
        text = read(self.record).decode("cp1252") if os.path.exists(self.record) else ""
        if "\nfolder=" not in text or not text.endswith("\n"):
            return {}
        return dict(line.split("=", 1) for line in text.splitlines())

    def test_a_made_package_is_taken_and_one_changed_byte_refused(self):
        result = run_tool("--tasks", self.tasks, "--key", BUILD_KEY, self.source, self.output)
        self.assertEqual(0, result.returncode, result.stderr)
        count = printed(result)["files"]
        self.assertEqual("4", count)

        changed = os.path.join(self.folder, "changed.zip")
        data = bytearray(read(self.output))
        data[len(data) // 2] ^= 0x01
        write(changed, bytes(data))
        # 1603: the installation failed.
        log = self.install_from(changed, exit_value=1603)
        self.assertIn("package signature does not match", log)
        self.assertNotIn("[CreateProcess]", log)
        self.assertFalse(os.path.exists(self.record))

        os.remove(self.log)
        log = self.install_from(self.output)
        self.assertIn("[CreateProcess]", log)
        self.assertTrue(wait_for(lambda: self.recorded()), "the package's updater was not started")
        command_line = self.recorded()["commandline"]
        self.assertIn(" -install2 -source \"", command_line)
        self.assertIn(" -filecount %s " % count, command_line)

    def test_the_program_installs_what_the_update_server_offers_its_reference(self):
        packages = os.path.join(self.folder, "packages")
        os.makedirs(packages)
        for name in ("main", "partner"):
            write(os.path.join(self.source, "data", "which.txt"), name.encode())
            result = run_tool("--key", BUILD_KEY, self.source, os.path.join(packages, name + ".zip"))
            self.assertEqual(0, result.returncode, result.stderr)
        releases = os.path.join(self.folder, "releases.json")
        write(releases, json.dumps({"current": "3.0", "package": "main.zip",
                                    "references": {"PARTNER0000000000001": "partner.zip"}}).encode())
        requests = os.path.join(self.folder, "requests.log")
        server = subprocess.Popen([sys.executable, SERVER, "--releases", releases, "--root", packages,
                                   "--port", "0", "--log", requests], stdout=subprocess.PIPE)
        try:
            port = server.stdout.readline().decode().strip().rsplit(":", 1)[-1]
            self.assertTrue(port.isdigit(), "the server did not start")
            update_url = "http://127.0.0.1:%s/update.php" % port
            log = self.run_updater("-install", "-silent", "-lang", "en", "-iref", "PARTNER0000000000001",
                                   "-updateurl", update_url)
        finally:
            server.terminate()
            server.wait()
            server.stdout.close()
        self.assertIn("[CreateProcess]", log)
        self.assertTrue(wait_for(lambda: self.recorded()), "the package's updater was not started")
        source = self.recorded()["commandline"].split(" -source \"", 1)[1].split("\"", 1)[0]
        self.assertEqual(b"partner", read(os.path.join(linux_path(source), "data", "which.txt")))
        with open(requests, encoding="utf-8") as f:
            question, download = [json.loads(line) for line in f]
        self.assertEqual(("PARTNER0000000000001", "/packages/partner.zip"),
                         (question["iref"], download["path"]))
        self.assertGreaterEqual(len(question["hash"]), 3, "the machine hash header")


if __name__ == "__main__":
    unittest.main()
