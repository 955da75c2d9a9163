#!/usr/bin/env python3
"""Checks of tools/emit-nginx with Debian's nginx: the update question asked
of nginx and of tools/update-server gets the same answer, case by case; the
packages come as static files with Range and ETag; a release is published
by emitting again and reloading; texts of the releases file stay texts.

Skipped, saying so, only where nginx is not installed (scripts/setup
installs it).

Run from tests/tools: python3 -m unittest test_emit_nginx
"""

import hashlib
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import nginx_server  # noqa: E402

EMIT = os.path.join(ROOT, "tools", "emit-nginx")
REFERENCE = os.path.join(ROOT, "tools", "update-server")
MAIN = bytes(range(256)) * 400
PARTNER = b"PK partner package"
RELEASES = {
    "current": "2.10.0",
    "package": "main.zip",
    "references": {
        "PARTNER0000000000001": "partner.zip",
        "CLOSED00000000000002": None,
        "MIRRORED000000000003": "https://cdn.example.com/tolvek/mirrored.zip",
        "with space+plus%": "partner.zip",
    },
    "packages": {
        "https://cdn.example.com/tolvek/mirrored.zip": {"sha256": "AB" * 32, "size": 1234},
        "https://cdn.example.com/tolvek/delta-2.9.zip": {"sha256": "cd" * 32, "size": 77},
    },
}
DELTA = b"PK delta"
DELTA_BACK = b"PK delta back"
# The SHA-256 and size each package's answer binds it to.
BOUND = {
    "main.zip": (hashlib.sha256(MAIN).hexdigest(), len(MAIN)),
    "partner.zip": (hashlib.sha256(PARTNER).hexdigest(), len(PARTNER)),
    "delta-2.9.3.zip": (hashlib.sha256(DELTA).hexdigest(), len(DELTA)),
    "back-from-2.11.0.zip": (hashlib.sha256(DELTA_BACK).hexdigest(), len(DELTA_BACK)),
    "mirrored.zip": ("ab" * 32, 1234),
    "delta-2.9.zip": ("cd" * 32, 77),
}


def bound_lines(url):
    """The answer's lines that bind the package at url."""
    return ("sha256=%s\r\nsize=%d\r\n" % BOUND[url.rsplit("/", 1)[-1]]).encode()
OWN = "<own>/"  # each server's own /packages/ address
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))
NO_ANSWER = "no answer"
ROLLBACK = " with rollback=1"  # after the url of an answer that carries the line

