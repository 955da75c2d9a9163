#!/usr/bin/env python3
"""Checks of the Authenticode signing of the programs we ship: scripts/sign-program,
scripts/release-delivery, set-builtin-args before a signed program, and the
release's refusal of a certificate that cannot sign. A certificate authority
made by the test stands in for the publisher's.

Run from tests/tools with UPDATER_EXE naming a built Updater.exe:
  UPDATER_EXE=... python3 -m unittest test_signing
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import test_ca

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SIGN = os.path.join(ROOT, "scripts", "sign-program")
DELIVERY = os.path.join(ROOT, "scripts", "release-delivery")
RELEASE = os.path.join(ROOT, "scripts", "release")
SET_ARGS = os.path.join(ROOT, "tools", "set-builtin-args")
UPDATER_EXE = os.environ.get("UPDATER_EXE", "")


def checksum_field(image):
    """The file offset of CheckSum: 64 bytes into the optional header."""
    pe = int.from_bytes(image[0x3C:0x40], "little")
    return pe + 4 + 20 + 64


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path],
                          capture_output=True, text=True)


@unittest.skipUnless(os.path.isfile(UPDATER_EXE), "UPDATER_EXE names no built Updater.exe")
class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca_folder = tempfile.mkdtemp(prefix="signing-ca-")
        cls.ca = test_ca.TestAuthority(cls.ca_folder)
        cls.good = cls.ca.issue("Tolvek Test Signer")
        cls.server_only = cls.ca.issue("Tolvek Test Server", extensions="server")
        cls.expired = cls.ca.issue("Tolvek Test Expired", start="20200101000000Z", end="20210101000000Z")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.ca_folder)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="signing-")
        self.program = os.path.join(self.folder, "Updater.exe")
        shutil.copyfile(UPDATER_EXE, self.program)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def environment(self, pfx=None, **settings):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("UPDATER_")}
        environment.update(UPDATER_SIGN_PFX=pfx or self.good,
                           UPDATER_SIGN_PASSWORD_FILE=self.ca.password_file,
                           UPDATER_SIGN_CA=self.ca.ca_pem)
        environment.update(settings)
        return {k: v for k, v in environment.items() if v is not None}

    def run_tool(self, command, **settings):
        return subprocess.run(command, env=self.environment(**settings), capture_output=True,
                              text=True, timeout=120)

    def test_a_signed_program_verifies_and_a_changed_byte_breaks_it(self):
        result = self.run_tool([SIGN, self.program])
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("signer: O=Tolvek Test Publisher,CN=Tolvek Test Signer", result.stdout)
        self.assertIn("the signature expires with the certificate", result.stdout)
        self.assertEqual(0, verify(self.program, self.ca.ca_pem).returncode)
        with open(self.program, "r+b") as program:
            program.seek(0x400)
            byte = program.read(1)
            program.seek(0x400)
            program.write(bytes([byte[0] ^ 1]))
        self.assertNotEqual(0, verify(self.program, self.ca.ca_pem).returncode)

    def test_the_password_may_come_from_the_environment(self):
        result = self.run_tool([SIGN, self.program], UPDATER_SIGN_PASSWORD_FILE=None,
                               UPDATER_SIGN_PASSWORD=test_ca.PASSWORD)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(0, verify(self.program, self.ca.ca_pem).returncode)

    def test_certificates_that_cannot_sign_are_refused_naming_why(self):
        with open(UPDATER_EXE, "rb") as source:
            unsigned = source.read()
        cases = [
            ("wrong key usage", dict(pfx=self.server_only), "CN=Tolvek Test Server' cannot sign code"),
            ("expired", dict(pfx=self.expired), "CN=Tolvek Test Expired' has expired (valid until"),
            ("wrong password", dict(UPDATER_SIGN_PASSWORD_FILE=None, UPDATER_SIGN_PASSWORD="wrong"),
             "cannot open UPDATER_SIGN_PFX"),
            ("no password", dict(UPDATER_SIGN_PASSWORD_FILE=None), "UPDATER_SIGN_PASSWORD"),
            # Port 9 of the loopback: nothing listens, the time stamp cannot be had.
            ("time-stamp server unreachable", dict(UPDATER_TIMESTAMP_URL="http://127.0.0.1:9/"),
             "time-stamp server http://127.0.0.1:9/"),
        ]
        for name, settings, message in cases:
            with self.subTest(name):
                result = self.run_tool([SIGN, self.program], **settings)
                self.assertEqual(2, result.returncode, result.stdout)
                self.assertIn(message, result.stderr)
                with open(self.program, "rb") as program:
                    self.assertEqual(unsigned, program.read(), "the program was changed")

    def test_set_builtin_args_refuses_a_signed_program(self):
        self.assertEqual(0, self.run_tool([SIGN, self.program]).returncode)
        with open(self.program, "rb") as program:
            signed = program.read()
        result = subprocess.run([SET_ARGS, self.program, "-silent"], capture_output=True, text=True)
        self.assertEqual(1, result.returncode)
        self.assertIn("is signed", result.stderr)
        with open(self.program, "rb") as program:
            self.assertEqual(signed, program.read())

    def test_dropping_the_signature_gives_back_the_unsigned_program(self):
        with open(self.program, "rb") as program:
            original = program.read()
        text = subprocess.run([SET_ARGS, "--print", self.program], capture_output=True, text=True,
                              check=True).stdout[:-1]
        self.assertEqual(0, self.run_tool([SIGN, self.program]).returncode)
        dropped = os.path.join(self.folder, "dropped.exe")
        subprocess.run([SET_ARGS, "--drop-signature", "--output", dropped, self.program, text], check=True)
        self.assertNotEqual(0, verify(dropped, self.ca.ca_pem).returncode)
        with open(dropped, "rb") as program:
            got = program.read()
        # The same program but for the signer's alignment zeros at the end
        # and the checksum, which the linker computed and which counts the
        # file's length (zeros add nothing else to it).
        padding = len(got) - len(original)
        self.assertTrue(0 <= padding < 8, padding)
        self.assertEqual(b"\0" * padding, got[len(original):])
        field = checksum_field(original)
        linker_checksum = int.from_bytes(original[field:field + 4], "little")
        self.assertNotEqual(0, linker_checksum)
        self.assertEqual(linker_checksum + padding, int.from_bytes(got[field:field + 4], "little"))
        self.assertEqual(original[:field] + original[field + 4:], got[:field] + got[field + 4:len(original)])

    def test_a_delivery_is_written_then_signed(self):
        self.assertEqual(0, self.run_tool([SIGN, self.program]).returncode)
        with open(self.program, "rb") as program:
            release = program.read()
        delivery = os.path.join(self.folder, "delivery.exe")
        result = self.run_tool([DELIVERY, self.program, delivery, "-iref ABCDEFGHIJ0123456789 -silent"])
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("signer: O=Tolvek Test Publisher,CN=Tolvek Test Signer", result.stdout)
        self.assertEqual(0, verify(delivery, self.ca.ca_pem).returncode)
        printed = subprocess.run([SET_ARGS, "--print", delivery], capture_output=True, text=True)
        self.assertEqual("-iref ABCDEFGHIJ0123456789 -silent\n", printed.stdout)
        with open(self.program, "rb") as program:
            self.assertEqual(release, program.read(), "the release's own program was changed")

    def test_a_delivery_is_not_written_with_a_certificate_that_cannot_sign(self):
        delivery = os.path.join(self.folder, "delivery.exe")
        result = self.run_tool([DELIVERY, self.program, delivery, "-silent"], pfx=self.expired)
        self.assertEqual(2, result.returncode)
        self.assertIn("has expired", result.stderr)
        self.assertFalse(os.path.exists(delivery))

    def test_a_delivery_whose_signing_fails_leaves_nothing_at_its_output(self):
        delivery = os.path.join(self.folder, "delivery.exe")
        # Nothing listens there: the signature cannot be time-stamped.
        result = self.run_tool([DELIVERY, self.program, delivery, "-silent"],
                               UPDATER_TIMESTAMP_URL="http://127.0.0.1:9/timestamp")
        self.assertNotEqual(0, result.returncode)
        self.assertIn("time-stamp server", result.stderr)
        self.assertEqual(["Updater.exe"], os.listdir(self.folder))

    def test_the_release_refuses_such_a_certificate_before_building(self):
        settings = {
            "UPDATER_PACKAGE_PUBLIC_KEY": "0123456789abcdef" * 8,
            "UPDATER_UPDATE_URL": "https://updates.tolvek.test/update.php",
            "UPDATER_CREATEUSER_URL": "https://accounts.tolvek.test/createuser.php",
            "UPDATER_PORTAL_URL": "https://www.tolvek.test",
            "UPDATER_PRODUCT_VERSION": "3.0.1",
            "BUILD_DIR": os.path.join(self.folder, "build"),
        }
        for name, pfx, message in [("wrong key usage", self.server_only, "cannot sign code"),
                                   ("expired", self.expired, "has expired")]:
            with self.subTest(name):
                result = self.run_tool(["bash", RELEASE], pfx=pfx, **settings)
                self.assertEqual(2, result.returncode, result.stderr)
                self.assertIn("refused, nothing built", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(settings["BUILD_DIR"]), "a build was started")


if __name__ == "__main__":
    unittest.main()
