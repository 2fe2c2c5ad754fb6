#!/usr/bin/env python3
"""A release host on the loopback interface for the update tests, over HTTPS with a test CA.

    release_host.py make-ca DIR      a CA and a certificate for 127.0.0.1/localhost signed by it
                                     (DIR/ca.pem, DIR/server.pem, DIR/server.key)
    release_host.py serve DIR [--plain] [--port-file FILE]

The served routes are read from DIR/routes.json at every request, so a test changes them while the
host runs. A route: {"status": 200, "body": "..." | "body_file": "path", "headers": {...},
"mode": "normal" | "silent" | "stall" | "trickle" | "endless" | "long", "rate": bytes a second}:
  silent   takes the connection and never answers (a black hole past the TLS handshake)
  stall    sends the headers and half the body, then nothing
  trickle  announces the body's length and sends it two bytes a second
  endless  announces no length and sends for ever, as fast as it can or at "rate"
  long     sends the whole body after announcing less of it
  redirect "location" in headers with status 30x
Every request is appended to DIR/requests.log as one JSON line: method, path, headers.
A path without a route answers 404.
"""
import json
import os
import socket
import ssl
import subprocess
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_ca(directory):
    os.makedirs(directory, exist_ok=True)
    p = lambda name: os.path.join(directory, name)
    run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Brivel test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", p("server.key"), "-out", p("server.csr"), "-subj", "/CN=localhost")
    with open(p("server.ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
        "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    directory = "."

    def log_message(self, *args):
        pass

    def route(self):
        try:
            with open(os.path.join(self.directory, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        return routes.get(self.path.split("?")[0])

    def record(self):
        line = json.dumps({"method": self.command, "path": self.path, "headers": dict(self.headers.items())})
        with open(os.path.join(self.directory, "requests.log"), "a") as f:
            f.write(line + "\n")

    def do_GET(self):
        self.record()
        route = self.route()
        if route is None:
            return self.answer(404, b"not here", {})
        mode = route.get("mode", "normal")
        if mode == "silent":
            time.sleep(3600)
            return
        body = route.get("body", "").encode()
        if "body_file" in route:
            with open(os.path.join(self.directory, route["body_file"]), "rb") as f:
                body = f.read()
        status = route.get("status", 200)
        headers = route.get("headers", {})
        if mode == "endless":
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            self.send_header("Connection", "close")
            self.end_headers()
            rate = route.get("rate")
            chunk = b"\0" * (min(65536, rate) if rate else 65536)
            try:
                while True:
                    self.wfile.write(chunk)
                    if rate:
                        time.sleep(len(chunk) / rate)
            except OSError:
                return
        if mode == "trickle":
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for at in range(0, len(body), 2):
                    self.wfile.write(body[at:at + 2])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            return
        if mode == "stall":
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        length = len(body) // 2 if mode == "long" else len(body)
        self.answer(status, body, headers, length)

    def answer(self, status, body, headers, length=None):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if status != 204:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        try:
            if status != 204:
                self.wfile.write(body)
        except OSError:
            pass


def serve(directory, plain, port_file):
    Handler.directory = directory
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # Clients that refuse the certificate or hang up early are part of the tests, not news.
    server.handle_error = lambda request, address: None
    if not plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    port = server.server_address[1]
    if port_file:
        tmp = port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, port_file)
    else:
        print(port, flush=True)
    server.serve_forever()


def black_hole():
    """A listening socket whose queue is full: further connection attempts get no answer at all."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    # The kernel takes up to backlog + 1 connections without the program; after those, SYNs are
    # dropped and the connecting side waits.
    for _ in range(8):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(s)
    return listener, fillers


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make-ca":
        make_ca(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "serve":
        args = sys.argv[3:]
        port_file = args[args.index("--port-file") + 1] if "--port-file" in args else None
        serve(sys.argv[2], "--plain" in args, port_file)
    else:
        sys.exit(__doc__)