# The question's query, and the answer both servers give: the offered url
# ("" for none), or NO_ANSWER where the reference server fails (nginx then
# answers "status=0": the check failed, as the program sees it either way).
QUESTIONS = [
    ("", OWN + "main.zip"),                                      # an installation, nothing asked
    ("?name=tolvek", OWN + "main.zip"),
    ("?iref=SOMEONE0000000000009", OWN + "main.zip"),            # an unlisted reference
    ("?iref=PARTNER0000000000001", OWN + "partner.zip"),
    ("?iref=partner0000000000001", OWN + "main.zip"),            # references match exactly
    ("?iref=PARTNER000000000000", OWN + "main.zip"),             # no prefix match
    ("?iref=PARTNER00000000000012", OWN + "main.zip"),
    ("?iref=%50ARTNER0000000000001", OWN + "partner.zip"),       # percent-encoded
    ("?iref=CLOSED00000000000002", ""),                          # nothing for that reference
    ("?iref=MIRRORED000000000003", "https://cdn.example.com/tolvek/mirrored.zip"),
    ("?iref=with+space%2Bplus%25", OWN + "partner.zip"),         # "+" is a space, %2B a plus
    ("?iref=with%20space%2bplus%", OWN + "partner.zip"),         # a lone "%" is itself
    ("?iref=with+space+plus%25", OWN + "main.zip"),
    ("?iref=PARTNER0000000000001&iref=x", OWN + "partner.zip"),  # the first one counts
    ("?iref=x&iref=PARTNER0000000000001", OWN + "main.zip"),
    ("?IREF=PARTNER0000000000001", OWN + "main.zip"),            # names are exact
    ("?xiref=PARTNER0000000000001", OWN + "main.zip"),
    ("?iref", OWN + "main.zip"),                                 # present without a value
    ("?iref=&old=2.9", OWN + "main.zip"),
    ("?name=tolvek&old=2.9.3", OWN + "main.zip"),                # older: numbers, not letters
    ("?old=1", OWN + "main.zip"),
    ("?old=2.9.99999999999999999999", OWN + "main.zip"),
    ("?old=2.10.0", ""),                                         # the current one
    ("?old=2.10", ""),                                           # the same version
    ("?old=2.10.0.0", ""),
    ("?old=02.010", ""),                                         # leading zeros
    ("?old=2.10.0.1", ""),                                       # newer
    ("?old=2.11.1", ""),
    ("?old=2.100", ""),
    ("?old=3", ""),
    ("?old=10.0", ""),
    ("?old=2%2E10%2e1", ""),                                     # encoded dots
    ("?old=%32.%31%30", ""),                                     # encoded digits
    ("?old=2.9.10", OWN + "main.zip"),
    ("?old=2.09", OWN + "main.zip"),
    ("?old=1.99.99", OWN + "main.zip"),
    ("?old=0", OWN + "main.zip"),
    ("?old=1.0+beta", OWN + "main.zip"),                         # not numeric, not equal
    ("?old=3.0-rc1", OWN + "main.zip"),
    ("?old=2..10", OWN + "main.zip"),
    ("?old=.2.10", OWN + "main.zip"),
    ("?old=2.10.", OWN + "main.zip"),
    ("?old=v2.10", OWN + "main.zip"),
    ("?old=", OWN + "main.zip"),                                 # empty: an installation
    ("?old", OWN + "main.zip"),
    ("?ol%64=2.10.0", ""),                                       # an encoded name
    ("?OLD=2.10.0", OWN + "main.zip"),
    ("?old=2.10.0&old=1", ""),                                   # the first one counts
    ("?old=1&old=2.10.0", OWN + "main.zip"),
    ("?iref=PARTNER0000000000001&old=2.9.3", OWN + "partner.zip"),
    ("?iref=PARTNER0000000000001&old=2.10.0", ""),
    ("?iref=CLOSED00000000000002&old=1", ""),
    ("?old=%B2", NO_ANSWER),                                     # a digit Python cannot read
    ("?old=2.1%B9", NO_ANSWER),
]

# The same releases with a non-numeric current version: only the same text
# is up to date.
NAMED_QUESTIONS = [
    ("?old=2026-spring", ""),
    ("?old=2026%2Dspring", ""),
    ("?old=2026-Spring", OWN + "main.zip"),
    ("?old=2027", OWN + "main.zip"),
    ("?old=2026-spring.1", OWN + "main.zip"),
]

# With deltas: the installed version's own package, compared as text, unless
# a reference of the releases file decides.
DELTAS = {"2.9.3": "delta-2.9.3.zip", "2.9": "https://cdn.example.com/tolvek/delta-2.9.zip"}
DELTA_QUESTIONS = [
    ("?old=2.9.3", OWN + "delta-2.9.3.zip"),
    ("?old=2%2E9%2e3", OWN + "delta-2.9.3.zip"),                 # encoded, the same text
    ("?old=2.9.03", OWN + "main.zip"),                           # the same number, another text
    ("?old=2.9.3.0", OWN + "main.zip"),
    ("?old=2.9", "https://cdn.example.com/tolvek/delta-2.9.zip"),
    ("?old=2.9.30", OWN + "main.zip"),
    ("?old=1&old=2.9.3", OWN + "main.zip"),                      # the first one counts
    ("?old=2.9.3&old=1", OWN + "delta-2.9.3.zip"),
    ("", OWN + "main.zip"),
    ("?iref=PARTNER0000000000001&old=2.9.3", OWN + "partner.zip"),  # a reference decides
    ("?iref=CLOSED00000000000002&old=2.9.3", ""),
    ("?iref=SOMEONE0000000000009&old=2.9.3", OWN + "delta-2.9.3.zip"),
]

