#!/usr/bin/env python3
"""The five steps of scripts/demo, run under Wine, each with a report.

Usage: demo_steps.py --updater EXE --work FOLDER --package1 ZIP --package2 ZIP
                  --package3 ZIP --delta2 ZIP --delta3 ZIP (and the versions)

Expects the environment of scripts/wine-env.sh (WINE, WINEPREFIX, DISPLAY and
a running server); the program itself is started with WINE_PROGRAM when set
(Wine's 32-bit loader for the shipped 32-bit program, which installs into
--program-files "Program Files (x86)"). Runs what a user of the client lives through: a silent
installation answered from an index file (-httpindex: no server needed, the
update question goes to the program's built-in update address), an update to
the second package from a delta package (only what changed), an update to the
third whose delta does not fit because a file was changed by hand (the full
package is fetched instead), a restart of the client and a silent
uninstallation.
After each step it prints what is installed where, the uninstall entry as
Apps & Features shows it, the shortcuts and their targets, the autostart
value and the last lines of the run log, and checks them: a step that does
not end as it should ends the demo with exit value 1 and the step's name.
"""
import argparse
import glob
import hashlib
import os
import pwd
import re
import struct
import subprocess
import sys
import time
import zipfile

IREF = "DEMOINVITATION000001"
UPDATE_URL = "http://updates.example.com/update.php"
DOWNLOAD_URL = "http://downloads.example.com/tolvek-%d.zip"
DELTA_URL = "http://downloads.example.com/tolvek-%d-from-%d.zip"
# A file the releases never change, changed by hand before the fall-back step.
HAND_CHANGED = "data/avatars/avatar-001.txt"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUNONCE_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
FIREFOX_KEY = r"HKCU\Software\Mozilla\Firefox\Extensions"
CLIENT_KEY = r"HKCU\Software\kestrovane"
AUTOSTART_VALUE = "kestrovane Assistant"
ADDON_ID = "{5a0c7e12-93b4-4d6f-a1e8-2c47d9b03f65}"
ADDON_SOURCE = "browsers/Firefox/extensions/"
# Files the program writes into the installation besides the package's.
RECORDS = ("iref.txt", "Uninstaller.txt")
STEP_LIMIT = 180  # seconds; a step takes about ten
EVIDENCE_LIMIT = 30


class StepFailed(Exception):
    pass


# ---- Wine, paths and the registry --------------------------------------------

def wine(*args, **kwargs):
    return subprocess.run([os.environ["WINE"], *args], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kwargs)


def to_windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def to_unix(path):
    """A path of the prefix's drive C: or of Z: (the host's root) as a host path."""
    drive, rest = path[:2].upper(), path[2:].replace("\\", "/")
    rest = re.sub("/+", "/", rest)
    if drive == "C:":
        return os.path.join(os.environ["WINEPREFIX"], "drive_c") + rest
    if drive == "Z:":
        return rest
    raise ValueError(path)


def user_folder():
    # Wine names the profile after the host's user.
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)


def run_batch(lines):
    """Runs the lines as one batch file: one Wine start for all, and cmd's
    own quoting rules for names with spaces."""
    batch = os.path.join(os.environ["DEMO_WORK"], "reg.bat")
    with open(batch, "w", newline="") as f:
        f.write("@echo off\r\n" + "".join(line + "\r\n" for line in lines))
    return wine("cmd", "/c", to_windows(batch)).stdout.decode("latin-1")


def read_keys(*keys):
    """{key: {value name: (type, data)}}; a key that does not exist is
    missing from the result."""
    text = run_batch(f'reg query "{key}"' for key in keys)
    found, current = {}, None
    for line in text.splitlines():
        if line.startswith("HKEY_CURRENT_USER"):
            current = ("HKCU" + line[len("HKEY_CURRENT_USER"):]).lower()
            found[current] = {}
        elif current and line.startswith("    "):
            parts = line[4:].split("    ", 2)
            if len(parts) == 3:
                found[current][parts[0]] = (parts[1], parts[2])
    return {key: found[key.lower()] for key in keys if key.lower() in found}


