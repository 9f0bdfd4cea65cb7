# SPDX-License-Identifier: MIT
"""The test panel: an HTTPS server for panel.kestor.test and other.kestor.test.

It serves tests/e2e/panel/ as the panel's own site and tests/e2e/other/ as a second,
remote origin. It records every request exactly as it arrived, so a case can check the
path the engine asked for, and it collects the JSON results that pages POST to /report,
so a case can wait for what a page saw.

Routes on every site:
  GET  /panel   the panel page: `PanelServer.panel_page` in the site's folder, so a case
                can choose which page the main window gets; behind basic authentication
                when `PanelServer.basic_auth` is set
  GET  /login   sets a persistent cookie and returns {"token": ...}
  POST /report  body {"kind": ..., "data": ...}; answered 204
  GET  /pattern.bin, /slow.bin  bytes to download (see PATTERN_SIZE and SLOW_SIZE)
  GET  /attachment.bin          PATTERN_SIZE bytes as an attachment named attached.bin
  GET  /realm/<n>  basic authentication for the realm "Realm <n>": 401 without credentials,
                any credentials then answered with the user name they carried
  GET  /<file>  a static file from the site's folder
"""

import base64
import http.server
import json
import mimetypes
import os
import secrets
import socket
import ssl
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PANEL_HOST = "panel.kestor.test"
OTHER_HOST = "other.kestor.test"
SESSION_COOKIE = "kestor_session"


# GET /pattern.bin: PATTERN_SIZE bytes of pattern_bytes() as application/octet-stream, which
# the engine cannot show. GET /slow.bin: SLOW_SIZE bytes, of which only the first SLOW_FIRST
# come until release_slow(), or, after cut_slow(), the connection is cut short of the rest.
# GET /attachment.bin: pattern_bytes(PATTERN_SIZE) with Content-Disposition: attachment.
PATTERN_SIZE = 100_000
SLOW_SIZE = 4_000_000
SLOW_FIRST = 100_000


