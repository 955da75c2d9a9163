#!/usr/bin/env python3
"""Rollout by machine: the same 10,000 machine hashes asked of
tools/update-server and of the nginx configuration tools/emit-nginx writes,
with the new release at 0 %, 1 %, 10 %, 50 % and 100 %. Both must give every
machine the same answer, the machines inside must be about the share and stay
inside as it grows, a machine without the hash header is outside until
100 %, and both request logs must name the same bucket for every machine.

Skipped, saying so, only where nginx is not installed (scripts/setup
installs it).

Run from tests/tools: python3 -m unittest test_rollout
"""

import json
import math
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import nginx_server  # noqa: E402

REFERENCE = os.path.join(ROOT, "tools", "update-server")
SHARES = [0, 1, 10, 50, 100]
NEW, PREVIOUS = "2.11.0", "2.10.0"


def releases(share):
    return {"current": NEW, "package": "new.zip", "rollout": share, "package_url": "https://cdn.example.com/t/",
            "previous": {"current": PREVIOUS, "package": "previous.zip"}}


def machine_hashes(count):
    """Hashes of the forms the program sends: the adapters' addresses (12
    upper-case hexadecimal digits each), or "%x%x%x" of a thread id, a time
    and a random number where a machine has no adapter; and a few odd ones:
    short, with spaces around, a byte above 127."""
    chance = random.Random(2026)
    odd = ["abc", "abcd", "abcde", "abcdef0", " 00163E5A2B7C ", "caf\u00e9-machine", "0" * 300]
    hashes = list(odd)
    while len(hashes) < count:
        if chance.random() < 0.8:
            hashes.append("".join("%012X" % chance.getrandbits(48) for _ in range(chance.choice([1, 1, 2, 3]))))
        else:
            hashes.append("%x%x%x" % (chance.randrange(0x100, 0x10000), chance.randrange(0x60000000, 0x70000000),
                                      chance.randrange(0x8000)))
    return hashes


# The installed version each machine asks with, in turns. Inside the
# rollout the new release answers, outside the previous one; a machine that
# already has the new release is up to date either way (a halted release
# stays where it is).
ASKED = [
    # old version, answer inside, answer outside
    ("", "new.zip", "previous.zip"),            # an installation
    ("2.9.3", "new.zip", "previous.zip"),
    (PREVIOUS, "new.zip", ""),
    ("", "new.zip", "previous.zip"),
    ("2.9.3", "new.zip", "previous.zip"),
    (PREVIOUS, "new.zip", ""),
    ("", "new.zip", "previous.zip"),
    ("2.9.3", "new.zip", "previous.zip"),
    (PREVIOUS, "new.zip", ""),
    (NEW, "", ""),
]
NO_HEADER = [None, ""]  # a question without the header, and one with an empty header


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def question(old, hash_value):
    lines = ["GET /update.php?name=tolvek%s HTTP/1.1" % ("&old=" + old if old else ""), "Host: 127.0.0.1"]
    if hash_value is not None:
        lines.append("X-tolvek-hash: " + hash_value)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def read_answer(stream):
    """The body of one answer of status 200 with a Content-Length."""
    status = stream.readline()
    length = None
    while True:
        line = stream.readline()
        if line in (b"\r\n", b""):
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    if not status.startswith(b"HTTP/1.1 200 ") or length is None:
        raise AssertionError("not an answer: %r" % status)
    return stream.read(length)


def ask(port, questions, batch=500):
    """The answers to the questions, sent one after another without waiting
    (nginx keeps a connection for 1000 requests)."""
    answers = []
    for at in range(0, len(questions), batch):
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            sender = threading.Thread(target=connection.sendall, args=(b"".join(questions[at:at + batch]),))
            sender.start()
            with connection.makefile("rb") as stream:
                answers += [read_answer(stream) for _ in questions[at:at + batch]]
            sender.join()
    return answers


def offered_file(body):
    """The package file the answer offers, "" for none; an offer must name
    the package's sha256 and size, nothing must not."""
    lines = body.decode("latin-1").split("\r\n")
    bound = len(lines) == 5 and lines[2].startswith("sha256=") and lines[3].startswith("size=")
    if len(lines) not in (3, 5) or (len(lines) == 5 and not bound) or lines[0] != "status=1" or \
            not lines[1].startswith("url=") or lines[-1] or (lines[1] == "url=") == bound:
        raise AssertionError("not an answer of status and url, and sha256 and size with a url: %r" % body)
    return lines[1][len("url="):].rsplit("/", 1)[-1]


def logged_buckets(path, count, limit=60):
    """hash -> bucket of the first count update questions in a JSON request
    log, waiting for them to be written."""
    end = time.monotonic() + limit
    while True:
        with open(path, "rb") as f:
            entries = [json.loads(line.decode("latin-1")) for line in f if b"update.php" in line]
        if len(entries) >= count or time.monotonic() > end:
            return {entry["hash"]: entry["bucket"] for entry in entries[:count] if entry["hash"]}
        time.sleep(0.2)