def delete_keys(keys, values):
    run_batch([f'reg delete "{key}" /f' for key in keys] +
              [f'reg delete "{key}" /v "{value}" /f' for key, value in values])


# ---- Shell links ---------------------------------------------------------------

def item_list_path(data, at, end):
    """The folder and file names of a link's item list, as a path below the
    drive ("Program Files\\tolvek\\tolvek.exe"): the shell follows the item
    list first, the local path only when the item list fails."""
    names = []
    while at + 2 <= end:
        size = struct.unpack_from("<H", data, at)[0]
        if size < 3:
            break
        item = data[at:at + size]
        if item[2] & 0x70 == 0x30 and len(item) > 14:  # a file or folder item: its name at 14
            names.append(item[14:item.index(b"\0", 14)].decode("latin-1"))
        at += size
    return "\\".join(names)


def read_link(path):
    """(target, arguments, working folder, item-list path) of a shell link."""
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 20)[0]
    unicode = bool(flags & 0x80)
    at = 76
    items = ""
    if flags & 0x01:  # item list of the target
        size = struct.unpack_from("<H", data, at)[0]
        items = item_list_path(data, at + 2, at + 2 + size)
        at += 2 + size
    target = ""
    if flags & 0x02:  # link info: the local path
        size, _, info_flags, _, base, _, suffix = struct.unpack_from("<7I", data, at)
        if info_flags & 1:
            target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
            target += data[at + suffix:data.index(b"\0", at + suffix)].decode("latin-1")
        at += size
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            at += 2 + count * width
    return target, strings.get("arguments", ""), strings.get("folder", ""), items


# ---- The state of the machine ------------------------------------------------------

class Machine:
    def __init__(self, work, program_files):
        self.user = user_folder()
        self.roaming = os.path.join(self.user, "AppData", "Roaming")
        self.data = os.path.join(self.roaming, "kestrovane")
        self.data_shown = "C:\\users\\" + os.path.basename(self.user) + "\\AppData\\Roaming\\kestrovane"
        self.programs = os.path.join(self.roaming, "Microsoft", "Windows", "Start Menu", "Programs")
        self.desktop = os.path.join(self.user, "Desktop")
        self.install = os.path.join(os.environ["WINEPREFIX"], "drive_c", program_files, "tolvek")
        self.install_shown = f"C:\\{program_files}\\tolvek\\"
        self.installed_updater = self.install_shown + "Updater.exe"
        self.standin_log = os.path.join(work, "standin.log")

    def links(self):
        return sorted(glob.glob(os.path.join(self.programs, "tolvek", "*.lnk"))) + \
            sorted(glob.glob(os.path.join(self.desktop, "*tolvek*.lnk")))

    def installed_files(self):
        return sorted(os.path.relpath(os.path.join(parent, name), self.install)
                      for parent, _, names in os.walk(self.install) for name in names)

    def log(self, name):
        try:
            return open(os.path.join(self.data, name), "rb").read().decode("latin-1")
        except FileNotFoundError:
            return ""

    def standin_events(self):
        try:
            return open(self.standin_log, "rb").read().decode("latin-1").splitlines()
        except FileNotFoundError:
            return []

    def clean(self):
        """Removes what an earlier, interrupted demo may have left."""
        delete_keys([UNINSTALL_KEY, CLIENT_KEY, FIREFOX_KEY],
                    [(RUN_KEY, AUTOSTART_VALUE), (RUNONCE_KEY, "kestrovane Updater")])
        for folder in (self.install, self.data, os.path.join(self.programs, "tolvek"),
                       os.path.join(self.user, "Documents", "tolvek")):
            subprocess.run(["rm", "-rf", folder], check=True)
        for link in self.links():
            os.remove(link)
        if os.path.exists(self.standin_log):
            os.remove(self.standin_log)


def running(events):
    """The stand-in programs running after the events, by name."""
    alive = {}
    for event in events:
        word, _, rest = event.partition(" ")
        name = rest.split(" ")[0]
        if word == "start":
            alive[name] = alive.get(name, 0) + 1
        elif word == "end":
            alive[name] = alive.get(name, 0) - 1
    return sorted(name for name, count in alive.items() if count > 0)


