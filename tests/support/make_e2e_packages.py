#!/usr/bin/env python3
"""Makes the packages of the end-to-end tests.

Usage: make_e2e_packages.py OUT_FOLDER RECORDER_EXE SIGNING_KEY UPDATER_EXE
                             CLIENT_EXE ASSISTANT_EXE SECOND_SIGNING_KEY
                             CLIENT_NEXT_EXE

package.zip    the recorder as Updater.exe and two data files, signed with the
               build's development key
unsigned.zip   the same, not signed
broken.zip     signed, but one entry's data is damaged after it was written,
               so the signature holds and the unpacking fails
names.zip      package.zip with "docs/Über.txt" added, its name flagged as
               UTF-8 as current tools write it, signed
full.zip       a whole product, signed: UPDATER_EXE as Updater.exe and as
               Uninstaller.exe, the stand-in client and assistant, the
               Firefox add-on and a few data files in folders
full2.zip      the next release of full.zip: its add-on changed (one file
               changed, one added, one kept), a data file changed, and the
               client program's next build (CLIENT_NEXT_EXE: code added near
               its start, so most of the program moved)
delta2.zip     the delta from full.zip to full2.zip: Updater.exe, the changed
               files (the client program as the executable patch
               tools/make-package writes against full.zip's)
               and the manifest of full2.zip, signed
delta1.zip     an older delta, from full2.zip back to full.zip's files,
               signed: what a host could serve in place of delta2.zip
bzip2.zip      package.zip with "data/notes.txt" compressed with bzip2, signed
count.zip      package.zip's three entries behind an end record that counts
               two, signed
stub64.zip     package.zip's entries as a Zip64 archive behind an installer
               stub its offsets do not count, signed
newversion.zip a small whole new version (four short text files, one of them
               as Updater.exe), signed: the full package a delta falls back to
newversion.sha256  its SHA-256 in hex, the text alone
second_key.zip package.zip's entries signed with SECOND_SIGNING_KEY, the
               build's other development key
stranger.zip   package.zip's entries signed with a key the build does not
               know (stranger-key.pem, made here)
stranger-key.id    that key's id: the first 8 bytes of SHA-256 over its
               public point X || Y, in hex (worked out here, not by the signer)
packages.stamp written last, for the build to depend on

With an empty SIGNING_KEY (the build was given a publisher's public key) only
the stamp is written; the tests that need signed packages skip.
"""
import hashlib
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile

from make_test_packages import STUB, zip_bytes

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import packagezip  # noqa: E402

DATE = (2023, 5, 6, 7, 8, 10)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def small_entries(recorder, extra=()):
    """package.zip's entries, stored, and any extra ones."""
    return [("Updater.exe", read(recorder)), ("data/readme.txt", b"readme\r\n" * 100),
            ("data/sub/a.txt", b"a" * 5000)] + list(extra)


# The add-on's files in full.zip and in the release after it.
ADD_ON = "browsers/Firefox/extensions/vantrelhelper/"
ADD_ON_1 = ((ADD_ON + "install.rdf", b"<RDF/>\r\n"), (ADD_ON + "icon.txt", b"icon\r\n" * 20))
ADD_ON_2 = ((ADD_ON + "install.rdf", b"<RDF version=\"2\"/>\r\n"), (ADD_ON + "icon.txt", b"icon\r\n" * 20),
            (ADD_ON + "chrome/overlay.js", b"overlay 2\r\n"))


def full_entries(updater, client, assistant):
    programs = [(name, read(source)) for name, source in (
        ("Updater.exe", updater), ("Uninstaller.exe", updater), ("tolvek.exe", client),
        ("tolvekAssistant.exe", assistant))]
    return programs + [("data/avatars/default.txt", b"avatar\r\n" * 50), ("data/sounds/ping.txt", b"ping" * 300)] + \
        list(ADD_ON_1)


def full2_entries(updater, client, assistant, client_next):
    entries = dict(full_entries(updater, client, assistant))
    for name in [name for name in entries if name.startswith(ADD_ON)]:
        del entries[name]
    entries.update(ADD_ON_2)
    entries["data/sounds/ping.txt"] = b"pong" * 300
    # The next build of the client program, with code added near its start.
    entries["tolvek.exe"] = read(client_next)
    return sorted(entries.items())


# The files delta2.zip carries as patches.
PATCHED = ("tolvek.exe",)