def pattern_bytes(size):
    return bytes((i * 7 + i // 256) % 256 for i in range(size))


class PageError(Exception):
    pass


class PanelServer:
    def __init__(self, cert, key, address=("127.0.0.1", 443)):
        self.sites = {
            PANEL_HOST: os.path.join(HERE, "panel"),
            OTHER_HOST: os.path.join(HERE, "other"),
        }
        self.panel_page = "panel.html"
        # (user, password) that /panel asks for with basic authentication, or None.
        self.basic_auth = None
        self.requests = []
        self.reports = []
        self.tokens = []
        self._changed = threading.Condition()
        self._cert, self._key, self._address = cert, key, address
        self._connections = set()
        self._httpd = None
        self._slow_release = threading.Event()
        self._slow_cut = False

    def _listen(self):
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(self._cert, self._key)
        self._httpd = http.server.ThreadingHTTPServer(self._address, _Handler)
        self._httpd.daemon_threads = True
        # The handshake happens on the handler's thread, so a stalled client cannot block
        # accepting the next one.
        self._httpd.socket = tls.wrap_socket(
            self._httpd.socket, server_side=True, do_handshake_on_connect=False
        )
        self._httpd.panel = self
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def start(self):
        self._listen()
        return self

    def stop(self):
        if self._httpd is None:
            return
        self._httpd.shutdown()
        self._httpd.server_close()
        self._httpd = None

    def go_down(self):
        """Stops listening and cuts every open connection, as a server that dies does."""
        self.stop()
        with self._changed:
            connections, self._connections = self._connections, set()
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def come_back(self):
        """Listens again on the same address; what was recorded so far stays."""
        self._listen()

    def release_slow(self):
        """Lets /slow.bin send the rest of its bytes."""
        self._slow_cut = False
        self._slow_release.set()

    def cut_slow(self):
        """Has /slow.bin close its connection instead of sending the rest, as a server that
        fails in the middle of a download."""
        self._slow_cut = True
        self._slow_release.set()

    def _record(self, list_, item):
        with self._changed:
            list_.append(item)
            self._changed.notify_all()

    def wait_for(self, predicate, timeout, what):
        """Waits until predicate() is true; returns its value or raises TimeoutError."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"timed out after {timeout:g} s waiting for {what}")
                self._changed.wait(left)

    def wait_reports(self, kind, timeout=60, count=1):
        """Waits for `count` reports of `kind`; returns their data in arrival order.

        A page's uncaught error ends the wait at once with the page's message."""

        def found():
            errors = [r for r in self.reports if r["kind"] == "error"]
            if errors and kind != "error":
                raise PageError(f"page on {errors[0]['host']} failed: {errors[0]['data']}")
            data = [r["data"] for r in self.reports if r["kind"] == kind]
            return data if len(data) >= count else None

        return self.wait_for(found, timeout, f"{count} '{kind}' report(s) from the page")

    def requests_to(self, host):
        with self._changed:
            return [r for r in self.requests if r["host"] == host]


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KestorTestPanel/1"

    def log_message(self, fmt, *args):
        pass

    @property
    def panel(self):
        return self.server.panel

    def setup(self):
        super().setup()
        with self.panel._changed:
            self.panel._connections.add(self.connection)

    def finish(self):
        try:
            super().finish()
        finally:
            with self.panel._changed:
                self.panel._connections.discard(self.connection)

    def _site(self):
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        return host, self.panel.sites.get(host)

    def _begin(self):
        host, root = self._site()
        self.panel._record(
            self.panel.requests,
            {
                "method": self.command,
                "path": self.path,
                "host": host,
                "headers": {k.lower(): v for k, v in self.headers.items()},
            },
        )
        return root

    def _send(self, status, body=b"", content_type=None, headers=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        root = self._begin()
        if root is None:
            return self._send(421, b"unknown host\n", "text/plain")
        path = self.path.split("?", 1)[0]
        if path == "/panel":
            if self.panel.basic_auth and not self._authorized():
                return self._send(401, b"sign in\n", "text/plain",
                                  [("WWW-Authenticate", 'Basic realm="Kestor test panel"')])
            return self._file(root, self.panel.panel_page)
        if path == "/login":
            token = secrets.token_hex(16)
            self.panel._record(self.panel.tokens, token)
            cookie = f"{SESSION_COOKIE}={token}; Max-Age=31536000; Path=/; Secure; SameSite=Lax"
            body = json.dumps({"token": token}).encode()
            return self._send(200, body, "application/json", [("Set-Cookie", cookie)])
        if path == "/pattern.bin":
            return self._send(200, pattern_bytes(PATTERN_SIZE), "application/octet-stream")
        if path == "/slow.bin":
            return self._slow_download()
        if path == "/attachment.bin":
            return self._send(200, pattern_bytes(PATTERN_SIZE), "application/octet-stream",
                              [("Content-Disposition", 'attachment; filename="attached.bin"')])
        if path.startswith("/realm/"):
            return self._realm(path[len("/realm/"):])
        return self._file(root, path.lstrip("/"))

    do_HEAD = do_GET

    def _slow_download(self):
        # Announces SLOW_SIZE bytes and sends the first chunk at once, the rest only after the
        # case has called `release_slow()`; a client that goes away ends it.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(SLOW_SIZE))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        body = pattern_bytes(SLOW_SIZE)
        try:
            self.wfile.write(body[:SLOW_FIRST])
            self.wfile.flush()
            self.panel._slow_release.wait(120)
            if self.panel._slow_cut:
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            self.wfile.write(body[SLOW_FIRST:])
        except OSError:
            pass

    def do_POST(self):
        root = self._begin()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        if root is None or self.path != "/report":
            return self._send(404)
        try:
            message = json.loads(body)
            kind = message["kind"]
        except (ValueError, KeyError, TypeError):
            return self._send(400, b"expected {\"kind\": ..., \"data\": ...}\n", "text/plain")
        host = self._site()[0]
        report = {"kind": kind, "data": message.get("data"), "host": host}
        self.panel._record(self.panel.reports, report)
        self._send(204)

    def _realm(self, name):
        given = self.headers.get("Authorization") or ""
        if not given.startswith("Basic "):
            return self._send(401, b"sign in\n", "text/plain",
                              [("WWW-Authenticate", f'Basic realm="Realm {name}"')])
        user = base64.b64decode(given[len("Basic "):]).decode(errors="replace").split(":")[0]
        self._send(200, user.encode(), "text/plain")

    def _authorized(self):
        user, password = self.panel.basic_auth
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        return self.headers.get("Authorization") == f"Basic {token}"

    def _file(self, root, name):
        path = os.path.realpath(os.path.join(root, name))
        if not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
            return self._send(404, b"not found\n", "text/plain")
        with open(path, "rb") as f:
            body = f.read()
        if path.endswith(".html"):
            content_type = "text/html; charset=utf-8"
        else:
            content_type = mimetypes.guess_type(path)[0] or "application/octet-stream"
        self._send(200, body, content_type)


def main():
    """Serves the test panel by hand, for poking at it inside the sandbox."""
    work = os.environ.get("KESTOR_E2E_WORK")
    if not work:
        sys.exit("run this inside tests/e2e/sandbox.sh")
    server = PanelServer(os.path.join(work, "server.crt"), os.path.join(work, "server.key")).start()
    print("serving https://panel.kestor.test/panel and https://other.kestor.test/", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.stop()


if __name__ == "__main__":
    main()
