#!/usr/bin/env python3
"""Release server for the updater tests: HTTPS on 127.0.0.1, files from a
folder, plus a few routes that answer the way broken or odd servers do.

  /status/<code>          that status, empty body
  /redirect/<n>/<path>    n hops of 302, then /<path>
  /slow/<seconds>/<path>  waits, then serves /<path>
  /http-redirect/<path>   302 to plain http://, which clients must refuse
  /hop/<any>?loc=<ref>    302 to <ref> as given (relative references too)
  /hop/<path>             without "loc": serves /<path>
  /stall/<path>           the headers of /<path>, then nothing for a minute
  /trickle/<rate>/<path>  /<path> at <rate> bytes a second
  /chunked/<path>         /<path> in chunked encoding, without Content-Length
  anything else           the file under --root, or 404

Prints the port on the first line of stdout. Every request is appended to
--log as "path<TAB>Accept<TAB>User-Agent".
"""
import argparse
import http.server
import os
import urllib.parse
import ssl
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send_body(self, code, body=b"", ctype="application/octet-stream"):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            with open(args.log, "a") as log:
                log.write("%s\t%s\t%s\n" % (self.path, self.headers.get("Accept", ""),
                                            self.headers.get("User-Agent", "")))
            path = self.path.split("?")[0]
            parts = path.lstrip("/").split("/")
            if parts[0] == "status":
                code = int(parts[1])
                if code == 204:
                    self.send_response(204)
                    self.end_headers()
                else:
                    self.send_body(code, b"status page")
            elif parts[0] == "redirect":
                hops = int(parts[1])
                rest = "/".join(parts[2:])
                target = "/redirect/%d/%s" % (hops - 1, rest) if hops > 1 else "/" + rest
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts[0] == "http-redirect":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, "/".join(parts[1:])))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif parts[0] == "hop":
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                if "loc" in query:
                    self.send_response(302)
                    self.send_header("Location", query["loc"][0])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                else:
                    self.serve_file("/".join(parts[1:]))
            elif parts[0] == "stall":
                self.serve_file("/".join(parts[1:]), rate=0)
            elif parts[0] == "trickle":
                self.serve_file("/".join(parts[2:]), rate=float(parts[1]))
            elif parts[0] == "chunked":
                self.serve_file("/".join(parts[1:]), chunked=True)
            elif parts[0] == "slow":
                time.sleep(float(parts[1]))
                self.serve_file("/".join(parts[2:]))
            else:
                self.serve_file(path.lstrip("/"))

        def serve_file(self, rel, rate=None, chunked=False):
            path = os.path.join(args.root, rel)
            if not os.path.isfile(path):
                self.send_body(404, b"not found", "text/plain")
                return
            with open(path, "rb") as f:
                body = f.read()
            ctype = "application/json" if rel.endswith(".json") else "application/octet-stream"
            if rate is None and not chunked:
                self.send_body(200, body, ctype)
                return
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            self.close_connection = True
            try:
                if chunked:
                    step = 1 << 20
                    for at in range(0, len(body), step):
                        piece = body[at:at + step]
                        self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    self.wfile.write(b"0\r\n\r\n")
                elif rate == 0:
                    time.sleep(60)
                else:
                    # A quarter of the rate four times a second.
                    step = max(1, int(rate / 4))
                    for at in range(0, len(body), step):
                        self.wfile.write(body[at:at + step])
                        self.wfile.flush()
                        time.sleep(0.25)
            except OSError:
                pass  # the client gave up

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_port, flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
