#!/usr/bin/env python3
"""Makes the fixtures of the Authenticode trust test: a test certificate
authority and a program signed by a certificate it issued, with
scripts/sign-program.

Usage: make_signed_program.py OUT_FOLDER PROGRAM

ca.der          the authority's certificate, DER, for the test to trust
unsigned.exe    PROGRAM as it is
signed.exe      PROGRAM signed (SHA-256, no time stamp)
changed.exe     signed.exe with one byte of its code changed
signed.stamp    written last, for the build to depend on
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import test_ca  # noqa: E402


def main(out, program):
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    authority = test_ca.TestAuthority(os.path.join(out, "ca"))
    pfx = authority.issue("Tolvek Test Signer")
    test_ca.openssl("x509", "-in", authority.ca_pem, "-outform", "DER", "-out", os.path.join(out, "ca.der"))
    shutil.copyfile(program, os.path.join(out, "unsigned.exe"))
    signed = os.path.join(out, "signed.exe")
    shutil.copyfile(program, signed)
    environment = dict(os.environ, UPDATER_SIGN_PFX=pfx, UPDATER_SIGN_PASSWORD_FILE=authority.password_file,
                       UPDATER_SIGN_CA=authority.ca_pem)
    environment.pop("UPDATER_TIMESTAMP_URL", None)
    subprocess.run([os.path.join(ROOT, "scripts", "sign-program"), signed], env=environment, check=True,
                   stdout=subprocess.DEVNULL)
    with open(signed, "rb") as source:
        image = bytearray(source.read())
    image[0x400] ^= 1  # in the first section, which the signature's hash covers
    with open(os.path.join(out, "changed.exe"), "wb") as changed:
        changed.write(image)
    open(os.path.join(out, "signed.stamp"), "w").close()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