# A rollback release: offered to installations of a newer version too, with
# the rollback line; to older ones as any release.
ROLLBACK_DELTAS = {"2.11.0": "back-from-2.11.0.zip"}
ROLLBACK_QUESTIONS = [
    ("", OWN + "main.zip"),                                      # an installation
    ("?old=2.9.3", OWN + "main.zip"),                            # older: forward, as always
    ("?old=2.10.0", ""),                                         # the rollback's own version
    ("?old=2.10", ""),
    ("?old=02.010.0.0", ""),
    ("?old=2.10.0.1", OWN + "main.zip" + ROLLBACK),              # newer
    ("?old=2.10.1", OWN + "main.zip" + ROLLBACK),
    ("?old=2.100", OWN + "main.zip" + ROLLBACK),
    ("?old=3", OWN + "main.zip" + ROLLBACK),
    ("?old=10.0", OWN + "main.zip" + ROLLBACK),
    ("?old=2%2E11%2e1", OWN + "main.zip" + ROLLBACK),            # encoded dots
    ("?old=2.11.0", OWN + "back-from-2.11.0.zip" + ROLLBACK),    # a delta back
    ("?old=2.11", OWN + "main.zip" + ROLLBACK),                  # deltas match as text
    ("?old=3.0-rc1", OWN + "main.zip"),                          # not comparable: no rollback line
    ("?old=v3", OWN + "main.zip"),
    ("?iref=PARTNER0000000000001&old=2.11.0", OWN + "partner.zip" + ROLLBACK),
    ("?iref=CLOSED00000000000002&old=2.11.0", ""),                # nothing offered, no rollback line
    ("?iref=MIRRORED000000000003&old=3", "https://cdn.example.com/tolvek/mirrored.zip" + ROLLBACK),
    ("?old=%B2", NO_ANSWER),
]

# A bad release halted (a share of 0) and its previous release marked as a
# rollback: every machine, with or without a hash, gets the previous one,
# and the installations of the bad one go back.
HALTED_AND_ROLLED_BACK = dict(RELEASES, current="2.11.0", package="partner.zip", rollout=0,
                              previous={"current": "2.10.0", "package": "main.zip", "rollback": True})
HALTED_QUESTIONS = [
    ("", OWN + "main.zip"),
    ("?old=2.9.3", OWN + "main.zip"),
    ("?old=2.10.0", ""),
    ("?old=2.11.0", OWN + "main.zip" + ROLLBACK),
    ("?iref=PARTNER0000000000001&old=2.11.0", OWN + "main.zip" + ROLLBACK),  # the previous has no references
    ("?old=%B2", NO_ANSWER),
]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def get(url, headers=None):
    """(status, headers, body); status None when no answer came."""
    request = urllib.request.Request(url, headers=dict({"X-tolvek-hash": "0123456789AB"}, **(headers or {})))
    try:
        with DIRECT.open(request, timeout=60) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        with error:
            return error.code, error.headers, error.read()
    except (urllib.error.URLError, ConnectionError, OSError):
        return None, None, b""


