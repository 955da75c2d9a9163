#!/usr/bin/env python3
"""The life of an installation for users whose names the ANSI code page
cannot hold: "Łukasz" and "田中" on a Western system (code page 1252).

Each user gets a Wine prefix of the test's own, made with USER=<name>, so the
profile folder, %TEMP% and %APPDATA% are C:\\users\\<name>\\... The program
under test lives through: the installation from its first phase (download
into %TEMP%, unpack, hand-over, move), an update to a package with Polish,
Japanese and emoji file names made by tools/make-package, one made by
Debian's "zip -r", a delta update, a restart, an update cut off by a power
failure and resumed at the next logon (played here: Wine runs no RunOnce
entries), and the uninstallation. After every step nothing may lie under a
look-alike of the profile folder ("Lukasz").

Environment: UPDATER_EXE (the program without built-in arguments; in the
folder UPDATER_PROGRAM_DIR when that is set), CLIENT_EXE,
ASSISTANT_EXE, HOLDER_EXE, UPDATER_PACKAGE_SIGNING_KEY, PREFIX_ROOT (where the
prefixes are kept between runs), WINE and WINESERVER (the loader and server;
the 64-bit ones by default). DISPLAY must name a running X server.
"""
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The 32-bit leg names the shipped program's folder.
if os.environ.get("UPDATER_PROGRAM_DIR"):
    os.environ["UPDATER_EXE"] = os.path.join(os.environ["UPDATER_PROGRAM_DIR"], "UpdaterNoArgs.exe")
TOOLS = os.path.join(HERE, "..", "..", "tools")
WINE = os.environ.get("WINE") or "/usr/lib/wine/wine64"
WINESERVER = os.environ.get("WINESERVER") or "/usr/lib/wine/wineserver64"
LONG_WAIT = 240  # seconds; a step under the emulated 32-bit leg is slow
UNINSTALL_KEY = r"HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
RUNONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"

USERS = [("Łukasz", "Lukasz", "lukasz"), ("田中", None, "tanaka")]  # name, its look-alike, prefix tag

# Names beyond every ANSI code page, some in folders of their own.
UNICODE_FILES = {
    "Zażółć gęślą jaźń.txt": b"polish\r\n",
    "日本語/ファイル.txt": b"japanese\r\n",
    "emoji 😀/🎉.txt": b"emoji\r\n",
}


def environment(prefix, user):
    # C.UTF-8 is the one UTF-8 locale every Debian has: Wine reads the user's
    # name in it and takes "C" for en-US, whose ANSI code page is 1252.
    env = dict(os.environ, WINEPREFIX=prefix, USER=user, LOGNAME=user, LANG="C.UTF-8", LC_ALL="C.UTF-8",
               WINEDEBUG="-all", WINEDLLOVERRIDES="winemenubuilder.exe=d")
    env.pop("WINESERVER_PERSISTENT", None)
    return env


