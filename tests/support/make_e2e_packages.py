#!/usr/bin/env python3
"""Makes the packages of the end-to-end tests.

Usage: make_e2e_packages.py OUT_FOLDER RECORDER_EXE SIGN_TOOL SIGNING_KEY
                             UPDATER_EXE CLIENT_EXE ASSISTANT_EXE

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
bzip2.zip      package.zip with "data/notes.txt" compressed with bzip2, signed
count.zip      package.zip's three entries behind an end record that counts
               two, signed
stub64.zip     package.zip's entries as a Zip64 archive behind an installer
               stub its offsets do not count, signed
newversion.zip a small whole new version (four short text files, one of them
               as Updater.exe), signed: the full package a delta falls back to
newversion.sha256  its SHA-256 in hex, the text alone
packages.stamp written last, for the build to depend on

With an empty SIGNING_KEY (the build was given a publisher's public key) only
the stamp is written; the tests that need signed packages skip.
"""
import hashlib
import os
import subprocess
import sys
import zipfile

from make_test_packages import STUB, zip_bytes

DATE = (2023, 5, 6, 7, 8, 10)


def make_zip(path, recorder, extra=()):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with open(recorder, "rb") as f:
            archive.writestr(zipfile.ZipInfo("Updater.exe", DATE), f.read())
        archive.writestr(zipfile.ZipInfo("data/readme.txt", DATE), b"readme\r\n" * 100)
        archive.writestr(zipfile.ZipInfo("data/sub/a.txt", DATE), b"a" * 5000)
        for name, content in extra:
            archive.writestr(zipfile.ZipInfo(name, DATE), content)


def make_full_zip(path, updater, client, assistant):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, source in (("Updater.exe", updater), ("Uninstaller.exe", updater),
                             ("tolvek.exe", client), ("tolvekAssistant.exe", assistant)):
            with open(source, "rb") as f:
                archive.writestr(zipfile.ZipInfo(name, DATE), f.read())
        archive.writestr(zipfile.ZipInfo("data/avatars/default.txt", DATE), b"avatar\r\n" * 50)
        archive.writestr(zipfile.ZipInfo("data/sounds/ping.txt", DATE), b"ping" * 300)
        archive.writestr(zipfile.ZipInfo("browsers/Firefox/extensions/vantrelhelper/install.rdf", DATE),
                         b"<RDF/>\r\n")


def package_entries(recorder):
    """package.zip's entries for zip_bytes: (name, data, method)."""
    with open(recorder, "rb") as f:
        program = f.read()
    return [("Updater.exe", program, 8), ("data/readme.txt", b"readme\r\n" * 100, 8),
            ("data/sub/a.txt", b"a" * 5000, 8)]


NEW_VERSION = (("tolvek.exe", b"client 2"), ("data/same.txt", b"same"), ("plugins/new.dll", b"new dll"),
               ("Updater.exe", b"updater 2"))


def make_new_version(out, tool, key):
    plain = os.path.join(out, "newversion-unsigned.zip")
    with zipfile.ZipFile(plain, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in NEW_VERSION:
            archive.writestr(zipfile.ZipInfo(name, DATE), data)
    package = os.path.join(out, "newversion.zip")
    sign(tool, key, plain, package)
    os.remove(plain)
    with open(package, "rb") as f:
        open(os.path.join(out, "newversion.sha256"), "w").write(hashlib.sha256(f.read()).hexdigest())


def sign(tool, key, package, output):
    subprocess.run([sys.executable, tool, "--key", key, "--output", output, package], check=True)


def main():
    out, recorder, tool, key, updater, client, assistant = sys.argv[1:8]
    os.makedirs(out, exist_ok=True)
    if key:
        unsigned = os.path.join(out, "unsigned.zip")
        make_zip(unsigned, recorder)
        sign(tool, key, unsigned, os.path.join(out, "package.zip"))
        # Damage the deflated data of the last entry, then sign what is left.
        data = bytearray(open(unsigned, "rb").read())
        at = data.rfind(b"data/sub/a.txt", 0, data.find(b"PK\x01\x02")) + len(b"data/sub/a.txt") + 4
        for i in range(at, at + 8):
            data[i] ^= 0x5A
        damaged = os.path.join(out, "damaged.zip")
        open(damaged, "wb").write(bytes(data))
        sign(tool, key, damaged, os.path.join(out, "broken.zip"))
        os.remove(damaged)
        named = os.path.join(out, "names-unsigned.zip")
        make_zip(named, recorder, [("docs/\u00dcber.txt", b"Lies mich\r\n")])
        sign(tool, key, named, os.path.join(out, "names.zip"))
        os.remove(named)
        bzip2 = os.path.join(out, "bzip2-unsigned.zip")
        make_zip(bzip2, recorder)
        with zipfile.ZipFile(bzip2, "a") as archive:
            archive.writestr(zipfile.ZipInfo("data/notes.txt", DATE), b"notes\r\n" * 10,
                             zipfile.ZIP_BZIP2)
        sign(tool, key, bzip2, os.path.join(out, "bzip2.zip"))
        os.remove(bzip2)
        for name, archive in (("count", zip_bytes(package_entries(recorder), counts=2)),
                              ("stub64", zip_bytes(package_entries(recorder), zip64=True, stub=STUB))):
            plain = os.path.join(out, name + "-unsigned.zip")
            open(plain, "wb").write(archive)
            sign(tool, key, plain, os.path.join(out, name + ".zip"))
            os.remove(plain)
        make_new_version(out, tool, key)
        whole = os.path.join(out, "full-unsigned.zip")
        make_full_zip(whole, updater, client, assistant)
        sign(tool, key, whole, os.path.join(out, "full.zip"))
        os.remove(whole)
    open(os.path.join(out, "packages.stamp"), "w").write("made\n")


if __name__ == "__main__":
    main()
