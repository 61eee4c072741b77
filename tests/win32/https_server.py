#!/usr/bin/env python3
"""Local HTTPS server for the WinHTTP tests.

start: serves on 127.0.0.1 with the given certificate in a background
process, writes its port to PORT_FILE and its pid to PORT_FILE.pid; it ends
by itself after ten minutes. stop: ends the server named by PORT_FILE.pid.
"""
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def do_GET(self):
        if self.path == "/echo" or self.path.startswith("/dir/echo"):
            seen = {name.lower(): value for name, value in self.headers.items()}
            seen["path"] = self.path
            self.send(200, json.dumps(seen).encode(), [("Content-Type", "application/json"), ("X-Test", "yes")])
        elif self.path == "/dir/relative":
            self.send(302, headers=[("Location", "echo?from=https://elsewhere.example/x")])
        elif self.path == "/dots/a/b":
            self.send(302, headers=[("Location", "../../dir/echo")])
        elif self.path == "/network-path":
            self.send(302, headers=[("Location", "//127.0.0.1:%d/dir/echo" % self.server.server_port)])
        elif self.path in ("/stall", "/trickle"):
            # Headers at once, then nothing (or a trickle of 200 bytes a second).
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            try:
                for _ in range(120):
                    time.sleep(0.25)
                    if self.path == "/trickle":
                        self.wfile.write(b"x" * 50)
                        self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif self.path == "/big":
            self.send(200, b"x" * 300000)
        elif self.path == "/nocontent":
            self.send(204)
        elif self.path == "/redirect":
            self.send(302, headers=[("Location", "/echo")])
        elif self.path == "/loop":
            self.send(302, headers=[("Location", "/loop")])
        elif self.path == "/to-http":
            self.send(302, headers=[("Location", "http://127.0.0.1:%d/echo" % self.server.server_port)])
        else:
            self.send(404, b"missing")


def start(cert, key, port_file):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    if os.fork():
        return  # the caller's process ends; the server runs on
    os.setsid()
    # ctest waits until every holder of the test's output pipes has closed them.
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    with open(port_file + ".pid", "w") as f:
        f.write(str(os.getpid()))
    with open(port_file, "w") as f:
        f.write(str(server.server_port))
    threading.Timer(600, server.shutdown).start()
    server.serve_forever()
    os._exit(0)


def stop(port_file):
    try:
        with open(port_file + ".pid") as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in (port_file, port_file + ".pid"):
        try:
            os.remove(name)
        except OSError:
            pass


if __name__ == "__main__":
    if sys.argv[1] == "start":
        start(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        stop(sys.argv[2])
