#!/usr/bin/env python3
"""Makes the packages of the end-to-end tests.

Usage: make_e2e_packages.py OUT_FOLDER RECORDER_EXE SIGN_TOOL SIGNING_KEY

package.zip    the recorder as Updater.exe and two data files, signed with the
               build's development key
unsigned.zip   the same, not signed
broken.zip     signed, but one entry's data is damaged after it was written,
               so the signature holds and the unpacking fails
packages.stamp written last, for the build to depend on

With an empty SIGNING_KEY (the build was given a publisher's public key) only
the stamp is written; the tests that need signed packages skip.
"""
import os
import subprocess
import sys
import zipfile

DATE = (2023, 5, 6, 7, 8, 10)


def make_zip(path, recorder):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with open(recorder, "rb") as f:
            archive.writestr(zipfile.ZipInfo("Updater.exe", DATE), f.read())
        archive.writestr(zipfile.ZipInfo("data/readme.txt", DATE), b"readme\r\n" * 100)
        archive.writestr(zipfile.ZipInfo("data/sub/a.txt", DATE), b"a" * 5000)


def sign(tool, key, package, output):
    subprocess.run([sys.executable, tool, "--key", key, "--output", output, package], check=True)


def main():
    out, recorder, tool, key = sys.argv[1:5]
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
    open(os.path.join(out, "packages.stamp"), "w").write("made\n")


if __name__ == "__main__":
    main()
