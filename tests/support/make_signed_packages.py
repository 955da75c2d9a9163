#!/usr/bin/env python3
"""Makes the packages of the signature tests, signed as tools/sign-package signs.

Usage: make_signed_packages.py OUT_FOLDER SIGNING_KEY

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
unnamed_signed.zip        unsigned.zip signed with the signing key in the form
                          of before key ids (no key named)
unnamed_other_signed.zip  the same with the other key
signing-key.hex   the signing key's public key, 128 hex digits
other-key.hex     the other key's public key
third-key.hex     the public key of a third key, which signs nothing
*-key.id          each key's id: the first 8 bytes of SHA-256 over its 64
                  bytes X || Y, in hex (worked out here, not by the signer)
packages.stamp    written last, for the build to depend on
"""
import hashlib
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import packagezip  # noqa: E402

DATE = (2022, 3, 4, 5, 6, 8)
# Not a whole number of the verifier's 1 MB pieces.
BIG_SIZE = 6 * 1024 * 1024 + 12345


def ensure_key(path):
    if not os.path.exists(path):
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout",
                        "-out", path], check=True)


def main(out, signing_key):
    os.makedirs(out, exist_ok=True)
    if not signing_key:
        signing_key = os.path.join(out, "test-key.pem")
        ensure_key(signing_key)
    other_key = os.path.join(out, "other-key.pem")
    ensure_key(other_key)
    third_key = os.path.join(out, "third-key.pem")
    ensure_key(third_key)

    unsigned = os.path.join(out, "unsigned.zip")
    decoy = b"PK\x05\x06" + bytes(16) + b"\x74\x00" + b"tolvek-package-signature:v1:" + b"A" * 88
    packagezip.write(unsigned, [("Updater.exe", b"MZ" + bytes(range(256)) * 40, packagezip.DEFLATED),
                                ("data/readme.txt", b"read me\r\n" * 300, packagezip.DEFLATED),
                                ("data/empty.txt", b"", packagezip.DEFLATED),
                                ("data/decoy.bin", decoy, packagezip.STORED)], date=DATE)
    packagezip.write_signed(os.path.join(out, "big_signed.zip"),
                            [("payload.bin", random.Random(41).randbytes(BIG_SIZE))], signing_key, date=DATE)

    packagezip.sign(signing_key, unsigned, os.path.join(out, "signed.zip"))
    packagezip.sign(other_key, unsigned, os.path.join(out, "other_signed.zip"))
    packagezip.signer.sign(signing_key, unsigned, os.path.join(out, "unnamed_signed.zip"), name_key=False)
    packagezip.signer.sign(other_key, unsigned, os.path.join(out, "unnamed_other_signed.zip"), name_key=False)
    for name, key in (("signing-key", signing_key), ("other-key", other_key), ("third-key", third_key)):
        public = packagezip.signer.public_key_hex(key)
        with open(os.path.join(out, name + ".hex"), "w") as stream:
            stream.write(public)
        with open(os.path.join(out, name + ".id"), "w") as stream:
            stream.write(hashlib.sha256(bytes.fromhex(public)).hexdigest()[:16])
    with open(os.path.join(out, "packages.stamp"), "w") as stamp:
        stamp.write("made\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