# ---- Report ------------------------------------------------------------------

def size_text(count):
    return f"{count / 1048576:.1f} MB" if count >= 1048576 else f"{count / 1024:.0f} KB"


def report(machine, log_name):
    keys = read_keys(UNINSTALL_KEY, RUN_KEY, FIREFOX_KEY)
    print("  Installed files:")
    files = machine.installed_files()
    if files:
        total = sum(os.path.getsize(os.path.join(machine.install, f)) for f in files)
        version = open(os.path.join(machine.install, "version.txt")).read().strip() \
            if "version.txt" in files else "?"
        print(f"    {machine.install_shown}  {len(files)} files, {size_text(total)}, package {version}")
        folders = {}
        for f in files:
            folder = os.path.dirname(f)
            folders[folder] = folders.get(folder, 0) + 1
        print("      " + ", ".join(f for f in files if not os.path.dirname(f)))
        for folder, count in sorted(folders.items()):
            if folder:
                print(f"      {folder.replace('/', chr(92))}\\  {count} file{'s' if count != 1 else ''}")
    else:
        print(f"    {machine.install_shown}  " +
              ("is empty (the folder itself stays)" if os.path.isdir(machine.install) else "is gone"))
    addon = keys.get(FIREFOX_KEY, {})
    for name, (_, folder) in addon.items():
        where = to_unix(folder)
        count = sum(len(n) for _, _, n in os.walk(where))
        print(f"    Firefox add-on {name}: {folder} ({count} files)")

    print("  Apps & Features:")
    entry = keys.get(UNINSTALL_KEY)
    if entry:
        value = lambda name: entry.get(name, ("", ""))[1]
        size = int(value("EstimatedSize") or "0", 0) * 1024
        date = re.sub(r"^(\d{4})(\d\d)(\d\d)$", r"\1-\2-\3", value("InstallDate"))
        print(f"    {value('DisplayName')}  |  {value('Publisher')}  |  version {value('DisplayVersion')}  |  "
              f"{size_text(size)}  |  installed {date}")
        for name in ("InstallLocation", "UninstallString", "QuietUninstallString", "DisplayIcon", "HelpLink",
                     "URLInfoAbout", "NoModify", "NoRepair"):
            if name in entry:
                print(f"      {name:20} {value(name)}")
    else:
        print("    no entry")

    print("  Shortcuts:")
    links = machine.links()
    for link in links:
        target, arguments, folder, items = read_link(link)
        place = "Desktop" if os.path.dirname(link) == machine.desktop else "Start menu\\tolvek"
        gone = "" if target and os.path.exists(to_unix(target)) else "  [the target does not exist]"
        print(f"    {place}\\{os.path.basename(link)} -> {target} {arguments}".rstrip() +
              (f"  (in {folder})" if folder else "") + gone)
        if items and not target.lower().endswith(":\\" + items.lower()):
            print(f"      note: its item list names {items}, not the target above")
    if not links:
        print("    none")

    print("  Autostart:")
    autostart = keys.get(RUN_KEY, {}).get(AUTOSTART_VALUE)
    print(f"    {RUN_KEY}\\{AUTOSTART_VALUE} = {autostart[1]}" if autostart else "    none")

    print("  Running: " + (", ".join(running(machine.standin_events())) or "nothing of tolvek"))
    print(f"  Run log %APPDATA%\\kestrovane\\{log_name}, last lines:")
    for line in machine.log(log_name).splitlines()[-6:]:
        print("    " + (line if len(line) <= 150 else line[:147] + "..."))
    return keys


# ---- What each step should have left ------------------------------------------

def package_files(package):
    """{name with "/": bytes} of the files a (full) package holds."""
    with zipfile.ZipFile(package) as archive:
        return {info.filename.replace("\\", "/"): archive.read(info) for info in archive.infolist()
                if not info.is_dir()}


