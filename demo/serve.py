#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Serves the demo panel on http://127.0.0.1:8750/panel for the demo build of kestor.

Plain http on loopback only: the demo must run on a desktop without installing a CA.
Usage: python3 demo/serve.py [--port PORT]
"""

import argparse
import http.server
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = {
    "/panel": ("index.html", "text/html; charset=utf-8"),
    "/style.css": ("style.css", "text/css; charset=utf-8"),
    "/app.js": ("app.js", "text/javascript; charset=utf-8"),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KestorDemo/1"

    def do_GET(self):
        entry = FILES.get(self.path.split("?", 1)[0])
        if entry is None:
            body, content_type, status = b"not found\n", "text/plain", 404
        else:
            with open(os.path.join(HERE, entry[0]), "rb") as f:
                body, content_type, status = f.read(), entry[1], 200
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_HEAD = do_GET

    def log_message(self, fmt, *args):
        sys.stdout.write("%s\n" % (fmt % args))
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--port", type=int, default=8750)
    port = parser.parse_args().port
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    # Stop cleanly on SIGTERM as on Ctrl+C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print(f"Demo panel at http://127.0.0.1:{port}/panel", flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