class Reference:
    def __init__(self, releases, root):
        self.process = subprocess.Popen([sys.executable, REFERENCE, "--releases", releases, "--root", root,
                                         "--port", "0", "--log", os.devnull],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first = self.process.stdout.readline().decode()
        if not first.startswith("listening on "):
            raise RuntimeError("the reference server did not start")
        self.base = "http://127.0.0.1:%s" % first.strip().rsplit(":", 1)[1]

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


@unittest.skipUnless(nginx_server.NGINX, "nginx is not installed: scripts/setup installs Debian's nginx")
class EmittedNginx(unittest.TestCase):
    releases_data = RELEASES

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="emit-nginx-")
        self.root = os.path.join(self.folder, "packages")
        os.makedirs(self.root)
        write(os.path.join(self.root, "main.zip"), MAIN)
        write(os.path.join(self.root, "partner.zip"), PARTNER)
        write(os.path.join(self.root, ".hidden"), b"x")
        os.makedirs(os.path.join(self.root, "sub"))
        write(os.path.join(self.root, "sub", "inner.zip"), b"x")
        self.releases = os.path.join(self.folder, "releases.json")
        write(self.releases, json.dumps(self.releases_data).encode())
        self.nginx = nginx_server.NginxServer(self.releases, self.root, os.path.join(self.folder, "nginx"))
        self.addCleanup(shutil.rmtree, self.folder)
        self.nginx.start()
        self.addCleanup(self.nginx.stop)

    def answer(self, base, query):
        """The offered url with the server's own address as OWN, or
        NO_ANSWER; fails on anything else."""
        status, headers, body = get(base + "/update.php" + query)
        if status is None:
            return NO_ANSWER
        self.assertEqual(200, status, body)
        self.assertEqual("text/plain", headers["Content-Type"])
        if body == b"status=0\r\nurl=\r\n":
            return NO_ANSWER
        found = re.fullmatch(rb"status=1\r\nurl=([^\r\n]*)\r\n(sha256=[^\r\n]*\r\nsize=[^\r\n]*\r\n)?"
                             rb"(rollback=1\r\n)?", body)
        self.assertIsNotNone(found, body)
        url = found.group(1).decode("latin-1")
        # A package offered is bound by its hash and size; nothing is not.
        self.assertEqual(bound_lines(url) if url else None, found.group(2), body)
        url = url.replace(base + "/packages/", OWN)
        return url + ROLLBACK if found.group(3) else url

    def compare(self, questions):
        reference = Reference(self.releases, self.root)
        try:
            for query, expected in questions:
                with self.subTest(query=query):
                    self.assertEqual(expected, self.answer(reference.base, query), "reference server")
                    self.assertEqual(expected, self.answer(self.nginx.base, query), "nginx")
        finally:
            reference.stop()

    def test_every_question_gets_the_reference_servers_answer(self):
        self.compare(QUESTIONS)

    def test_the_question_is_any_path_ending_in_update_php(self):
        reference = Reference(self.releases, self.root)
        try:
            for path in ["/update.php", "/tolvek/update.php", "/packages/update.php", "/a%2Fupdate.php",
                         "/update%2Ephp", "/xupdate.php", "/update.php/", "/Update.php", "/update.phpx"]:
                with self.subTest(path=path):
                    want_status, _, want_body = get(reference.base + path + "?old=1")
                    status, _, body = get(self.nginx.base + path + "?old=1")
                    self.assertEqual(want_status, status)
                    if status == 200:
                        self.assertEqual(want_body.replace(reference.base.encode(), b"<own>"),
                                         body.replace(self.nginx.base.encode(), b"<own>"))
        finally:
            reference.stop()

    def test_a_version_that_is_no_number_is_up_to_date_only_when_equal(self):
        write(self.releases, json.dumps(dict(RELEASES, current="2026-spring")).encode())
        self.nginx.reload()
        self.compare(NAMED_QUESTIONS)

    def test_an_installed_version_with_a_delta_gets_the_delta(self):
        write(os.path.join(self.root, "delta-2.9.3.zip"), DELTA)
        write(self.releases, json.dumps(dict(RELEASES, deltas=DELTAS)).encode())
        self.nginx.reload()
        self.compare(DELTA_QUESTIONS)

    def test_a_rollback_is_offered_to_newer_installations_with_the_rollback_line(self):
        write(os.path.join(self.root, "back-from-2.11.0.zip"), DELTA_BACK)
        write(self.releases, json.dumps(dict(RELEASES, rollback=True, deltas=ROLLBACK_DELTAS)).encode())
        self.nginx.reload()
        self.compare(ROLLBACK_QUESTIONS)

    def test_a_halted_release_answers_every_machine_from_the_previous_one(self):
        write(self.releases, json.dumps(HALTED_AND_ROLLED_BACK).encode())
        self.nginx.reload()
        self.compare(HALTED_QUESTIONS)
        status, headers, body = get(self.nginx.base + "/update.php?old=2.11.0", {"X-tolvek-hash": ""})
        self.assertEqual(("status=1\r\nurl=%s/packages/main.zip\r\n" % self.nginx.base).encode() +
                         bound_lines("main.zip") + b"rollback=1\r\n", body)

    def test_an_answer_that_depends_on_the_machine_is_kept_by_no_shared_cache(self):
        for share, cache, vary in [(0, "public, max-age=60", None), (10, "private, max-age=60", "X-tolvek-hash"),
                                   (99, "private, max-age=60", "X-tolvek-hash"), (100, "public, max-age=60", None)]:
            with self.subTest(share=share):
                write(self.releases, json.dumps(dict(RELEASES, rollout=share)).encode())
                self.nginx.reload()
                status, headers, _ = get(self.nginx.base + "/update.php?old=1")
                self.assertEqual((200, cache, vary), (status, headers["Cache-Control"], headers["Vary"]))

    def test_the_address_given_by_the_releases_file_is_used_as_it_is(self):
        write(self.releases, json.dumps(dict(RELEASES, package_url="https://downloads.example.com/t")).encode())
        self.nginx.reload()
        self.compare([("", "https://downloads.example.com/t/main.zip"),
                      ("?iref=PARTNER0000000000001", "https://downloads.example.com/t/partner.zip"),
                      ("?iref=MIRRORED000000000003", "https://cdn.example.com/tolvek/mirrored.zip"),
                      ("?old=2.10.0", "")])

    def test_the_answer_may_be_cached_briefly_and_a_package_long(self):
        status, headers, _ = get(self.nginx.base + "/update.php?old=1")
        self.assertEqual((200, "public, max-age=60"), (status, headers["Cache-Control"]))
        status, headers, body = get(self.nginx.base + "/packages/main.zip")
        self.assertEqual((200, MAIN), (status, body))
        self.assertEqual("application/zip", headers["Content-Type"])
        self.assertEqual("public, max-age=31536000, immutable", headers["Cache-Control"])
        self.assertRegex(headers["ETag"], r'^"[0-9a-f]+-[0-9a-f]+"$')

    def test_a_package_continues_from_a_byte_with_206(self):
        _, headers, _ = get(self.nginx.base + "/packages/main.zip")
        etag = headers["ETag"]
        status, headers, body = get(self.nginx.base + "/packages/main.zip",
                                    {"Range": "bytes=1000-", "If-Range": etag})
        self.assertEqual(206, status)
        self.assertEqual("bytes 1000-%d/%d" % (len(MAIN) - 1, len(MAIN)), headers["Content-Range"])
        self.assertEqual(MAIN[1000:], body)
        # A package that changed under the same name comes whole.
        status, _, body = get(self.nginx.base + "/packages/main.zip", {"Range": "bytes=1000-", "If-Range": '"x"'})
        self.assertEqual((200, MAIN), (status, body))

    def test_the_packages_folder_is_served_and_nothing_else(self):
        cases = [
            ("/packages/partner.zip", 200),
            ("/packages/missing.zip", 404),
            ("/packages/..%2Freleases.json", 404),
            ("/packages/../releases.json", 404),
            ("/packages/.hidden", 404),
            ("/packages/sub/inner.zip", 404),
            ("/packages/", 404),
            ("/releases.json", 404),
            ("/", 404),
        ]
        for path, status in cases:
            with self.subTest(path=path):
                got, _, body = get(self.nginx.base + path)
                self.assertEqual(status, got)
                self.assertNotIn(b"\"current\"", body)
        request = urllib.request.Request(self.nginx.base + "/update.php", data=b"x", method="POST")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            DIRECT.open(request, timeout=60)
        refused.exception.close()
        self.assertEqual(405, refused.exception.code)

    def test_a_release_is_published_by_emitting_again_and_reloading(self):
        self.assertEqual("", self.answer(self.nginx.base, "?old=2.10.0"))
        write(self.releases, json.dumps(dict(RELEASES, current="2.11.0")).encode())
        self.nginx.reload()
        self.assertEqual(OWN + "main.zip", self.answer(self.nginx.base, "?old=2.10.0"))

    def test_texts_of_the_releases_file_cannot_change_the_configuration(self):
        hostile = 'x"; } server { listen 1; } map $a $b { "'
        address = 'https://cdn.example.com/$host/a"b\\c;d}e{f.zip'
        BOUND[address.rsplit("/", 1)[1]] = ("ef" * 32, 5)
        write(self.releases, json.dumps(dict(RELEASES, references={hostile: address, "$args": "partner.zip"},
                                             packages={address: {"sha256": "ef" * 32, "size": 5}},
                                             current='2.10"; $x')).encode())
        self.nginx.reload()
        reference = Reference(self.releases, self.root)
        try:
            for query in ["?iref=" + urllib.request.quote(hostile), "?iref=%24args", "?iref=args",
                          "?old=2.10%22%3B+%24x", "?old=2.10"]:
                with self.subTest(query=query):
                    self.assertEqual(self.answer(reference.base, query), self.answer(self.nginx.base, query))
            self.assertEqual(address, self.answer(self.nginx.base, "?iref=" + urllib.request.quote(hostile)))
        finally:
            reference.stop()