def package_tasks(files):
    """{name with "/": task} of the package's task list, tasks other than a copy only."""
    tasks = {}
    for line in files.get("UpdaterTasks.txt", b"").decode("latin-1").splitlines():
        parts = re.split(r"[=: \t]+", line.strip(), maxsplit=1)
        if len(parts) == 2 and parts[0] and parts[1]:
            tasks.setdefault(parts[0].lstrip("\\").replace("\\", "/"), parts[1])
    return tasks


def tree(folder):
    """{name below folder with "/": bytes}."""
    found = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder).replace(os.sep, "/")] = open(path, "rb").read()
    return found


def differences(expected, found, what):
    """The names that are missing, differ or are too many, in a few words each."""
    problems = [f"{name} missing from {what}" for name in sorted(set(expected) - set(found))]
    problems += [f"{name} in {what} differs from the package's" for name in sorted(expected)
                 if name in found and found[name] != expected[name]]
    problems += [f"{name} in {what} is not the package's" for name in sorted(set(found) - set(expected))]
    return problems


def check(problems, step_what):
    if problems:
        more = f" (and {len(problems) - 5} more)" if len(problems) > 5 else ""
        raise StepFailed(f"{step_what}: " + "; ".join(problems[:5]) + more)


def check_installation(machine, package, before):
    """The installed files are the package's, byte for byte, but those its task
    list keeps as they were (before: the installation before the step), and
    the program's own records; nothing else is left (no backup, no journal,
    no staged file)."""
    files = package_files(package)
    expected = dict(files)
    for name, task in package_tasks(files).items():
        if task in ("patch", "ignore"):
            expected.pop(name, None)
            if name in before:
                expected[name] = before[name]
    found = tree(machine.install)
    for name in RECORDS:
        expected[name] = found.get(name, b"")
        if name not in found:
            expected[name] = None
    expected = {name: data for name, data in expected.items() if data is not None}
    problems = differences(expected, found, "the installation folder")
    if found.get("iref.txt", IREF.encode()) != IREF.encode():
        problems.append(f"iref.txt holds {found['iref.txt']!r}, not {IREF}")
    check(problems, "installed files")
    return files


def check_addon(machine, keys, files):
    """The add-on of the package deployed whole and registered with Firefox."""
    addon = {name[len(ADDON_SOURCE):]: data for name, data in files.items() if name.startswith(ADDON_SOURCE)}
    expect(addon, "the package carries no add-on: the demo's packages must")
    registered = keys.get(FIREFOX_KEY, {}).get(ADDON_ID, ("", ""))[1]
    wanted = machine.data_shown + "\\auto\\vantrelhelper"
    expect(registered.lower() == wanted.lower(),
           f"Firefox add-on {ADDON_ID} is registered as {registered or 'nothing'}, not {wanted}")
    deployed = tree(os.path.join(machine.data, "auto"))
    check(differences(addon, deployed, "the deployed add-on"), f"Firefox add-on ({len(deployed)} files deployed, "
          f"the package carries {len(addon)})")


def check_entry(machine, keys, args, size_before=None):
    """Apps & Features: the values the program writes, and the size of what
    the installation wrote (only the installation writes it)."""
    entry = keys.get(UNINSTALL_KEY)
    expect(entry, "no uninstall entry")
    value = lambda name: entry.get(name, ("", ""))[1]
    folder = machine.install_shown.rstrip("\\")
    wanted = {"DisplayName": f"tolvek {args.product_version}", "DisplayVersion": args.product_version,
              "Publisher": args.publisher, "HelpLink": args.help_link, "URLInfoAbout": args.about_link,
              "InstallLocation": machine.install_shown, "DisplayIcon": folder + "\\tolvek.exe",
              "UninstallString": f'"{machine.install_shown}Uninstaller.exe"',
              "QuietUninstallString": f'"{machine.install_shown}Uninstaller.exe" -silent',
              "NoModify": "0x1", "NoRepair": "0x1"}
    problems = [f"{name} is {value(name)!r}, not {data!r}" for name, data in wanted.items() if value(name) != data]
    size = int(value("EstimatedSize") or "0", 0)
    if size_before is None:
        total = sum(len(data) for data in tree(machine.install).values())
        # Rounded up to kilobytes, file by file or as a whole.
        if not total / 1024 <= size <= total / 1024 + len(tree(machine.install)):
            problems.append(f"EstimatedSize is {size} KB, the installation holds {total} bytes")
    elif size != size_before:
        problems.append(f"EstimatedSize changed from {size_before} to {size} KB")
    check(problems, "Apps & Features")
    return size


