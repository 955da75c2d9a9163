#!/usr/bin/env python3
"""Loopback HTTP server for the network tests and the download benchmark.

Started by a test (tests/support/LoopbackServer.cpp) as
    python3 http_server.py --port-file FILE [--root FOLDER]
It listens on 127.0.0.1 at a free port, writes that port to FILE and serves
until the connection of its "/hold" request closes (the test let go of it or
ended), a "/quit" request arrives, or nothing was asked for --idle-limit
seconds. With --tls-folder it also serves every route over HTTPS, with a
self-signed certificate for 127.0.0.1 that it makes in that folder, at a
second port written to FILE.tls before FILE. A Linux program started by a Windows one under Wine is detached
from it (no parent, no inherited pipes), so the held connection is what ties
the server's life to the test's.

Routes:
  /status/<code>            that status, a short text body with its length
  /nolength?size=N          N bytes without content-length (ends by closing)
  /large?size=N             N bytes of a fixed pattern, with content-length
  /truncate?size=N&send=M   announces N bytes, sends M, then closes
  /echo...                  answers with the request target exactly as it
                            arrived in the request line (path and query)
  /files/<name>             a file of the root folder, or 404
  /update/<name>?<query>    the update check: records the request in
                            <root>/requests.log ("<path with query>\\t<value
                            of X-tolvek-hash>" per line, written before the
                            answer) and answers with the file <root>/<name>
  /account/<name>?<query>   the account creation: recorded and answered like
                            /update/<name>
  /hostile/<mode>?<query>   a misbehaving server, see HOSTILE_MODES below
  /hold                     answers 200 and then waits: the end of this
                            connection ends the server
  /quit                     answers 200 and stops the server
"""
import argparse
import http.server
import os
import random
import socketserver
import ssl
import subprocess
import threading
import time
import urllib.parse

BLOCK = 1024 * 1024


def pattern_block():
    # The same bytes the C++ side can compute: byte i of the body is i*7+3 mod 251.
    return bytes(((i * 7 + 3) % 251) for i in range(251))


PATTERN = pattern_block()


