#!/usr/bin/env python3
"""Debian's nginx with the configuration tools/emit-nginx writes, for the
tests and the load figure: a plain foreground process whose pid file, logs
and temporary files lie in a folder of the caller's, stopped with this
helper.

As a library (the Python tests, the benchmark):
    server = NginxServer(releases, packages_folder, folder); server.start()
    ... server.base ...; server.stop()
As a program (started by a Windows test under Wine, tests/support/NginxServer.cpp):
    python3 nginx_server.py --releases R --root P --folder F --port-file FILE
It writes "<nginx port> <relay port>" to FILE once nginx answers, and stops
nginx and ends when the connection of its "/hold" request on the relay port
closes (the test let go of it or ended).

"GET /reload" on the relay port emits the configuration again from the
releases file and reloads nginx, as a publisher does (answers 200 once only
the new workers are left). The relay port passes every other connection to nginx byte for byte, except
that the answer of the first connection whose request asks for a path
starting with /cut/ is cut off after --cut-after bytes (the request reaches
nginx without the "/cut" part): a network that breaks in the middle of a
download. It records "<request line>\t<Range header>\t<nginx's status
line>" per connection in F/relay.log.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EMIT = os.path.join(ROOT, "tools", "emit-nginx")
NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class NginxError(Exception):
    pass


class NginxServer:
    def __init__(self, releases, root, folder, workers="1", emit_options=()):
        self.releases, self.root, self.folder, self.workers = releases, root, os.path.abspath(folder), workers
        self.emit_options = list(emit_options)
        self.process = None
        self.port = 0

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def emit(self):
        command = [sys.executable, EMIT, self.releases, "--root", self.root, "--listen",
                   "127.0.0.1:%d" % self.port, "--runtime", self.folder, "--workers", self.workers,
                   "--output", os.path.join(self.folder, "nginx.conf")] + self.emit_options
        if os.geteuid() == 0:
            # The master would switch its workers to nobody, who may not
            # read the build folder.
            command += ["--user", "root"]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if done.returncode != 0:
            raise NginxError(done.stderr.strip())

    def nginx(self, *extra):
        return [NGINX, "-p", self.folder + "/", "-e", os.path.join(self.folder, "error.log"),
                "-c", os.path.join(self.folder, "nginx.conf")] + list(extra)

    def start(self, limit=30):
        if not NGINX:
            raise NginxError("nginx is not installed (scripts/setup installs Debian's nginx)")
        os.makedirs(self.folder, exist_ok=True)
        for _ in range(5):  # another program may take the free port first
            self.port = free_port()
            self.emit()
            with open(os.path.join(self.folder, "nginx.out"), "ab") as out:
                self.process = subprocess.Popen(self.nginx("-g", "daemon off;"), stdin=subprocess.DEVNULL,
                                                stdout=out, stderr=out)
            end = time.monotonic() + limit
            while time.monotonic() < end and self.process.poll() is None and not answers(self.port):
                time.sleep(0.05)
            if self.process.poll() is None and answers(self.port):
                return self
            self.stop()
        raise NginxError("nginx did not start: %s" % self.errors())

    def worker_pids(self):
        path = "/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)
        try:
            with open(path) as f:
                return set(f.read().split())
        except OSError:
            return set()

    def reload(self, limit=30):
        """Emits again and has the running nginx load it, as a publisher
        does; returns once only workers of the new configuration are left,
        so that every later answer comes from it."""
        self.emit()
        old = self.worker_pids()
        subprocess.run(self.nginx("-s", "reload"), check=True, stdin=subprocess.DEVNULL, capture_output=True)
        end = time.monotonic() + limit
        while time.monotonic() < end:
            now = self.worker_pids()
            if now and not now & old:
                return
            time.sleep(0.05)
        raise NginxError("nginx did not load the new configuration: %s" % self.errors())

    def errors(self):
        texts = []
        for name in ("nginx.out", "error.log"):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    texts.append(f.read()[-2000:])
        return "\n".join(texts)

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)  # finish the answers under way, then end
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


# ---- the relay of the program's side ------------------------------------

class Relay:
    def __init__(self, server, cut_after):
        self.server = server
        self.nginx_port, self.folder, self.cut_after = server.port, server.folder, cut_after
        self.lock = threading.Lock()
        self.cut_done = False
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.holding = threading.Event()
        self.held = threading.Event()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            threading.Thread(target=self.connection, args=(client,), daemon=True).start()

    def connection(self, client):
        with client:
            head = b""
            while b"\r\n\r\n" not in head:
                piece = client.recv(65536)
                if not piece:
                    return
                head += piece
            lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
            if lines[0].startswith("GET /hold "):
                self.hold(client)
                return
            if lines[0].startswith("GET /reload "):
                self.reload(client)
                return
            cut = False
            if lines[0].startswith("GET /cut/"):
                head = head.replace(b"GET /cut/", b"GET /", 1)
                with self.lock:
                    cut, self.cut_done = not self.cut_done, True
            request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
            wanted = next((l.split(":", 1)[1].strip() for l in lines[1:] if l.lower().startswith("range:")), "")
            status = self.pass_on(client, head, self.cut_after if cut else None)
            with self.lock, open(os.path.join(self.folder, "relay.log"), "a") as log:
                log.write("%s\t%s\t%s\n" % (request_line, wanted, status))

    def pass_on(self, client, head, limit):
        """Sends the request to nginx and its answer back, up to limit bytes;
        nginx's status line."""
        with socket.create_connection(("127.0.0.1", self.nginx_port)) as upstream:
            upstream.sendall(head)
            answer = b""
            while b"\r\n\r\n" not in answer:
                piece = upstream.recv(65536)
                if not piece:
                    break
                answer += piece
            headers = answer.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
            length = next((int(l.split(":", 1)[1]) for l in headers[1:] if l.lower().startswith("content-length:")),
                          None)
            # The whole answer, also when the connection is kept alive.
            end = answer.find(b"\r\n\r\n")
            total = None if length is None or end < 0 else end + 4 + length
            sent = 0
            while True:
                if limit is not None:
                    answer = answer[:max(0, limit - sent)]
                if answer:
                    client.sendall(answer)
                    sent += len(answer)
                if (limit is not None and sent >= limit) or (total is not None and sent >= total):
                    break
                answer = upstream.recv(65536)
                if not answer:
                    break
            return headers[0]

    def reload(self, client):
        try:
            self.server.reload()
            client.sendall(b"HTTP/1.0 200 OK\r\n\r\nreloaded\n")
        except (NginxError, subprocess.CalledProcessError) as error:
            client.sendall(b"HTTP/1.0 500 Failed\r\n\r\n" + str(error).encode("utf-8", "replace"))

    def hold(self, client):
        client.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
        self.holding.set()
        try:
            while client.recv(4096):
                pass
        except OSError:
            pass
        self.held.set()


def detach_stdio():
    # Whatever output handles Wine passed on may be a test runner's pipe,
    # which must not stay open longer than the test.
    null = os.open(os.devnull, os.O_RDWR)
    for descriptor in (0, 1, 2):
        os.dup2(null, descriptor)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--releases", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cut-after", type=int, default=100000)
    args = parser.parse_args()
    detach_stdio()
    server = NginxServer(args.releases, args.root, args.folder)
    try:
        server.start()
    except NginxError as error:
        with open(args.port_file + ".error", "w") as f:
            f.write(str(error))
        os.replace(args.port_file + ".error", args.port_file)  # a text that is no port
        return 1
    try:
        relay = Relay(server, args.cut_after)
        threading.Thread(target=relay.serve, daemon=True).start()
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as f:
            f.write("%d %d" % (server.port, relay.port))
        os.replace(temporary, args.port_file)
        # Never held (the test died first): give up after a quarter hour.
        if relay.holding.wait(900):
            relay.held.wait()
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