class Prefix:
    """A Wine prefix whose user is name, made once and kept under root."""

    def __init__(self, root, name, tag, output):
        self.path = os.path.join(root, "wineprefix-user-" + tag)
        self.name = name
        self.env = environment(self.path, name)
        self.output = output

    def run(self, *args, wait=True, timeout=LONG_WAIT):
        process = subprocess.Popen([WINE] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=self.output, stderr=self.output)
        return process.wait(timeout) if wait else process

    def make(self):
        if not os.path.isfile(os.path.join(self.path, "system.reg")):
            self.run("wineboot", "-i")
        # Wine links Desktop, Documents... to the host's home: make them
        # folders of the prefix, so nothing lands in the home folder.
        for entry in os.scandir(self.profile()):
            if entry.is_symlink():
                os.unlink(entry.path)
                os.mkdir(entry.path)
        self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
        subprocess.run([WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=self.output,
                       stderr=self.output)

    def stop(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdin=subprocess.DEVNULL, stdout=self.output,
                       stderr=self.output)

    def users(self):
        return os.path.join(self.path, "drive_c", "users")

    def profile(self):
        return os.path.join(self.users(), self.name)

    def windows_profile(self):
        return "C:\\users\\" + self.name

    def host(self, windows_path):
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.path, "drive_c", *windows_path[3:].split("\\"))

    def data_folder(self):
        return os.path.join(self.profile(), "AppData", "Roaming", "kestrovane")

    def log(self, name):
        try:
            with open(os.path.join(self.data_folder(), name), "rb") as stream:
                return stream.read().decode("utf-8")
        except FileNotFoundError:
            return ""

    def forget_log(self, name):
        """The first phase starts its log afresh; gone before, no line of an
        earlier run can be taken for one of this run."""
        try:
            os.unlink(os.path.join(self.data_folder(), name))
        except FileNotFoundError:
            pass

    def registry(self, key, value):
        """The text of a REG_SZ value, or None. Read through `reg export`,
        which writes UTF-16: what `reg query` prints passes through the
        console's code page, which would turn "Ł" into "L" on its own."""
        exported = os.path.join(tempfile.mkdtemp(prefix="reg-"), "key.reg")
        try:
            self.run("reg", "export", key, "Z:" + exported.replace("/", "\\"), "/y")
            if not os.path.exists(exported):
                return None
            with open(exported, "rb") as stream:
                text = stream.read().decode("utf-16")
        finally:
            shutil.rmtree(os.path.dirname(exported), True)
        prefix = '"%s"="' % value
        for line in text.splitlines():
            if line.startswith(prefix) and line.endswith('"'):
                return line[len(prefix):-1].replace('\\"', '"').replace("\\\\", "\\")
        return None


def wait_until(condition, timeout=LONG_WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.3)
    return condition()


def make_package(source, output, *extra):
    subprocess.run([sys.executable, os.path.join(TOOLS, "make-package"), "--key",
                    os.environ["UPDATER_PACKAGE_SIGNING_KEY"], *extra, source, output],
                   check=True, stdout=subprocess.DEVNULL)