def check_links(machine):
    """The three links, each to its program in the installation."""
    wanted = {os.path.join(machine.programs, "tolvek", "Start tolvek.lnk"): "tolvek.exe",
              os.path.join(machine.programs, "tolvek", "Uninstall tolvek.lnk"): "Uninstaller.exe",
              os.path.join(machine.desktop, "Start tolvek.lnk"): "tolvek.exe"}
    links = machine.links()
    problems = [f"{link} is missing" for link in wanted if link not in links]
    problems += [f"{link} is not one of the installation's" for link in links if link not in wanted]
    for link in links:
        if link in wanted:
            target = read_link(link)[0]
            if target.lower() != (machine.install_shown + wanted[link]).lower():
                problems.append(f"{os.path.basename(link)} points to {target}, not {machine.install_shown + wanted[link]}")
            elif not os.path.exists(to_unix(target)):
                problems.append(f"{os.path.basename(link)} points to {target}, which does not exist")
    check(problems, "Shortcuts")


def check_autostart(machine, keys):
    autostart = keys.get(RUN_KEY, {}).get(AUTOSTART_VALUE, ("", ""))[1]
    wanted = f'"{machine.install_shown}tolvekAssistant.exe"'
    expect(autostart == wanted, f"Autostart: {RUN_KEY}\\{AUTOSTART_VALUE} is {autostart or 'missing'}, not {wanted}")


def check_running(machine, before, names):
    """What runs after the step: exactly names, each started from the installation."""
    running_now = running(machine.standin_events())
    expect(running_now == sorted(names),
           f"Running: {', '.join(running_now) or 'nothing'}, not {', '.join(sorted(names)) or 'nothing'}")
    for event in machine.standin_events()[before:]:
        if event.startswith("start ") and " module=" in event:
            module = event.split(" module=", 1)[1].split(" folder=")[0]
            expect(module.lower().startswith(machine.install_shown.lower()),
                   f"Running: {event.split(' ')[1]} was started from {module}, not from the installation")


def check_step(machine, keys, args, package, before, size_before=None):
    """Every figure of the report against the package and the step."""
    files = check_installation(machine, package, before)
    check_addon(machine, keys, files)
    size = check_entry(machine, keys, args, size_before)
    check_links(machine)
    check_autostart(machine, keys)
    return size


# ---- Running a step ------------------------------------------------------------

class Progress:
    """One line of progress while a step runs: rewritten in place on a
    terminal, printed every few seconds otherwise (CI logs)."""

    def __init__(self, name):
        self.name, self.start, self.last = name, time.monotonic(), 0.0
        self.tty = sys.stdout.isatty()

    def show(self, text):
        now = time.monotonic()
        if not self.tty and now - self.last < 3:
            return
        self.last = now
        line = f"  ... {now - self.start:4.0f}s  {text}"[:110]
        print("\r" + line.ljust(110) if self.tty else line, end="" if self.tty else "\n", flush=True)

    def done(self):
        if self.tty:
            print("\r" + " " * 112 + "\r", end="")
        print(f"  done in {time.monotonic() - self.start:.0f}s")


