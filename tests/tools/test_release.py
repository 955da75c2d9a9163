#!/usr/bin/env python3
"""Checks of scripts/release: without the publisher's key or addresses, or
with values it cannot build into the program, it refuses before building
anything.

Run from tests/tools: python3 -m unittest test_release
"""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "release")
KEY = "0123456789abcdef" * 8
SETTINGS = {
    "UPDATER_PACKAGE_PUBLIC_KEY": KEY,
    "UPDATER_UPDATE_URL": "https://updates.tolvek.test/update.php",
    "UPDATER_CREATEUSER_URL": "https://accounts.tolvek.test/createuser.php",
    "UPDATER_PORTAL_URL": "https://www.tolvek.test",
    "UPDATER_PRODUCT_VERSION": "3.0.1",
    "UPDATER_INSTALLER_URL": "https://downloads.tolvek.test/3.0.1/Updater.exe",
}


class ReleaseRefusals(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="release-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_release(self, settings):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("UPDATER_")}
        environment.update(settings)
        environment["BUILD_DIR"] = self.folder
        return subprocess.run(["bash", SCRIPT], env=environment, capture_output=True, timeout=120)

    def test_missing_or_unusable_settings_are_refused_before_any_build(self):
        def without(name):
            return {k: v for k, v in SETTINGS.items() if k != name}

        def changed(**values):
            return dict(SETTINGS, **values)

        cases = [
            ("no key", without("UPDATER_PACKAGE_PUBLIC_KEY"), "UPDATER_PACKAGE_PUBLIC_KEY is not set"),
            ("empty key", changed(UPDATER_PACKAGE_PUBLIC_KEY=""), "UPDATER_PACKAGE_PUBLIC_KEY is not set"),
            ("key too short", changed(UPDATER_PACKAGE_PUBLIC_KEY=KEY[:-1]), "128 hex digits"),
            ("key not hex", changed(UPDATER_PACKAGE_PUBLIC_KEY=KEY[:-1] + "g"), "128 hex digits"),
            ("four keys", changed(UPDATER_PACKAGE_PUBLIC_KEY=",".join([KEY] * 4)), "up to three keys"),
            ("second key too short", changed(UPDATER_PACKAGE_PUBLIC_KEY=KEY + "," + KEY[:-1]), "128 hex digits"),
            ("empty second key", changed(UPDATER_PACKAGE_PUBLIC_KEY=KEY + ","), "128 hex digits"),
            ("no update address", without("UPDATER_UPDATE_URL"), "UPDATER_UPDATE_URL is not set"),
            ("no account address", without("UPDATER_CREATEUSER_URL"), "UPDATER_CREATEUSER_URL is not set"),
            ("no portal", without("UPDATER_PORTAL_URL"), "UPDATER_PORTAL_URL is not set"),
            ("no version", without("UPDATER_PRODUCT_VERSION"), "UPDATER_PRODUCT_VERSION is not set"),
            ("no installer address", without("UPDATER_INSTALLER_URL"), "UPDATER_INSTALLER_URL is not set"),
            ("installer address in clear", changed(UPDATER_INSTALLER_URL="http://d.test/Updater.exe"),
             "UPDATER_INSTALLER_URL must be an https:// address"),
            ("update address not http", changed(UPDATER_UPDATE_URL="ftp://u.test/update.php"),
             "UPDATER_UPDATE_URL must be an http"),
            # The new account's password comes back over the account address.
            ("account address in clear", changed(UPDATER_CREATEUSER_URL="http://accounts.tolvek.test/createuser.php"),
             "UPDATER_CREATEUSER_URL must be an https:// address"),
            # A plain-HTTP update question can be answered by anyone on the path.
            ("update address plain http", changed(UPDATER_UPDATE_URL="http://u.test/update.php"),
             "UPDATER_UPDATE_URL must be an https:// address"),
            ("override not exactly yes",
             changed(UPDATER_UPDATE_URL="http://u.test/update.php", UPDATER_ALLOW_HTTP_UPDATE_URL="1"),
             "UPDATER_UPDATE_URL must be an https:// address"),
            # The built-in argument text is cut at spaces.
            ("space in an address", changed(UPDATER_CREATEUSER_URL="https://a.test/create user.php"),
             "UPDATER_CREATEUSER_URL must be an http"),
            ("quote in an address", changed(UPDATER_PORTAL_URL='https://p.test/"x'),
             "UPDATER_PORTAL_URL must be an http"),
            ("space in the version", changed(UPDATER_PRODUCT_VERSION="3.0 beta"), "UPDATER_PRODUCT_VERSION may hold"),
            ("reference of 19 characters", changed(UPDATER_IREF="A" * 19), "UPDATER_IREF must be 20"),
            ("quote in the publisher", changed(UPDATER_PUBLISHER='a "b"'), "UPDATER_PUBLISHER may not"),
        ]
        for name, settings, message in cases:
            with self.subTest(name):
                result = self.run_release(settings)
                self.assertEqual(2, result.returncode, result.stderr)
                errors = result.stderr.decode()
                self.assertIn("refused, nothing built", errors)
                self.assertIn(message, errors)
                self.assertEqual(b"", result.stdout)
                self.assertEqual([], os.listdir(self.folder), "a build was started")

    def test_the_override_lets_a_plain_http_update_address_pass(self):
        # Another refusal keeps the build from starting; the update address
        # must not be among the reasons.
        settings = dict(SETTINGS, UPDATER_UPDATE_URL="http://u.test/update.php",
                        UPDATER_ALLOW_HTTP_UPDATE_URL="yes", UPDATER_PRODUCT_VERSION="3.0 beta")
        result = self.run_release(settings)
        self.assertEqual(2, result.returncode, result.stderr)
        errors = result.stderr.decode()
        self.assertIn("UPDATER_PRODUCT_VERSION may hold", errors)
        self.assertNotIn("UPDATER_UPDATE_URL", errors)

    def test_every_missing_setting_is_named_at_once(self):
        result = self.run_release({})
        self.assertEqual(2, result.returncode)
        for name in SETTINGS:
            self.assertIn(name + " is not set", result.stderr.decode())
        self.assertEqual([], os.listdir(self.folder))


if __name__ == "__main__":
    unittest.main()
