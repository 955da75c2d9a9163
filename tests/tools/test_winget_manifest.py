#!/usr/bin/env python3
"""The winget manifest a release writes: its three files validate against
the published 1.10.0 schemas (../shared/schemas/winget-1.10 beside the
repository, /work/shared/schemas/winget-1.10, or UPDATER_WINGET_SCHEMAS) and say what the program does.

Needs Debian's python3-yaml and python3-jsonschema: without them the test
fails, it does not skip.

Run from tests/tools: python3 -m unittest test_winget_manifest
"""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import jsonschema  # Debian: python3-jsonschema
import yaml  # Debian: python3-yaml

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "winget-manifest")
# The schemas lie beside the repository, in the team's shared folder; a
# clone elsewhere names them in UPDATER_WINGET_SCHEMAS.
SCHEMA_PLACES = [os.environ.get("UPDATER_WINGET_SCHEMAS", ""),
                 os.path.join(ROOT, "..", "shared", "schemas", "winget-1.10"),
                 "/work/shared/schemas/winget-1.10"]
SCHEMAS = next((p for p in SCHEMA_PLACES if p and os.path.isdir(p)), SCHEMA_PLACES[1])
ID = "kestrovane.tolvek"
URL = "https://downloads.tolvek.test/3.0.1/Updater.exe"


class WingetManifest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="winget-")
        self.program = os.path.join(self.folder, "Updater.exe")
        with open(self.program, "wb") as f:
            f.write(b"MZ release program")
        self.out = os.path.join(self.folder, "out")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def write(self, *extra, version="3.0.1", url=URL):
        return subprocess.run([TOOL, "--out", self.out, "--version", version, "--url", url, "--program",
                               self.program, "--portal", "https://www.tolvek.test", *extra],
                              capture_output=True, text=True, timeout=60)

    def load(self, name):
        with open(os.path.join(self.out, name), encoding="utf-8") as f:
            return yaml.safe_load(f)

    def schema(self, kind):
        self.assertTrue(os.path.isdir(SCHEMAS), "no winget schemas at " + SCHEMAS)
        with open(os.path.join(SCHEMAS, "manifest.%s.1.10.0.json" % kind), encoding="utf-8") as f:
            return json.load(f)

    def test_the_three_files_validate_against_the_schemas(self):
        result = self.write("--publisher", 'Kestrovane "Labs" \\ Ltd.')
        self.assertEqual(0, result.returncode, result.stderr)
        files = {"version": ID + ".yaml", "installer": ID + ".installer.yaml",
                 "defaultLocale": ID + ".locale.en-US.yaml"}
        self.assertEqual(sorted(files.values()), sorted(os.listdir(self.out)))
        for kind, name in files.items():
            with self.subTest(kind):
                manifest = self.load(name)
                jsonschema.Draft7Validator(self.schema(kind)).validate(manifest)
                self.assertEqual(kind, manifest["ManifestType"])
                self.assertEqual("1.10.0", manifest["ManifestVersion"])
                self.assertEqual(ID, manifest["PackageIdentifier"])
                self.assertEqual("3.0.1", manifest["PackageVersion"])
        self.assertEqual('Kestrovane "Labs" \\ Ltd.', self.load(files["defaultLocale"])["Publisher"])

    def test_the_installer_says_how_the_program_runs_and_ends(self):
        self.assertEqual(0, self.write().returncode)
        installer = self.load(ID + ".installer.yaml")
        self.assertEqual("exe", installer["InstallerType"])
        self.assertEqual("user", installer["Scope"])
        self.assertEqual("elevationProhibited", installer["ElevationRequirement"])
        self.assertEqual({"Silent": "-silent", "SilentWithProgress": "-silent -forceprogress"},
                         installer["InstallerSwitches"])
        expected = hashlib.sha256(b"MZ release program").hexdigest().upper()
        self.assertEqual([{"Architecture": "x86", "InstallerUrl": URL, "InstallerSha256": expected}],
                         installer["Installers"])
        codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in installer["ExpectedReturnCodes"]}
        self.assertEqual({1: "cancelledByUser", 1602: "cancelledByUser", 1603: "contactSupport",
                          1618: "installInProgress", 1638: "downgrade", 3010: "rebootRequiredToFinish"}, codes)
        self.assertEqual([{"DisplayName": "tolvek 3.0.1", "Publisher": "kestrovane", "DisplayVersion": "3.0.1",
                           "ProductCode": "Vantrel"}], installer["AppsAndFeaturesEntries"])

    def test_a_manifest_that_breaks_the_schema_is_caught(self):
        # The validation itself can fail: a scope the schema does not know.
        self.assertEqual(0, self.write().returncode)
        installer = self.load(ID + ".installer.yaml")
        installer["Scope"] = "perUser"
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.Draft7Validator(self.schema("installer")).validate(installer)

    def test_an_address_in_clear_is_refused(self):
        result = self.write(url="http://downloads.tolvek.test/Updater.exe")
        self.assertNotEqual(0, result.returncode)
        self.assertIn("https://", result.stderr)
        self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main()