def run_step(machine, program, arguments, log_name, phases):
    """Runs the program; waits until its run log shows every phase ended
    (one "[Terminate]" line each). An "[Error]" line or a non-zero exit ends
    the step at once."""
    log_path = os.path.join(machine.data, log_name)
    if os.path.exists(log_path):
        os.remove(log_path)
    print(f"  {program} {' '.join(arguments)}")
    loader = os.environ.get("WINE_PROGRAM") or os.environ["WINE"]
    process = subprocess.Popen([loader, to_unix(program), *arguments], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    progress = Progress(log_name)
    deadline = time.monotonic() + STEP_LIMIT
    while time.monotonic() < deadline:
        text = machine.log(log_name)
        lines = text.splitlines()
        errors = [line for line in lines if line.startswith("[Error]")]
        if errors:
            raise StepFailed(errors[0])
        code = process.poll()
        if code not in (None, 0):
            raise StepFailed(f"{os.path.basename(program)} ended with exit value {code}")
        if code == 0 and text.count("[Terminate]") >= phases:
            progress.done()
            return text
        progress.show(lines[-1] if lines else "starting")
        time.sleep(0.2)
    process.kill()
    raise StepFailed(f"not finished after {STEP_LIMIT}s; run log so far:\n{machine.log(log_name)}")


def wait_for(condition, what):
    deadline = time.monotonic() + EVIDENCE_LIMIT
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise StepFailed(f"no sign after {EVIDENCE_LIMIT}s that {what}")


def expect(condition, what):
    if not condition:
        raise StepFailed(what)


def write_index(work, step, version_query, package_number, package, delta=None):
    """The simulated transport's index: the update question (as the program
    asks it) and the package download, each answered from a local file. With
    a delta the answer names the delta; the full package stays in the index
    for a delta that does not fit."""
    offered = DELTA_URL % (package_number, package_number - 1) if delta else DOWNLOAD_URL % package_number
    answer = os.path.join(work, f"answer-{step}.txt")
    with open(delta or package, "rb") as f:
        offered_bytes = f.read()
    with open(answer, "w", newline="") as f:
        # As a release's server answers: the package named by hash and size.
        f.write(f"status=1\r\nurl={offered}\r\nsha256={hashlib.sha256(offered_bytes).hexdigest()}\r\n"
                f"size={len(offered_bytes)}\r\n")
    index = os.path.join(work, f"index-{step}.txt")
    with open(index, "w", newline="") as f:
        f.write(f"{UPDATE_URL}?{version_query} {to_windows(answer)}\r\n")
        f.write(f"{DOWNLOAD_URL % package_number} {to_windows(package)}\r\n")
        if delta:
            f.write(f"{offered} {to_windows(delta)}\r\n")
    return to_windows(index)


def print_patches(delta):
    """Prints the files the delta carries as patches (the manifest's "patch"
    lines) with the patch's size beside the file's; returns their paths."""
    with zipfile.ZipFile(delta) as archive:
        manifest = archive.read("UpdaterManifest.txt").decode()
        names = []
        for line in manifest.splitlines():
            if not line.startswith("patch "):
                continue
            new_size, path = line.split(" ", 5)[3], line.split(" ", 5)[5]
            name = path.replace(chr(92), "/")
            names.append(name)
            # An executable patch moves the old program's addresses first.
            kind = "an executable patch" if archive.read(name).startswith(b"UPDXPE1\n") else "a patch"
            print(f"  {path}: {kind} of {archive.getinfo(name).file_size} bytes rebuilds its {new_size} bytes")
    return names


def print_saving(package, delta):
    full, part = os.path.getsize(package), os.path.getsize(delta)
    print(f"  Full package {size_text(full)} ({full} bytes), delta package {size_text(part)} ({part} bytes): "
          f"{100 * (1 - part / full):.1f} % less to download")


def client_restarted(machine, before):
    events = machine.standin_events()[before:]
    return "end client" in events and any(e.startswith("start client") for e in
                                          events[events.index("end client"):])


# ---- The steps -------------------------------------------------------------------

def install(machine, args):
    index = write_index(args.work, "install", f"iref={IREF}", 1, args.package1)
    run_step(machine, to_windows(args.updater),
             ["-install", "-silent", "-lang", "en", "-iref", IREF, "-httpindex", index], "Install.log", 2)
    wait_for(lambda: "client" in running(machine.standin_events()), "the client was started")
    keys = report(machine, "Install.log")
    size = check_step(machine, keys, args, args.package1, {})
    check_running(machine, 0, ["client"])
    files = machine.installed_files()
    for name in ("Updater.exe", "Uninstaller.exe", "tolvek.exe", "tolvekAssistant.exe", "iref.txt",
                 "Uninstaller.txt", "browsers/Firefox/extensions/vantrelhelper/install.rdf"):
        expect(name in files, f"{name} is not installed")
    expect(len(files) >= args.files1, f"{len(files)} files installed, the package has {args.files1}")
    expect(open(os.path.join(machine.install, "version.txt")).read() == args.version1, "wrong package installed")
    entry = keys.get(UNINSTALL_KEY) or {}
    expect(entry.get("DisplayName", ("", ""))[1].startswith("tolvek "), "no uninstall entry")
    expect(entry.get("UninstallString", ("", ""))[1], "the uninstall entry has no UninstallString")
    expect(len(machine.links()) == 3, f"{len(machine.links())} shortcuts instead of 3")
    for link in machine.links():
        expect(os.path.exists(to_unix(read_link(link)[0])), f"{os.path.basename(link)} points nowhere")
    expect(AUTOSTART_VALUE in keys.get(RUN_KEY, {}), "no autostart value for the assistant")
    return entry["DisplayVersion"][1], size


def update(machine, args, installed_version, size):
    before = len(machine.standin_events())
    ran, files_before = running(machine.standin_events()), tree(machine.install)
    print_saving(args.package2, args.delta2)
    patched = print_patches(args.delta2)
    index = write_index(args.work, "update", f"old={installed_version}", 2, args.package2, args.delta2)
    log = run_step(machine, machine.installed_updater, ["-update", "-silent", "-httpindex", index],
                   "Update.log", 2)
    wait_for(lambda: client_restarted(machine, before), "the client was stopped and started again")
    keys = report(machine, "Update.log")
    check_step(machine, keys, args, args.package2, files_before, size)
    check_running(machine, before, ran)
    checked = [line for line in log.splitlines() if line.startswith("[Check]")]
    print("  " + (checked[0] if checked else "no check in the run log"))
    expect(checked and "Every file of the update matches" in checked[0], "the delta's result was not checked")
    expect("[Delta]" not in log, "the delta did not fit a fresh installation")
    rebuilt = [line for line in log.splitlines() if line.startswith("[Patch]")]
    for line in rebuilt:
        print("  " + line)
    expect(patched, "the delta carries no file as a patch")
    for name in patched:
        expect(any(line.endswith(name.replace("/", chr(92))) for line in rebuilt), f"{name} was not rebuilt")
    expect(DOWNLOAD_URL % 2 not in log, "the full package was fetched although the delta fitted")
    version = open(os.path.join(machine.install, "version.txt")).read()
    expect(version == args.version2, f"version.txt says {version}, not {args.version2}")
    settings = open(os.path.join(machine.install, "data", "user-settings.cfg")).read()
    expect(args.version1 in settings, "the user's settings file was replaced despite its task \"patch\"")


def fall_back(machine, args, installed_version, size):
    ran, files_before = running(machine.standin_events()), tree(machine.install)
    changed = os.path.join(machine.install, *HAND_CHANGED.split("/"))
    released = open(changed, "rb").read()
    with open(changed, "ab") as f:
        f.write(b"changed by hand\r\n")
    print(f"  {HAND_CHANGED.replace('/', chr(92))} changed by hand before the update")
    print_saving(args.package3, args.delta3)
    before = len(machine.standin_events())
    index = write_index(args.work, "fallback", f"old={installed_version}", 3, args.package3, args.delta3)
    log = run_step(machine, machine.installed_updater, ["-update", "-silent", "-httpindex", index],
                   "Update.log", 2)
    wait_for(lambda: client_restarted(machine, before), "the client was stopped and started again")
    keys = report(machine, "Update.log")
    check_step(machine, keys, args, args.package3, files_before, size)
    check_running(machine, before, ran)
    print("  What the update did with the delta:")
    story = [line for line in log.splitlines()
             if line.startswith(("[Check]", "[Delta]", "[Rollback]")) or line.startswith("[HTTPRequest]")]
    for line in story:
        print("    " + (line if len(line) <= 150 else line[:147] + "..."))
    delta_lines = [line for line in story if line.startswith("[Delta]")]
    expect(delta_lines and HAND_CHANGED.split("/")[-1] in delta_lines[0],
           "no fall-back naming the hand-changed file")
    expect(any(DOWNLOAD_URL % 3 in line for line in story), "the full package was not fetched")
    expect(story and story[-1].startswith("[Check] Every file of the update matches"),
           "the full package's result was not checked")
    version = open(os.path.join(machine.install, "version.txt")).read()
    expect(version == args.version3, f"version.txt says {version}, not {args.version3}")
    expect(open(changed, "rb").read() == released, "the hand-changed file is not the release's again")


def restart(machine, args, size):
    before = len(machine.standin_events())
    ran, files_before = running(machine.standin_events()), tree(machine.install)
    run_step(machine, machine.installed_updater, ["-restart", "-silent"], "Restart.log", 1)
    wait_for(lambda: client_restarted(machine, before), "the client was stopped and started again")
    keys = report(machine, "Restart.log")
    check(differences(files_before, tree(machine.install), "the installation folder"), "a restart changed files")
    check_addon(machine, keys, package_files(args.package3))
    check_entry(machine, keys, args, size)
    check_links(machine)
    check_autostart(machine, keys)
    check_running(machine, before, ran)


def uninstall(machine, args):
    entry = read_keys(UNINSTALL_KEY).get(UNINSTALL_KEY, {})
    uninstaller = entry.get("UninstallString", ("", ""))[1].strip('"')
    expect(uninstaller, "no UninstallString to run")
    run_step(machine, uninstaller, ["-uninstall", "-silent"], "Uninstall.log", 2)
    wait_for(lambda: "client" not in running(machine.standin_events()), "the client was stopped")
    keys = report(machine, "Uninstall.log")
    check_running(machine, 0, [])
    left = machine.installed_files()
    expect(not left, f"{len(left)} files left in the installation folder, e.g. {left[:3]}")
    expect(UNINSTALL_KEY not in keys, "the uninstall entry is still there")
    # The uninstallation removes the start-menu folder; the desktop link is
    # not the product's to remove and stays, pointing nowhere.
    start_menu = [link for link in machine.links() if os.path.dirname(link) != machine.desktop]
    expect(not start_menu, f"start-menu shortcuts are left: {start_menu}")
    expect(AUTOSTART_VALUE not in keys.get(RUN_KEY, {}), "the autostart value is left")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--updater", required=True)
    parser.add_argument("--work", required=True)
    for n in ("1", "2", "3"):
        parser.add_argument("--package" + n, required=True)
        parser.add_argument("--version" + n, required=True)
    parser.add_argument("--delta2", required=True)
    parser.add_argument("--delta3", required=True)
    parser.add_argument("--files1", type=int, required=True)
    parser.add_argument("--program-files", default="Program Files")
    # What the program writes into the uninstall entry (its build settings).
    parser.add_argument("--product-version", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--help-link", required=True)
    parser.add_argument("--about-link", required=True)
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    os.environ["DEMO_WORK"] = args.work
    os.environ["VANTREL_STANDIN_LOG"] = to_windows(os.path.join(args.work, "standin.log"))

    machine = Machine(args.work, args.program_files)
    machine.clean()
    step = "install"
    try:
        print(f"== 1/5 install: a silent installation of package {args.version1}")
        version, size = install(machine, args)
        step = "update"
        print(f"\n== 2/5 update: the installed updater finds {args.version2} as a delta package")
        update(machine, args, version, size)
        step = "fall-back"
        print(f"\n== 3/5 fall-back: the delta to {args.version3} meets a file changed by hand")
        fall_back(machine, args, version, size)
        step = "restart"
        print("\n== 4/5 restart: the client is stopped and started again")
        restart(machine, args, size)
        step = "uninstall"
        print("\n== 5/5 uninstall: the program of the uninstall entry, silently")
        uninstall(machine, args)
    except StepFailed as failure:
        print(f"\ndemo: step {step} failed: {failure}", file=sys.stderr)
        return 1
    print("\ndemo: install, delta update, fall-back, restart and uninstall passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