@unittest.skipUnless(nginx_server.NGINX, "nginx is not installed: scripts/setup installs Debian's nginx")
class EmittedNginxWithTls(unittest.TestCase):
    def test_with_a_certificate_it_answers_over_https_and_names_https_packages(self):
        folder = tempfile.mkdtemp(prefix="emit-nginx-")
        self.addCleanup(shutil.rmtree, folder)
        write(os.path.join(folder, "main.zip"), MAIN)
        releases = os.path.join(folder, "releases.json")
        write(releases, json.dumps({"current": "2.10.0", "package": "main.zip"}).encode())
        key, certificate = os.path.join(folder, "update.key"), os.path.join(folder, "update.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                        certificate, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        server = nginx_server.NginxServer(releases, folder, os.path.join(folder, "nginx"),
                                          emit_options=["--tls-certificate", certificate, "--tls-key", key])
        server.start()
        self.addCleanup(server.stop)
        context = ssl.create_default_context(cafile=certificate)
        secure = urllib.request.build_opener(urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=context))
        address = "https://127.0.0.1:%d" % server.port
        with secure.open(address + "/update.php?old=2.9", timeout=60) as answer:
            self.assertEqual(("status=1\r\nurl=%s/packages/main.zip\r\n" % address).encode() +
                             bound_lines("main.zip"), answer.read())
        with secure.open(address + "/packages/main.zip", timeout=60) as package:
            self.assertEqual(MAIN, package.read())


