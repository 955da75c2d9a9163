#!/usr/bin/env python3
"""The load figure of the update question: nginx serving the configuration
tools/emit-nginx writes, beside tools/update-server (the reference), both
from the same releases file and asked the same questions in one run.

10,000 simulated clients (LOAD_CLIENTS), each with its own invitation
reference, installed version and machine hash, asking in turns, each question
on a connection of its own as the program asks; 100 at a time
(LOAD_CONNECTIONS), for 10 seconds per server (LOAD_SECONDS). The load comes from wrk (Debian's, installed
by scripts/setup) with bench/update_question_load.lua. Prints requests per
second and the 99th-percentile latency of both and the ratio nginx ÷
reference (requests per second). Exits non-zero when it could not measure
or a server gave a wrong answer.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
import nginx_server  # noqa: E402

CLIENTS = int(os.environ.get("LOAD_CLIENTS", "10000"))
CONNECTIONS = int(os.environ.get("LOAD_CONNECTIONS", "100"))
THREADS = 2
SECONDS = int(os.environ.get("LOAD_SECONDS", "10"))


def releases():
    references = {"REF%016d" % n: "partner.zip" for n in range(0, 997, 20)}
    references["REF%016d" % 1] = None
    return {"current": "2.10.0", "package": "main.zip", "references": references}


def load(base):
    """(requests per second, p99 milliseconds) of the clients against base."""
    command = ["wrk", "-t%d" % THREADS, "-c%d" % CONNECTIONS, "-d%ds" % SECONDS, "--timeout", "10s",
               "-s", os.path.join(HERE, "update_question_load.lua"), base, "--", str(THREADS)]
    done = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, LOAD_CLIENTS=str(CLIENTS)))
    found = re.search(r"RESULT requests=(\d+) seconds=([\d.]+) p99_ms=([\d.]+) wrong=(\d+) errors=(\d+)", done.stdout)
    if done.returncode != 0 or not found:
        raise RuntimeError("wrk did not measure %s: %s %s" % (base, done.stdout, done.stderr))
    requests, seconds, p99, wrong, errors = found.groups()
    if int(wrong) or int(errors):
        raise RuntimeError("%s: %s wrong answers, %s failed requests of %s" % (base, wrong, errors, requests))
    if int(requests) < CONNECTIONS:
        raise RuntimeError("%s: only %s answers in %d s" % (base, requests, SECONDS))
    return int(requests) / float(seconds), float(p99)


def main():
    if not shutil.which("wrk") or not nginx_server.NGINX:
        print("update_question_load: wrk and nginx are needed (scripts/setup installs them)", file=sys.stderr)
        return 1
    folder = tempfile.mkdtemp(prefix="update-question-load-")
    reference = server = None
    try:
        packages = os.path.join(folder, "packages")
        os.makedirs(packages)
        for name in ("main.zip", "partner.zip"):
            with open(os.path.join(packages, name), "wb") as f:
                f.write(b"PK" + name.encode())
        releases_file = os.path.join(folder, "releases.json")
        with open(releases_file, "w") as f:
            json.dump(releases(), f)
        server = nginx_server.NginxServer(releases_file, packages, os.path.join(folder, "nginx"), workers="auto")
        server.start()
        reference = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "update-server"), "--releases",
                                      releases_file, "--root", packages, "--port", "0", "--log",
                                      os.path.join(folder, "reference.log")],
                                     stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        first = reference.stdout.readline().decode()
        if not first.startswith("listening on "):
            raise RuntimeError("the reference server did not start")
        reference_base = "http://127.0.0.1:%s" % first.strip().rsplit(":", 1)[1]

        print("update question, %d clients in turns, one connection per question, %d at a time, %d s each "
              "(wrk, %d threads):" % (CLIENTS, CONNECTIONS, SECONDS, THREADS))
        ours_rate, ours_p99 = load(server.base)
        print("  nginx, emitted configuration: %10.0f requests/s  p99 %8.2f ms" % (ours_rate, ours_p99))
        ref_rate, ref_p99 = load(reference_base)
        print("  reference update-server:      %10.0f requests/s  p99 %8.2f ms" % (ref_rate, ref_p99))
        print("  ratio nginx / reference (requests/s): %.1f" % (ours_rate / ref_rate))
        return 0
    except (RuntimeError, nginx_server.NginxError) as error:
        print("update_question_load: %s" % error, file=sys.stderr)
        return 1
    finally:
        if reference:
            reference.terminate()
            reference.wait()
            reference.stdout.close()
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