def make_package_tool():
    """tools/make-package as a module, for the patches it writes."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make-package")
    loader = importlib.machinery.SourceFileLoader("make_package", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("make_package", loader))
    loader.exec_module(module)
    return module


def program_patch(old, new):
    """The executable patch tools/make-package writes from the program old
    to new (bytes). It is taken even where the plain patch would be smaller
    (for the 64-bit stand-in it is about as large): the tests are about the
    program rebuilding it."""
    tool = make_package_tool()
    with tempfile.TemporaryDirectory() as work:
        paths = [os.path.join(work, name) for name in ("old", "new")]
        for path, data in zip(paths, (old, new)):
            with open(path, "wb") as f:
                f.write(data)
        patch = tool.executable_patch(paths[0], paths[1], work)
        if not patch:
            sys.exit("make_e2e_packages: the client builds are no Windows programs make-package can patch")
        return read(patch)


def delta_entries(old, new):
    """The delta from the release old to new (lists of (name, bytes)): the
    updater, what changed and the manifest of new, as tools/make-package
    writes them. The full package it names is never fetched by the tests."""
    earlier = dict(old)
    lines = ["base 2.9.2", "full http://127.0.0.1:9/full2.zip " + "0" * 64]
    carried = []
    for name, data in new:
        lines.append("file %d %s %s" % (len(data), hashlib.sha256(data).hexdigest(), name.replace("/", "\\")))
        if name in PATCHED:
            before = earlier[name]
            carried.append((name, program_patch(before, data)))
            lines.append("patch %d %s %d %s %s" % (len(before), hashlib.sha256(before).hexdigest(), len(data),
                                                   hashlib.sha256(data).hexdigest(), name))
        elif name == "Updater.exe" or earlier.get(name) != data:
            carried.append((name, data))
    names = {name for name, _ in new}
    lines += ["delete " + name.replace("/", "\\") for name, _ in old if name not in names]
    return carried + [("UpdaterManifest.txt", "".join(line + "\r\n" for line in lines).encode())]


def package_entries(recorder):
    """package.zip's entries for zip_bytes: (name, data, method)."""
    return [(name, data, 8) for name, data in small_entries(recorder)]


NEW_VERSION = (("tolvek.exe", b"client 2"), ("data/same.txt", b"same"), ("plugins/new.dll", b"new dll"),
               ("Updater.exe", b"updater 2"))


def make_new_version(out, key):
    package = os.path.join(out, "newversion.zip")
    packagezip.write_signed(package, NEW_VERSION, key, date=DATE)
    with open(os.path.join(out, "newversion.sha256"), "w") as f:
        f.write(hashlib.sha256(read(package)).hexdigest())


def sign_bytes(key, archive, output):
    """An archive written by hand, signed."""
    plain = output + ".unsigned"
    with open(plain, "wb") as f:
        f.write(archive)
    packagezip.sign(key, plain, output)
    os.remove(plain)


def damaged(unsigned):
    """The archive with the deflated data of its last entry damaged."""
    data = bytearray(read(unsigned))
    at = data.rfind(b"data/sub/a.txt", 0, data.find(b"PK\x01\x02")) + len(b"data/sub/a.txt") + 4
    for i in range(at, at + 8):
        data[i] ^= 0x5A
    return bytes(data)


def make_other_signers(out, recorder, second_key):
    """package.zip's entries signed with the build's second key and with a
    stranger's."""
    stranger = os.path.join(out, "stranger-key.pem")
    if not os.path.exists(stranger):
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", stranger],
                       check=True)
    for name, signer in (("second_key.zip", second_key), ("stranger.zip", stranger)):
        packagezip.write_signed(os.path.join(out, name), small_entries(recorder), signer, date=DATE)
    point = bytes.fromhex(packagezip.signer.public_key_hex(stranger))
    with open(os.path.join(out, "stranger-key.id"), "w") as f:
        f.write(hashlib.sha256(point).hexdigest()[:16])


def main():
    if len(sys.argv) != 9:
        sys.exit("make_e2e_packages.py: eight arguments expected, %d given (see the usage at the top)"
                 % (len(sys.argv) - 1))
    out, recorder, key, updater, client, assistant, second_key, client_next = sys.argv[1:9]
    os.makedirs(out, exist_ok=True)
    if key:
        make_other_signers(out, recorder, second_key)
        unsigned = os.path.join(out, "unsigned.zip")
        packagezip.write(unsigned, small_entries(recorder), date=DATE)
        packagezip.sign(key, unsigned, os.path.join(out, "package.zip"))
        sign_bytes(key, damaged(unsigned), os.path.join(out, "broken.zip"))
        packagezip.write_signed(os.path.join(out, "names.zip"),
                                small_entries(recorder, [("docs/\u00dcber.txt", b"Lies mich\r\n")]), key, date=DATE)
        packagezip.write_signed(os.path.join(out, "bzip2.zip"),
                                small_entries(recorder, [("data/notes.txt", b"notes\r\n" * 10, packagezip.BZIP2)]),
                                key, date=DATE)
        sign_bytes(key, zip_bytes(package_entries(recorder), counts=2), os.path.join(out, "count.zip"))
        sign_bytes(key, zip_bytes(package_entries(recorder), zip64=True, stub=STUB), os.path.join(out, "stub64.zip"))
        make_new_version(out, key)
        full = full_entries(updater, client, assistant)
        full2 = full2_entries(updater, client, assistant, client_next)
        packagezip.write_signed(os.path.join(out, "full.zip"), full, key, date=DATE)
        packagezip.write_signed(os.path.join(out, "full2.zip"), full2, key, date=DATE)
        packagezip.write_signed(os.path.join(out, "delta2.zip"), delta_entries(full, full2), key, date=DATE)
        packagezip.write_signed(os.path.join(out, "delta1.zip"), delta_entries(full2, full), key, date=DATE)
    with open(os.path.join(out, "packages.stamp"), "w") as f:
        f.write("made\n")


if __name__ == "__main__":
    main()