def write_tree(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(data)


def product(version):
    """The files of a whole product: the program under test as its updater."""
    with open(os.environ["UPDATER_EXE"], "rb") as stream:
        updater = stream.read()
    files = {"Updater.exe": updater, "Uninstaller.exe": updater, "data/version.txt": version.encode()}
    for name, variable in (("tolvek.exe", "CLIENT_EXE"), ("tolvekAssistant.exe", "ASSISTANT_EXE")):
        with open(os.environ[variable], "rb") as stream:
            files[name] = stream.read()
    return files


class Server:
    def __init__(self, root):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=root)
        handler.log_message = lambda *args: None
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.base = "http://127.0.0.1:%d" % self.httpd.server_address[1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class UnicodeUsers(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="unicode-users-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.served = os.path.join(self.work, "served")
        os.mkdir(self.served)
        self.server = Server(self.served)
        self.addCleanup(self.server.close)
        self.output = open(os.path.join(self.work, "wine.log"), "wb")
        self.addCleanup(self.output.close)
        self.make_packages()

    def make_packages(self):
        """full.zip, unicode.zip (make-package), zip.zip (zip -r), delta.zip."""
        full = os.path.join(self.work, "full")
        write_tree(full, product("1"))
        make_package(full, os.path.join(self.served, "full.zip"))
        self.unicode_files = dict(product("2"), **UNICODE_FILES)
        unicode_tree = os.path.join(self.work, "unicode")
        write_tree(unicode_tree, self.unicode_files)
        make_package(unicode_tree, os.path.join(self.served, "unicode.zip"))
        # Debian's zip writes UTF-8 names without the UTF-8 flag, signed
        # afterwards like any package.
        self.zip_files = dict(product("3"), **{"Grüße/Łódź 東京 😀.txt": b"zip\r\n"})
        zip_tree = os.path.join(self.work, "zip")
        write_tree(zip_tree, self.zip_files)
        subprocess.run(["zip", "-q", "-r", os.path.join(self.served, "zip.zip"), "."], cwd=zip_tree, check=True,
                       env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
        subprocess.run([sys.executable, os.path.join(TOOLS, "sign-package"), "--key",
                        os.environ["UPDATER_PACKAGE_SIGNING_KEY"], os.path.join(self.served, "zip.zip")],
                       check=True, stdout=subprocess.DEVNULL)
        # A delta from zip.zip's files to these, with its full package.
        self.delta_files = dict(self.zip_files, **{"Grüße/Łódź 東京 😀.txt": b"delta\r\n",
                                                   "日本語/新しい.txt": b"new\r\n"})
        delta_tree = os.path.join(self.work, "deltasource")
        write_tree(delta_tree, self.delta_files)
        make_package(delta_tree, os.path.join(self.served, "deltafull.zip"))
        make_package(delta_tree, os.path.join(self.served, "delta.zip"), "--base", zip_tree, "--base-version",
                     "2.9.3", "--full", os.path.join(self.served, "deltafull.zip"), "--full-url",
                     self.server.base + "/deltafull.zip")

    # The steps of a life; each waits for both phases to end.
    def run_both_phases(self, prefix, log, *args):
        prefix.forget_log(log)
        prefix.run(os.environ["UPDATER_EXE"], *args, "-silent", "-lang", "en", wait=False)
        ended = wait_until(lambda: prefix.log(log).count("[Terminate]") >= 2)
        self.assertTrue(ended, prefix.log(log))
        text = prefix.log(log)
        self.assertNotIn("[Error]", text)
        return text

    def assert_installed(self, prefix, folder, files):
        for name, data in files.items():
            path = os.path.join(prefix.host(folder), *name.split("/"))
            with open(path, "rb") as stream:
                self.assertEqual(data, stream.read(), name)

    def assert_no_look_alike(self, prefix, look_alike, users_before):
        self.assertEqual(users_before, sorted(os.listdir(prefix.users())))
        if look_alike:
            self.assertFalse(os.path.exists(os.path.join(prefix.users(), look_alike)))

    def test_the_life_of_an_installation(self):
        for name, look_alike, tag in USERS:
            with self.subTest(user=name):
                prefix = Prefix(os.environ["PREFIX_ROOT"], name, tag, self.output)
                prefix.make()
                self.addCleanup(prefix.stop)
                self.live(prefix, look_alike)
                prefix.stop()

    def live(self, prefix, look_alike):
        self.assertTrue(os.path.isdir(prefix.profile()), "Wine made no profile folder for " + prefix.name)
        self.assertEqual("1252", prefix.registry(r"HKLM\System\CurrentControlSet\Control\Nls\CodePage", "ACP"))
        users = sorted(os.listdir(prefix.users()))
        folder = prefix.windows_profile() + "\\Programs\\tolvek"
        shutil.rmtree(prefix.host(folder), ignore_errors=True)
        shutil.rmtree(prefix.data_folder(), ignore_errors=True)
        prefix.run("reg", "delete", UNINSTALL_KEY, "/f")
        prefix.run("reg", "delete", RUNONCE_KEY, "/v", "kestrovane Updater", "/f")

        # The installation: downloaded into the user's %TEMP%, unpacked,
        # handed over and moved into the folder.
        log = self.run_both_phases(prefix, "Install.log", "-install", "-downloadurl",
                                   self.server.base + "/full.zip", "-folder", folder)
        self.assertIn(prefix.windows_profile() + "\\", log)
        self.assert_installed(prefix, folder, product("1"))
        self.assertEqual(folder + "\\", prefix.registry(UNINSTALL_KEY, "InstallLocation"))
        self.assert_no_look_alike(prefix, look_alike, users)

        # Updates to packages with names of every script, made by
        # make-package and by zip -r, and a delta from the latter.
        for package, files in (("unicode.zip", self.unicode_files), ("zip.zip", self.zip_files)):
            self.run_both_phases(prefix, "Update.log", "-update", "-downloadurl", self.server.base + "/" + package)
            self.assert_installed(prefix, folder, files)
            self.assert_no_look_alike(prefix, look_alike, users)
        log = self.run_both_phases(prefix, "Update.log", "-update", "-downloadurl", self.server.base + "/delta.zip")
        self.assertIn("[Check] Every file of the update matches", log)
        self.assertNotIn("deltafull.zip", log)
        self.assert_installed(prefix, folder, self.delta_files)

        # A restart stops and starts again what runs.
        prefix.forget_log("Restart.log")
        prefix.run(os.environ["UPDATER_EXE"], "-restart", "-silent", "-lang", "en", wait=False)
        self.assertTrue(wait_until(lambda: "[Terminate]" in prefix.log("Restart.log")), prefix.log("Restart.log"))
        self.assertNotIn("[Error]", prefix.log("Restart.log"))

        self.resume_after_power_failure(prefix, folder)
        self.assert_no_look_alike(prefix, look_alike, users)

        # The uninstallation removes every file the checklist names.
        self.run_both_phases(prefix, "Uninstall.log", "-uninstall")
        installed = prefix.host(folder)
        left = [os.path.relpath(os.path.join(d, f), installed) for d, _, fs in os.walk(installed) for f in fs]
        self.assertEqual([], left)
        self.assertIsNone(prefix.registry(UNINSTALL_KEY, "InstallLocation"))
        self.assert_no_look_alike(prefix, look_alike, users)

    def resume_after_power_failure(self, prefix, folder):
        """An update whose second phase finds a file held, cut off while it
        asks for a reboot; the next logon runs its resume entry."""
        held = folder + "\\data\\version.txt"  # "3" now, "2" in unicode.zip
        ready = os.path.join(self.work, "held-" + prefix.name)
        holder = prefix.run(os.environ["HOLDER_EXE"], held, "unicode-users-release",
                            "Z:" + ready.replace("/", "\\"), wait=False)
        self.assertTrue(wait_until(lambda: os.path.exists(ready)), "the holder did not take " + held)
        prefix.forget_log("Update.log")
        prefix.run(os.environ["UPDATER_EXE"], "-update", "-silent", "-lang", "en", "-downloadurl",
                   self.server.base + "/unicode.zip", wait=False)
        # Registered before the copy; after the failed copy the reboot
        # question waits for an answer.
        self.assertTrue(wait_until(lambda: "Failed to write file" in prefix.log("Update.log")),
                        prefix.log("Update.log"))
        entry = prefix.registry(RUNONCE_KEY, "kestrovane Updater")
        self.assertIsNotNone(entry)
        # The power failure: every process of the prefix ends at once.
        prefix.stop()
        holder.wait(LONG_WAIT)
        with open(os.path.join(prefix.host(folder), "data", "version.txt"), "rb") as stream:
            self.assertEqual(b"3", stream.read(), "the failed copy was rolled back")
        # The next logon, as Windows plays it: read, delete, run.
        prefix.run("reg", "delete", RUNONCE_KEY, "/v", "kestrovane Updater", "/f")
        # The value is the quoted batch path; handed over as one argument,
        # Wine quotes it again itself.
        prefix.run("cmd", "/c", entry.strip('"'), wait=False)
        self.assertTrue(wait_until(lambda: self.resumed(prefix)), prefix.log("Update.log"))
        self.assert_installed(prefix, folder, self.unicode_files)

    @staticmethod
    def resumed(prefix):
        log = prefix.log("Update.log")
        cut = log.find("-rightafterreboot")
        return cut >= 0 and "[Terminate]" in log[cut:]


if __name__ == "__main__":
    unittest.main()