class Refusals(unittest.TestCase):
    def test_a_releases_file_that_cannot_be_answered_is_refused(self):
        folder = tempfile.mkdtemp(prefix="emit-nginx-")
        self.addCleanup(shutil.rmtree, folder)
        write(os.path.join(folder, "main.zip"), MAIN)
        releases = os.path.join(folder, "releases.json")
        cases = [
            ("a package that is not there", dict(RELEASES, package="gone.zip"), "gone.zip"),
            ("an address with a line break",
             dict(RELEASES, package="https://x/a\r\nurl=evil",
                  packages={"https://x/a\r\nurl=evil": {"sha256": "ab" * 32, "size": 1}}), "control"),
            ("an address without its hash and size", dict(RELEASES, package="https://x/a.zip"),
             "needs its \"sha256\" and \"size\""),
            ("a hash that is not the file's",
             dict(RELEASES, packages={"main.zip": {"sha256": "00" * 32, "size": len(MAIN)}}),
             "\"packages\" gives main.zip as sha256 " + "00" * 32),
            ("a current version with a digit Python cannot read", dict(RELEASES, current="2.\u00b2"), "digit"),
            ("an unknown name", dict(RELEASES, curent="3.0"), "curent"),
            ("a previous version with a digit Python cannot read",
             dict(RELEASES, previous={"current": "2.\u00b2", "package": "main.zip"}), "digit"),
            ("a share above 100 %", dict(RELEASES, rollout=101), "rollout"),
        ]
        for name, data, message in cases:
            with self.subTest(name):
                data = dict(data, references={})
                write(releases, json.dumps(data).encode())
                done = subprocess.run([sys.executable, EMIT, releases, "--root", folder], capture_output=True,
                                      text=True, stdin=subprocess.DEVNULL)
                self.assertEqual(1, done.returncode)
                self.assertIn(message, done.stderr)
                self.assertEqual("", done.stdout)


if __name__ == "__main__":
    unittest.main()