def pattern_bytes(offset, length):
    # 251 is prime, so the pattern never lines up with power-of-two chunk sizes.
    start = offset % 251
    reps = (start + length) // 251 + 1
    return (PATTERN * reps)[start:start + length]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "UpdaterTestServer/1.0"

    def log_message(self, format, *args):  # noqa: A002 - keep the tests' output clean
        pass

    def do_GET(self):
        self.server.touch()
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(parsed.query)
        parts = parsed.path.split("/")
        route = parts[1] if len(parts) > 1 else ""
        try:
            if route == "status" and len(parts) == 3 and parts[2].isdigit():
                self.send_text(int(parts[2]), "status %s\n" % parts[2])
            elif route == "nolength":
                self.send_pattern(int(query.get("size", ["0"])[0]), announce=False)
            elif route == "large":
                self.send_pattern(int(query.get("size", ["0"])[0]), announce=True)
            elif route == "truncate":
                size = int(query.get("size", ["0"])[0])
                send = int(query.get("send", ["0"])[0])
                self.send_pattern(send, announce=True, announced=size)
                self.close_connection = True
            elif route == "echo":
                self.send_text(200, self.path)
            elif route == "files" and len(parts) == 3:
                self.send_file(parts[2])
            elif route == "update" and len(parts) == 3:
                self.record(parts[2])
                self.send_file(parts[2])
            elif route == "account" and len(parts) == 3:
                self.record(parts[2])
                self.send_file(parts[2])
            elif route == "hostile" and len(parts) == 3 and parts[2] in HOSTILE_MODES:
                HOSTILE_MODES[parts[2]](self, query)
            elif route == "hold":
                self.hold()
            elif route == "quit":
                self.send_text(200, "bye\n")
                threading.Thread(target=self.server.shutdown, daemon=True).start()
            else:
                self.send_text(404, "no route\n")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def send_text(self, code, text):
        body = text.encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_pattern(self, length, announce, announced=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announce:
            self.send_header("Content-Length", str(length if announced is None else announced))
        self.end_headers()
        block = pattern_bytes(0, BLOCK + 251)
        sent = 0
        while sent < length:
            count = min(BLOCK, length - sent)
            start = sent % 251
            self.wfile.write(block[start:start + count])
            sent += count
        self.wfile.flush()

    def send_file(self, name):
        root = self.server.root
        path = os.path.join(root, urllib.parse.unquote(name)) if root else ""
        if not root or os.sep in name or not os.path.isfile(path):
            self.send_text(404, "not found\n")
            return
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", "application/zip" if name.endswith(".zip")
                             else "text/plain")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()
            self.connection.sendfile(f)

    def hold(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        self.wfile.flush()
        self.server.holding = True
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass
        os._exit(0)

    def record(self, name):
        root = self.server.root
        if not root:
            return
        line = "%s\t%s\n" % (self.path, self.headers.get("X-tolvek-hash", ""))
        with self.server.record_lock, open(os.path.join(root, "requests.log"), "a") as f:
            f.write(line)


# --- a server that misbehaves -------------------------------------------
# Each mode takes the handler and the parsed query; sizes are bounded so that
# no case can keep a test waiting for long.

def query_int(query, name, default, limit):
    return max(0, min(int(query.get(name, [str(default)])[0]), limit))


def hostile_halfway(handler, query):
    """Announces size bytes, sends half of them, then closes."""
    size = query_int(query, "size", 200000, 64 * BLOCK)
    handler.send_pattern(size // 2, announce=True, announced=size)
    handler.close_connection = True


def hostile_drip(handler, query):
    """Announces size bytes and sends send of them one per second, then
    closes (send is at most 10)."""
    size = query_int(query, "size", 100, BLOCK)
    send = query_int(query, "send", 3, 10)
    handler.send_response(200)
    handler.send_header("Content-Type", "application/zip")
    handler.send_header("Content-Length", str(size))
    handler.end_headers()
    handler.wfile.flush()
    for offset in range(send):
        time.sleep(1)
        handler.wfile.write(pattern_bytes(offset, 1))
        handler.wfile.flush()
    handler.close_connection = True


def hostile_huge_length(handler, query):
    """Announces 4 GB (or length) and sends send bytes, then closes."""
    length = int(query.get("length", [str(4 * 1024 ** 3)])[0])
    handler.send_pattern(query_int(query, "send", 1000, BLOCK), announce=True, announced=length)
    handler.close_connection = True


def hostile_garbage(handler, query):
    """A 200 answer of size random bytes (seeded), NULs and line ends
    included."""
    size = query_int(query, "size", 4096, 64 * BLOCK)
    generator = random.Random(query_int(query, "seed", 1, 2 ** 31))
    body = bytes(generator.getrandbits(8) for _ in range(size))
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def hostile_long_answer(handler, query):
    """A text answer of size bytes (megabytes) in name/value lines, none
    of them "status"."""
    size = query_int(query, "size", 4 * BLOCK, 64 * BLOCK)
    line = b"padding=" + b"x" * 70 + b"\r\n"
    body = (line * (size // len(line) + 1))[:size]
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def hostile_redirect_loop(handler, query):
    """Redirects to itself for ever (with a step number, so a client that
    remembers targets sees new ones too); with after=N and to=PATH, the
    redirect of step N goes to PATH instead."""
    step = query_int(query, "step", 0, 2 ** 31)
    code = int(query.get("code", ["302"])[0])
    after = query.get("after", [""])[0]
    handler.send_response(code)
    if after and step >= int(after):
        handler.send_header("Location", query.get("to", ["/"])[0])
    else:
        handler.send_header("Location", "/hostile/redirect_loop?" + urllib.parse.urlencode(
            dict(query, code=code, step=step + 1), doseq=True))
    handler.send_header("Content-Length", "0")
    handler.end_headers()


HOSTILE_MODES = {
    "halfway": hostile_halfway,
    "drip": hostile_drip,
    "huge_length": hostile_huge_length,
    "garbage": hostile_garbage,
    "long_answer": hostile_long_answer,
    "redirect_loop": hostile_redirect_loop,
}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, root, idle_limit):
        super().__init__(("127.0.0.1", 0), Handler)
        self.root = root
        self.idle_limit = idle_limit
        self.record_lock = threading.Lock()
        self.last_use = time.monotonic()
        self.holding = False

    def touch(self):
        self.last_use = time.monotonic()


def detach_stdio(log):
    # Whatever output handles Wine passed on may be a test runner's pipe,
    # which must not stay open longer than the test.
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(null, 1)
    if log:
        os.dup2(os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
    else:
        os.dup2(null, 2)


def watch_idle(server):
    while True:
        time.sleep(5)
        # Only a server that was never held needs this way out.
        if not server.holding and time.monotonic() - server.last_use > server.idle_limit:
            os._exit(0)


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 (name and address match, so the
    only fault a client can find is that nobody it trusts signed it)."""
    os.makedirs(folder, exist_ok=True)
    key = os.path.join(folder, "server.key")
    cert = os.path.join(folder, "server.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


def start_tls_server(root, idle_limit, folder):
    cert, key = make_certificate(folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(root, idle_limit)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                     daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--root", default="")
    parser.add_argument("--idle-limit", type=float, default=900.0)
    parser.add_argument("--log", default="", help="file for the server's error output")
    parser.add_argument("--tls-folder", default="",
                        help="also serve HTTPS, with a self-signed certificate made here")
    args = parser.parse_args()

    detach_stdio(args.log)
    server = Server(args.root, args.idle_limit)
    threading.Thread(target=watch_idle, args=(server,), daemon=True).start()
    if args.tls_folder:
        tls = start_tls_server(args.root, args.idle_limit, args.tls_folder)
        with open(args.port_file + ".tls.tmp", "w") as f:
            f.write(str(tls.server_address[1]))
        os.replace(args.port_file + ".tls.tmp", args.port_file + ".tls")
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()
    # A held connection's thread may still wait in its read.
    os._exit(0)


if __name__ == "__main__":
    main()