@unittest.skipUnless(nginx_server.NGINX, "nginx is not installed: scripts/setup installs Debian's nginx")
class RolloutByMachine(unittest.TestCase):
    def setUp(self):
        folder = tempfile.mkdtemp(prefix="rollout-")
        self.addCleanup(shutil.rmtree, folder)
        root = os.path.join(folder, "packages")
        os.makedirs(root)
        write(os.path.join(root, "new.zip"), b"PK new")
        write(os.path.join(root, "previous.zip"), b"PK previous")
        self.releases = os.path.join(folder, "releases.json")
        write(self.releases, json.dumps(releases(SHARES[0])).encode())
        self.nginx = nginx_server.NginxServer(self.releases, root, os.path.join(folder, "nginx"))
        self.nginx.start()
        self.addCleanup(self.nginx.stop)
        self.reference_log = os.path.join(folder, "reference.log")
        reference = subprocess.Popen([sys.executable, REFERENCE, "--releases", self.releases, "--root", root,
                                      "--port", "0", "--log", self.reference_log],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.addCleanup(reference.wait)
        self.addCleanup(reference.stdout.close)
        self.addCleanup(reference.terminate)
        first = reference.stdout.readline().decode()
        self.assertTrue(first.startswith("listening on "), "the reference server did not start")
        self.reference_port = int(first.strip().rsplit(":", 1)[1])

    def answers(self, machines):
        """(reference server's answers, nginx's answers), asked side by side."""
        questions = [question(ASKED[n % len(ASKED)][0], hash_value) for n, hash_value in enumerate(machines)]
        reference = []
        other = threading.Thread(target=lambda: reference.extend(ask(self.reference_port, questions)))
        other.start()
        try:
            nginx = ask(self.nginx.port, questions)
        finally:
            other.join()
        self.assertEqual(len(machines), len(reference), "the reference server did not answer every question")
        return reference, nginx

    def inside(self, machines, answers):
        """The machines that got the new release where the answer tells
        (those asking with an installed version that both releases answer
        alike do not), and how many told."""
        inside, told = set(), 0
        for n, body in enumerate(answers):
            old, in_answer, out_answer = ASKED[n % len(ASKED)]
            offered = offered_file(body)
            self.assertIn(offered, (in_answer, out_answer), "machine %r asking with %r" % (machines[n], old))
            if in_answer != out_answer:
                told += 1
                if offered == in_answer:
                    inside.add(n)
        return inside, told

    def test_every_machine_gets_the_same_answer_from_both_servers_at_every_share(self):
        hashes = machine_hashes(10000)
        machines = hashes + NO_HEADER
        no_header = set(range(len(hashes), len(machines)))
        inside_by_share, inside_before = {}, set()
        for share in SHARES:
            with self.subTest(share=share):
                write(self.releases, json.dumps(releases(share)).encode())
                self.nginx.reload()
                reference, nginx = self.answers(machines)
                inside, told = inside_by_share[share] = self.inside(machines, nginx)
                differing = [(machines[n], a, b) for n, (a, b) in enumerate(zip(reference, nginx)) if a != b]
                self.assertEqual([], differing[:10], "%d of %d machines differ" % (len(differing), len(machines)))
                # About the share, and every machine inside stays inside as it grows.
                expected = share / 100 * told
                spread = 4 * math.sqrt(told * share / 100 * (1 - share / 100)) + 1
                self.assertLessEqual(abs(len(inside) - expected), spread, "%d of %d inside" % (len(inside), told))
                self.assertEqual(set(), inside_before - inside)
                inside_before = inside
                self.assertEqual(no_header if share == 100 else set(), inside & no_header)

        # Both logs name the same bucket for every machine, and a share is
        # exactly the machines of the buckets below it.
        count = len(machines) * len(SHARES)
        reference_buckets = logged_buckets(self.reference_log, count)
        nginx_buckets = logged_buckets(os.path.join(self.nginx.folder, "access.log"), count)
        self.assertEqual(reference_buckets, {h: int(b) for h, b in nginx_buckets.items()})
        self.assertEqual({h.strip() for h in hashes}, set(reference_buckets))
        self.assertEqual(set(range(100)), set(reference_buckets.values()))
        for share in (1, 10, 50):
            below = {n for n, h in enumerate(hashes)
                     if ASKED[n % len(ASKED)][1] != ASKED[n % len(ASKED)][2] and reference_buckets[h.strip()] < share}
            self.assertEqual(below, inside_by_share[share][0], "share %d" % share)


if __name__ == "__main__":
    unittest.main()
