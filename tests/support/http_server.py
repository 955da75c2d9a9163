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
  /flaky/<name>?<query>     a file of the root folder from a server whose
                            connections break or stall, and that answers
                            "Range" requests; see serve_flaky
  /flakystats/<name>[?reset=1]
                            what /flaky/<name> did: "requests=R\nsent=B\n"
                            (B: body bytes sent over all its answers); with
                            reset=1 the counts start again, and with them
                            the count of requests that serve_flaky uses
  /proxy-auth?user=U&password=P
                            from now on, requests through this server as a
                            proxy need those credentials (407 without)
  http://host:port/...      (an absolute request target) this server acting
                            as a proxy: records "<target>\t<Proxy-Authorization>"
                            in <root>/proxy.log and passes the request on
  /hold                     answers 200 and then waits: the end of this
                            connection ends the server
  /quit                     answers 200 and stops the server
"""
import argparse
import base64
import http.client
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
        if self.path.startswith("http://"):
            self.act_as_proxy()
            return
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
            elif route == "flaky" and len(parts) == 3:
                self.serve_flaky(parts[2], query)
            elif route == "flakystats" and len(parts) == 3:
                with self.server.record_lock:
                    sent, requests = self.server.flaky.get(parts[2], (0, 0))
                    if query.get("reset", [""])[0] == "1":
                        self.server.flaky[parts[2]] = (0, 0)
                        self.server.flaky_index[parts[2]] = 0
                self.send_text(200, "requests=%d\nsent=%d\n" % (requests, sent))
            elif route == "proxy-auth":
                credentials = "%s:%s" % (query.get("user", [""])[0], query.get("password", [""])[0])
                self.server.proxy_auth = "Basic " + base64.b64encode(credentials.encode()).decode()
                self.send_text(200, "ok\n")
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

    def serve_flaky(self, name, query):
        """The file name of the root folder, with an ETag and a
        Last-Modified (validator=etag, weak, modified or none chooses which),
        answering "Range: bytes=N-" with 206 when "If-Range" matches
        (range=ignore answers 200 instead, range=shifted a Content-Range
        that starts elsewhere, range=status answers 416). Each answer's body
        stops after drop bytes (for the first cuts answers, default all): the
        connection closes, or with stall=1 stays open and silent. The
        downfor (default 5) requests from request downfrom on end without an
        answer. Requests are counted from the last reset of /flakystats."""
        path = os.path.join(self.server.root, name)
        if not os.path.isfile(path):
            self.send_text(404, "not found\n")
            return
        size = os.path.getsize(path)
        stamp = os.path.getmtime(path)
        etag = '"%x-%x"' % (size, int(stamp * 1000))
        modified = self.date_time_string(int(stamp))
        kind = query.get("validator", ["etag"])[0]
        validator = {"etag": etag, "weak": "W/" + etag, "modified": modified}.get(kind, "")
        with self.server.record_lock:
            sent, requests = self.server.flaky.get(name, (0, 0))
            self.server.flaky[name] = (sent, requests + 1)
            index = self.server.flaky_index.get(name, 0)
            self.server.flaky_index[name] = index + 1
        down = query_int(query, "downfrom", 1 << 30, 1 << 30)
        if down <= index < down + query_int(query, "downfor", 5, 1 << 30):
            self.close_connection = True  # gone: the connection ends unanswered
            return
        start = 0
        wanted = self.headers.get("Range", "")
        behaviour = query.get("range", ["ok"])[0]
        if wanted.startswith("bytes=") and wanted.endswith("-") and behaviour != "ignore":
            if behaviour == "status":
                self.send_text(416, "no\n")
                return
            if_range = self.headers.get("If-Range", "")
            if validator and not validator.startswith("W/") and if_range in (etag, modified):
                start = int(wanted[6:-1])
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/zip")
        if kind in ("etag", "weak"):
            self.send_header("ETag", validator)
        if kind in ("etag", "modified"):
            self.send_header("Last-Modified", modified)
        if start:
            shown = start + 1 if behaviour == "shifted" else start
            self.send_header("Content-Range", "bytes %d-%d/%d" % (shown, size - 1, size))
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        drop = query_int(query, "drop", size, 1 << 40)
        cuts = query_int(query, "cuts", 1 << 30, 1 << 30)
        limit = size - start if index >= cuts else min(drop, size - start)
        with open(path, "rb") as f:
            f.seek(start)
            left = limit
            while left > 0:
                block = f.read(min(BLOCK, left))
                if not block:
                    break
                self.wfile.write(block)
                left -= len(block)
                with self.server.record_lock:
                    sent, count = self.server.flaky[name]
                    self.server.flaky[name] = (sent + len(block), count)
        self.wfile.flush()
        if limit < size - start and query.get("stall", [""])[0] == "1":
            wait_for_close(self.connection, 900)
        self.close_connection = True

    def act_as_proxy(self):
        server = self.server
        given = self.headers.get("Proxy-Authorization", "")
        if server.root:
            with server.record_lock, open(os.path.join(server.root, "proxy.log"), "a") as f:
                f.write("%s\t%s\n" % (self.path, given))
        if server.proxy_auth and given != server.proxy_auth:
            body = b"proxy credentials needed\n"
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="tolvek test proxy"')
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        target = urllib.parse.urlsplit(self.path)
        connection = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=900)
        headers = {k: v for k, v in self.headers.items()
                   if k.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        connection.request("GET", self.path[len("%s://%s" % (target.scheme, target.netloc)):] or "/",
                           headers=headers)
        answer = connection.getresponse()
        self.send_response(answer.status)
        for key, value in answer.getheaders():
            if key.lower() not in ("connection", "transfer-encoding", "server", "date"):
                self.send_header(key, value)
        self.end_headers()
        while True:
            block = answer.read(BLOCK)
            if not block:
                break
            self.wfile.write(block)
        connection.close()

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


def wait_for_close(connection, limit):
    """Stays silent until the client closes the connection or limit seconds
    pass."""
    connection.settimeout(limit)
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


def hostile_silent(handler, query):
    """Takes the request and never answers."""
    wait_for_close(handler.connection, 900)
    handler.close_connection = True


def hostile_endless(handler, query):
    """A 200 answer without a length whose body never ends: rate bytes a
    second (default as fast as it goes), for at most 15 minutes."""
    rate = query_int(query, "rate", 0, BLOCK)
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain")
    handler.end_headers()
    handler.wfile.flush()
    end = time.monotonic() + 900
    offset = 0
    while time.monotonic() < end:
        count = rate if rate else 65536
        handler.wfile.write(pattern_bytes(offset, count))
        handler.wfile.flush()
        offset += count
        if rate:
            time.sleep(1)
    handler.close_connection = True


def hostile_slow(handler, query):
    """Announces size bytes and sends one every interval seconds, for at
    most 15 minutes."""
    size = query_int(query, "size", 1000000, 1 << 40)
    interval = float(query.get("interval", ["1"])[0])
    handler.send_response(200)
    handler.send_header("Content-Type", "text/plain")
    handler.send_header("Content-Length", str(size))
    handler.end_headers()
    handler.wfile.flush()
    end = time.monotonic() + 900
    offset = 0
    while time.monotonic() < end and offset < size:
        time.sleep(interval)
        handler.wfile.write(pattern_bytes(offset, 1))
        handler.wfile.flush()
        offset += 1
    handler.close_connection = True


HOSTILE_MODES = {
    "silent": hostile_silent,
    "endless": hostile_endless,
    "slow": hostile_slow,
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
        self.flaky = {}  # name: (body bytes sent, requests)
        self.flaky_index = {}  # name: requests since the last reset
        self.proxy_auth = ""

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
