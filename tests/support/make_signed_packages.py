#!/usr/bin/env python3
"""Makes the packages of the signature tests, signed with tools/sign-package.

Usage: make_signed_packages.py OUT_FOLDER SIGN_TOOL SIGNING_KEY

SIGNING_KEY is the build's development key (.pem); when it is empty (the
build was given a publisher's public key), a test key made in OUT_FOLDER signs
instead and only the tests that name their key can use the packages.

unsigned.zip      four entries, no comment; the last one, stored, holds a
                  decoy end-of-central-directory record with a signature-like
                  comment, which a verifier taking the first record in reach
                  of the end would pick
signed.zip        unsigned.zip signed with the signing key
big_signed.zip    one stored entry of 6 MB and a bit, signed with the signing key
other_signed.zip  unsigned.zip signed with another key
signing-key.hex   the signing key's public key, 128 hex digits
other-key.hex     the other key's public key
packages.stamp    written last, for the build to depend on
"""
import os
import random
import subprocess
import sys
import zipfile

DATE = (2022, 3, 4, 5, 6, 8)
# Not a whole number of the verifier's 1 MB pieces.
BIG_SIZE = 6 * 1024 * 1024 + 12345


def make_zip(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, compress in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = compress
            archive.writestr(info, data)


def ensure_key(path):
    if not os.path.exists(path):
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout",
                        "-out", path], check=True)


def public_hex(tool, key):
    return subprocess.run([sys.executable, tool, "--print-public-key", "--key", key], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def sign(tool, key, package, output):
    subprocess.run([sys.executable, tool, "--key", key, "--output", output, package], check=True)


def main(out, tool, signing_key):
    os.makedirs(out, exist_ok=True)
    if not signing_key:
        signing_key = os.path.join(out, "test-key.pem")
        ensure_key(signing_key)
    other_key = os.path.join(out, "other-key.pem")
    ensure_key(other_key)

    unsigned = os.path.join(out, "unsigned.zip")
    decoy = b"PK\x05\x06" + bytes(16) + b"\x74\x00" + b"tolvek-package-signature:v1:" + b"A" * 88
    make_zip(unsigned, [("Updater.exe", b"MZ" + bytes(range(256)) * 40, zipfile.ZIP_DEFLATED),
                        ("data/readme.txt", b"read me\r\n" * 300, zipfile.ZIP_DEFLATED),
                        ("data/empty.txt", b"", zipfile.ZIP_DEFLATED),
                        ("data/decoy.bin", decoy, zipfile.ZIP_STORED)])
    big_unsigned = os.path.join(out, "big_unsigned.zip")
    make_zip(big_unsigned, [("payload.bin", random.Random(41).randbytes(BIG_SIZE), zipfile.ZIP_STORED)])

    sign(tool, signing_key, unsigned, os.path.join(out, "signed.zip"))
    sign(tool, signing_key, big_unsigned, os.path.join(out, "big_signed.zip"))
    sign(tool, other_key, unsigned, os.path.join(out, "other_signed.zip"))
    os.remove(big_unsigned)
    for name, key in (("signing-key.hex", signing_key), ("other-key.hex", other_key)):
        with open(os.path.join(out, name), "w") as stream:
            stream.write(public_hex(tool, key))
    with open(os.path.join(out, "packages.stamp"), "w") as stamp:
        stamp.write("made\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
