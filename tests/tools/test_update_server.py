#!/usr/bin/env python3
"""Checks of tools/update-server: its answer to the update question by version
and invitation reference, the packages it serves, its request log, and the
releases files it refuses.

Run from tests/tools: python3 -m unittest test_update_server
"""

import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "update-server")
MAIN = b"PK main package " * 1000
PARTNER = b"PK partner package"
RELEASES = {
    "current": "2.10.0",
    "package": "main.zip",
    "references": {
        "PARTNER0000000000001": "partner.zip",
        "CLOSED00000000000002": None,
        "MIRRORED000000000003": "https://cdn.example.com/tolvek/mirrored.zip",
    },
    "packages": {
        "https://cdn.example.com/tolvek/mirrored.zip": {"sha256": "AB" * 32, "size": 1234},
        "https://cdn.example.com/d-2.9.2.zip": {"sha256": "cd" * 32, "size": 77},
    },
}
DELTA = b"PK delta"
# What each package's answer binds it to: its SHA-256 and size.
BOUND = {
    "main.zip": (hashlib.sha256(MAIN).hexdigest(), len(MAIN)),
    "partner.zip": (hashlib.sha256(PARTNER).hexdigest(), len(PARTNER)),
    "main-from-2.9.3.zip": (hashlib.sha256(DELTA).hexdigest(), len(DELTA)),
    "mirrored.zip": ("ab" * 32, 1234),
    "d-2.9.2.zip": ("cd" * 32, 77),
}


def answer(url):
    """The answer that offers url ("" for nothing), bound to its package."""
    body = "status=1\r\nurl=%s\r\n" % url
    if url:
        body += "sha256=%s\r\nsize=%d\r\n" % BOUND[url.rsplit("/", 1)[1]]
    return body.encode()

# Straight to the loopback server, whatever proxy the environment names.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def write_releases(path, releases):
    write(path, json.dumps(releases).encode())


class ServerFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="update-server-")
        self.root = os.path.join(self.folder, "packages")
        os.makedirs(self.root)
        write(os.path.join(self.root, "main.zip"), MAIN)
        write(os.path.join(self.root, "partner.zip"), PARTNER)
        write(os.path.join(self.root, ".hidden"), b"x")
        self.releases = os.path.join(self.folder, "releases.json")
        write_releases(self.releases, RELEASES)
        self.log = os.path.join(self.folder, "requests.log")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def start(self, *extra):
        return subprocess.Popen([sys.executable, TOOL, "--releases", self.releases, "--root", self.root,
                                 "--port", "0"] + list(extra),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class UpdateServer(ServerFolder):
    def setUp(self):
        super().setUp()
        self.server = self.start("--log", self.log)
        first = self.server.stdout.readline().decode()
        if not first:  # it ended: its errors say why
            self.fail(self.server.stderr.read().decode())
        self.assertRegex(first, r"^listening on 127\.0\.0\.1:\d+\n$")
        self.base = "http://127.0.0.1:%s" % first.strip().rsplit(":", 1)[1]

    def tearDown(self):
        self.server.terminate()
        self.server.wait()
        self.server.stdout.close()
        self.server.stderr.close()
        super().tearDown()

    def get(self, path, hash_value="0123456789AB"):
        """(status, body) of a GET; hash_value None sends no hash header."""
        headers = {} if hash_value is None else {"X-tolvek-hash": hash_value}
        request = urllib.request.Request(self.base + path, headers=headers)
        try:
            with DIRECT.open(request, timeout=60) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            with error:
                return error.code, error.read()

    def logged(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f]

    def test_the_answer_follows_the_releases_file_by_version_and_reference(self):
        own = self.base + "/packages/"
        cases = [
            # query of the question, the offered url ("" for none)
            ("", own + "main.zip"),                                     # an installation
            ("?iref=SOMEONE0000000000009", own + "main.zip"),           # an unlisted reference
            ("?iref=PARTNER0000000000001", own + "partner.zip"),
            ("?iref=partner0000000000001", own + "main.zip"),           # references match exactly
            ("?iref=CLOSED00000000000002", ""),                         # nothing for that reference
            ("?iref=MIRRORED000000000003", "https://cdn.example.com/tolvek/mirrored.zip"),
            ("?name=tolvek&old=2.9.3", own + "main.zip"),                # older: numbers, not letters
            ("?old=2.10.0", ""),                                        # the current one
            ("?old=2.10", ""),                                          # the same version
            ("?old=2.11.1", ""),                                        # newer than the release
            ("?old=1.0+beta", own + "main.zip"),                        # not comparable, not equal
            ("?iref=PARTNER0000000000001&old=2.9.3", own + "partner.zip"),
            ("?iref=PARTNER0000000000001&old=2.10.0", ""),
        ]
        for query, url in cases:
            with self.subTest(query=query):
                status, body = self.get("/update.php" + query)
                self.assertEqual(200, status)
                self.assertEqual(answer(url), body)

    def test_an_installed_version_with_a_delta_is_offered_the_delta(self):
        write(os.path.join(self.root, "main-from-2.9.3.zip"), DELTA)
        write_releases(self.releases, dict(RELEASES, deltas={"2.9.3": "main-from-2.9.3.zip",
                                                             "2.9.2": "https://cdn.example.com/d-2.9.2.zip"}))
        own = self.base + "/packages/"
        cases = [
            ("?old=2.9.3", own + "main-from-2.9.3.zip"),
            ("?iref=SOMEONE0000000000009&old=2.9.3", own + "main-from-2.9.3.zip"),
            ("?old=2.9.2", "https://cdn.example.com/d-2.9.2.zip"),
            ("?old=2.9.1", own + "main.zip"),                              # no delta from there
            ("?old=2.9.3.0", own + "main.zip"),                            # deltas match exactly
            ("", own + "main.zip"),                                        # an installation
            ("?iref=PARTNER0000000000001&old=2.9.3", own + "partner.zip"),  # a package of its own
            ("?iref=CLOSED00000000000002&old=2.9.3", ""),
            ("?old=2.10.0", ""),
        ]
        for query, url in cases:
            with self.subTest(query=query):
                self.assertEqual((200, answer(url)), self.get("/update.php" + query))

    def test_the_package_address_can_be_given_by_the_releases_file(self):
        write_releases(self.releases, dict(RELEASES, package_url="https://downloads.example.com/t"))
        cases = [
            ("", "https://downloads.example.com/t/main.zip"),
            ("?iref=PARTNER0000000000001", "https://downloads.example.com/t/partner.zip"),
            ("?iref=MIRRORED000000000003", "https://cdn.example.com/tolvek/mirrored.zip"),
        ]
        for query, url in cases:
            with self.subTest(query=query):
                self.assertEqual((200, answer(url)), self.get("/update.php" + query))

    def test_a_rollout_answers_the_buckets_below_its_share_from_the_release(self):
        # The buckets of these hashes, as nginx's split_clients puts them
        # (read from its access log): 4, 14 and 70.
        own = self.base + "/packages/"
        previous = {"current": "2.9.3", "package": "partner.zip"}
        cases = [
            # share, previous release?, hash header (None: none), old, offered url
            (5, True, "ABCDEF012345", "2.9.3", own + "main.zip"),
            (4, True, "ABCDEF012345", "2.9.3", ""),                  # the previous one's own version
            (4, True, "ABCDEF012345", "2.9", own + "partner.zip"),
            (4, True, "ABCDEF012345", "", own + "partner.zip"),      # an installation
            (15, True, "0123456789AB", "", own + "main.zip"),
            (14, True, "0123456789AB", "", own + "partner.zip"),
            (71, True, "00163E5A2B7C", "", own + "main.zip"),
            (70, True, "00163E5A2B7C", "", own + "partner.zip"),
            (70, True, " 00163E5A2B7C ", "", own + "partner.zip"),  # spaces around are no part of it
            (14, False, "0123456789AB", "", ""),                    # outside, nothing before it
            (14, False, "0123456789AB", "2.9", ""),
            (99, True, None, "", own + "partner.zip"),              # no hash: outside...
            (99, True, "", "", own + "partner.zip"),
            (100, True, None, "", own + "main.zip"),                # ...until everybody
            (0, True, "ABCDEF012345", "", own + "partner.zip"),     # halted
            (0, True, "ABCDEF012345", "2.10.0", ""),                # who has it keeps it
            (0, False, "ABCDEF012345", "2.10.0", ""),
        ]
        for share, with_previous, hash_value, old, url in cases:
            with self.subTest(share=share, previous=with_previous, hash=hash_value, old=old):
                releases = dict(RELEASES, rollout=share)
                if with_previous:
                    releases["previous"] = previous
                write_releases(self.releases, releases)
                status, body = self.get("/update.php" + ("?old=" + old if old else ""), hash_value)
                self.assertEqual((200, answer(url)), (status, body))

    def test_a_rewritten_releases_file_counts_from_the_next_question(self):
        self.assertEqual(b"status=1\r\nurl=\r\n", self.get("/update.php?old=2.10.0")[1])
        write_releases(self.releases, dict(RELEASES, current="2.11.0"))
        self.assertEqual(answer(self.base + "/packages/main.zip"), self.get("/update.php?old=2.10.0")[1])
        write(self.releases, b"{\"current\": ")
        self.assertEqual(500, self.get("/update.php?old=2.10.0")[0])
        write_releases(self.releases, RELEASES)
        self.assertEqual((200, b"status=1\r\nurl=\r\n"), self.get("/update.php?old=2.10.0"))

    def test_the_answer_binds_the_package_file_as_it_lies_there(self):
        own = self.base + "/packages/"
        # A hash the releases file gives for a file must be the file's.
        write_releases(self.releases, dict(RELEASES, packages=dict(RELEASES["packages"],
                                                                  **{"main.zip": {"sha256": BOUND["main.zip"][0].upper(),
                                                                                  "size": len(MAIN)}})))
        self.assertEqual((200, answer(own + "main.zip")), self.get("/update.php"))
        # A file replaced is hashed anew; a stale value in the releases file
        # then stops the answers until it is put right.
        write(os.path.join(self.root, "main.zip"), b"PK rebuilt")
        self.assertEqual(500, self.get("/update.php")[0])
        write_releases(self.releases, RELEASES)
        expected = "status=1\r\nurl=%smain.zip\r\nsha256=%s\r\nsize=10\r\n" % (
            own, hashlib.sha256(b"PK rebuilt").hexdigest())
        self.assertEqual((200, expected.encode()), self.get("/update.php"))

    def test_the_packages_folder_is_served_and_nothing_else(self):
        cases = [
            ("/packages/main.zip", 200, MAIN),
            ("/packages/partner.zip", 200, PARTNER),
            ("/packages/missing.zip", 404, None),
            ("/packages/..%2Freleases.json", 404, None),
            ("/packages/../releases.json", 404, None),
            ("/packages/.hidden", 404, None),
            ("/packages/", 404, None),
            ("/releases.json", 404, None),
            ("/", 404, None),
        ]
        for path, status, body in cases:
            with self.subTest(path=path):
                got_status, got_body = self.get(path)
                self.assertEqual(status, got_status)
                if body is not None:
                    self.assertEqual(body, got_body)
                self.assertNotIn(b"\"current\"", got_body)

    def test_a_connection_is_kept_only_for_a_client_that_may_keep_it(self):
        port = int(self.base.rsplit(":", 1)[1])
        cases = [
            # request version, Connection header, kept
            ("HTTP/1.1", None, True),
            ("HTTP/1.1", "close", False),
            ("HTTP/1.0", None, False),                  # as the program asks
        ]
        for version, connection_header, kept in cases:
            with self.subTest(version=version, connection=connection_header):
                question = "GET /update.php?old=2.9.3 %s\r\nHost: x\r\n%s\r\n" % (
                    version, "Connection: %s\r\n" % connection_header if connection_header else "")
                with socket.create_connection(("127.0.0.1", port), timeout=60) as connection, \
                        connection.makefile("rb") as stream:
                    connection.sendall(question.encode())
                    self.assertEqual(b"HTTP/1.1 200 OK\r\n", stream.readline())
                    headers = dict(line.decode().rstrip("\r\n").split(": ", 1)
                                   for line in iter(stream.readline, b"\r\n"))
                    self.assertEqual(answer(self.base + "/packages/main.zip"),
                                     stream.read(int(headers["Content-Length"])))
                    self.assertEqual(None if kept else "close", headers.get("Connection"))
                    try:
                        connection.sendall(question.encode())
                    except OSError:
                        pass  # closed already
                    # The next answer, or the end of the connection.
                    self.assertEqual(b"HTTP/1.1 200 OK\r\n" if kept else b"", stream.readline())

    def test_every_request_is_one_json_line_of_the_log(self):
        self.get("/update.php?iref=PARTNER0000000000001&name=tolvek+chat&old=2.9.3", hash_value="ABCDEF012345")
        self.get("/packages/partner.zip")
        self.get("/nothing")
        entries = self.logged()
        self.assertEqual(3, len(entries))
        question, package, other = entries
        self.assertEqual({"iref": "PARTNER0000000000001", "name": "tolvek chat", "old": "2.9.3",
                          "hash": "ABCDEF012345", "bucket": 4, "status": 200, "method": "GET",
                          "answer": {"status": 1, "url": self.base + "/packages/partner.zip",
                                     "sha256": BOUND["partner.zip"][0], "size": len(PARTNER)}},
                         {k: question[k] for k in ("iref", "name", "old", "hash", "bucket", "status", "method",
                                                   "answer")})
        self.assertEqual({"file": "partner.zip", "bytes": len(PARTNER), "status": 200},
                         {k: package[k] for k in ("file", "bytes", "status")})
        self.assertEqual(("/nothing", 404), (other["path"], other["status"]))
        for entry in entries:
            self.assertEqual("127.0.0.1", entry["client"])
            self.assertIn("time", entry)


class RefusedReleasesFiles(ServerFolder):
    def test_a_releases_file_that_cannot_be_followed_is_refused_at_start(self):
        cases = [
            ("a package that is not there", dict(RELEASES, package="gone.zip"), b"gone.zip"),
            ("a reference's package that is not there",
             dict(RELEASES, references={"A0000000000000000001": "gone.zip"}), b"gone.zip"),
            ("a package outside the folder", dict(RELEASES, package="../releases.json"), b"plain file name"),
            ("no current version", {k: v for k, v in RELEASES.items() if k != "current"}, b"current"),
            ("an unknown name", dict(RELEASES, curent="3.0"), b"curent"),
            ("a package address that is no http address", dict(RELEASES, package_url="ftp://x/"), b"package_url"),
            ("a delta that is not there", dict(RELEASES, deltas={"2.9.3": "gone.zip"}), b"gone.zip"),
            ("a delta of nothing", dict(RELEASES, deltas={"2.9.3": None}), b"delta for '2.9.3'"),
            ("deltas that are no object", dict(RELEASES, deltas=["main.zip"]), b"deltas"),
            ("a share that is a text", dict(RELEASES, rollout="10"), b"rollout"),
            ("a share with a fraction", dict(RELEASES, rollout=0.5), b"rollout"),
            ("a share below 0", dict(RELEASES, rollout=-1), b"rollout"),
            ("a share above 100", dict(RELEASES, rollout=101), b"rollout"),
            ("a share that is true", dict(RELEASES, rollout=True), b"rollout"),
            ("a previous release that is no object", dict(RELEASES, previous="2.9.3"), b"previous"),
            ("a previous release without its version", dict(RELEASES, previous={"package": "main.zip"}),
             b"current"),
            ("a previous release's package that is not there",
             dict(RELEASES, previous={"current": "2.9.3", "package": "gone.zip"}), b"\"previous\" \"package\""),
            ("a previous release with a rollout of its own",
             dict(RELEASES, previous={"current": "2.9.3", "rollout": 5}), b"rollout"),
            ("a package's hash that is not the file's",
             dict(RELEASES, packages=dict(RELEASES["packages"], **{"main.zip": {"sha256": "00" * 32,
                                                                               "size": len(MAIN)}})),
             ("\"packages\" gives main.zip as sha256 %s, %d bytes, but the file is sha256 %s, %d bytes"
              % ("00" * 32, len(MAIN), BOUND["main.zip"][0], len(MAIN))).encode()),
            ("a package's size that is not the file's",
             dict(RELEASES, packages=dict(RELEASES["packages"], **{"main.zip": {"sha256": BOUND["main.zip"][0],
                                                                               "size": 1}})),
             b"but the file is sha256"),
            ("an address without its hash and size", dict(RELEASES, packages={}),
             b"the address https://cdn.example.com/tolvek/mirrored.zip needs its \"sha256\" and \"size\""),
            ("a hash that is too short",
             dict(RELEASES, packages={"https://cdn.example.com/tolvek/mirrored.zip": {"sha256": "ab", "size": 1}}),
             b"\"packages\" entry"),
            ("a hash without a size",
             dict(RELEASES, packages={"https://cdn.example.com/tolvek/mirrored.zip": {"sha256": "ab" * 32}}),
             b"\"packages\" entry"),
            ("a rollback that is no true or false", dict(RELEASES, rollback="yes"), b"rollback"),
            ("a rollback whose version is no numbers", dict(RELEASES, rollback=True, current="2026-spring"),
             b"2026-spring"),
            ("a rollback whose version has a digit other than 0-9",
             dict(RELEASES, previous={"current": "2.\u00b2", "rollback": True}), b"rollback"),
        ]
        for name, releases, message in cases:
            with self.subTest(name):
                write_releases(self.releases, releases)
                server = self.start()
                out, errors = server.communicate(timeout=60)
                self.assertEqual(1, server.returncode)
                self.assertIn(message, errors)
                self.assertEqual(b"", out)


if __name__ == "__main__":
    unittest.main()
