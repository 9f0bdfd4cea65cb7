# SPDX-License-Identifier: MIT
"""Runs the real kestor program in a real X display for the end-to-end cases.

Use inside tests/e2e/sandbox.sh, which provides the namespaces, certificates, host names,
private folders and session bus. A `Session` adds the rest of a desktop: an Xvfb display,
the test panel server and a stand-in default handler for web, mail and telephone addresses
that records what it was asked to open.
"""

import os
import signal
import struct
import subprocess
import sys
import time
import traceback
import zlib

from Xlib import X, Xatom, display as xdisplay, error as xerror, protocol

from panel_server import PageError, PanelServer

SCREEN_SIZE = (1920, 1080)
OPEN_HANDLER_ID = "kestor-e2e-open.desktop"
OPENED_SCHEMES = ("http", "https", "mailto", "tel")


class CaseFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def poll(probe, timeout, what, interval=0.05):
    """Calls probe() until it returns something true; returns that or fails the case."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise CaseFailure(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def read_png(path):
    """Decodes a non-interlaced 8-bit PNG into (width, height, [(r, g, b, a), ...])."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat, palette, alphas = 8, b"", [], b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i : i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            alphas = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or interlace or channels is None:
        raise ValueError(f"{path}: unsupported PNG (depth {depth}, colour {colour}, "
                         f"interlace {interlace})")

    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(line)
        previous = line

    pixels = []
    for line in rows:
        for x in range(width):
            v = line[x * channels : (x + 1) * channels]
            if colour == 6:
                pixels.append(tuple(v))
            elif colour == 2:
                pixels.append((v[0], v[1], v[2], 255))
            elif colour == 3:
                a = alphas[v[0]] if v[0] < len(alphas) else 255
                pixels.append(palette[v[0]] + (a,))
            elif colour == 4:
                pixels.append((v[0], v[0], v[0], v[1]))
            else:
                pixels.append((v[0], v[0], v[0], 255))
    return width, height, pixels


class Xvfb:
    """A private X server sized like a common monitor.

    It listens only on the abstract socket, which belongs to the sandbox's network
    namespace, and takes no lock file, so nothing is written outside the sandbox."""

    def __init__(self, log_path, size=SCREEN_SIZE):
        # A server that ends before it accepts clients (seen now and then when many cases
        # start at once) is started again, twice at most; its log says why.
        for attempt in range(3):
            read_end, write_end = os.pipe()
            with open(log_path, "ab") as log:
                self.proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-nolock", "-nolisten", "tcp",
                     "-nolisten", "unix", "-screen", "0", "%dx%dx24" % size],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                )
            os.close(write_end)
            with os.fdopen(read_end) as ready:
                number = ready.readline().strip()  # written once the server accepts clients
            if number:
                break
            self.proc.kill()
            self.proc.wait()
        else:
            with open(log_path, errors="replace") as log:
                raise RuntimeError(f"Xvfb did not start, three times:\n{log.read()[-2000:]}")
        self.name = ":" + number

    def stop(self):
        stop_process(self.proc)


def stop_process(proc, grace=5):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Window:
    """One top-level X window."""

    def __init__(self, screen, xwin):
        self.screen = screen
        self.xwin = xwin
        self.id = xwin.id

    def __repr__(self):
        try:
            return f"<window 0x{self.id:x} {self.title()!r}>"
        except xerror.XError:
            return f"<window 0x{self.id:x}, gone>"

    def _property(self, name, kind):
        prop = self.xwin.get_full_property(self.screen.atom(name), kind)
        return None if prop is None else prop.value

    def title(self):
        value = self._property("_NET_WM_NAME", self.screen.atom("UTF8_STRING"))
        if value is None:
            value = self._property("WM_NAME", Xatom.STRING) or b""
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else value

    def pid(self):
        value = self._property("_NET_WM_PID", Xatom.CARDINAL)
        return int(value[0]) if value is not None and len(value) else None

    def atoms(self, name):
        return [self.screen.d.get_atom_name(a) for a in self._property(name, Xatom.ATOM) or []]

    def geometry(self):
        """(x, y, width, height) of the window's content on the root window."""
        g = self.xwin.get_geometry()
        origin = self.xwin.translate_coords(self.screen.root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def normal_hints(self):
        return self.xwin.get_wm_normal_hints()

    def motif_hints(self):
        return self._property("_MOTIF_WM_HINTS", self.screen.atom("_MOTIF_WM_HINTS"))

    def icons(self):
        """The _NET_WM_ICON images as {(width, height): [0xAARRGGBB, ...]}."""
        data = list(self._property("_NET_WM_ICON", Xatom.CARDINAL) or [])
        images = {}
        while len(data) >= 2:
            w, h = data[0], data[1]
            images[(w, h)] = [p & 0xFFFFFFFF for p in data[2 : 2 + w * h]]
            data = data[2 + w * h :]
        return images

    def has_focus(self):
        """Whether the keyboard focus is on this window or inside it."""
        focus = self.screen.d.get_input_focus().focus
        while isinstance(focus, type(self.xwin)) and focus.id != self.screen.root.id:
            if focus.id == self.id:
                return True
            focus = focus.query_tree().parent
        return False

    def request_close(self):
        """Asks the window to close the way a window manager's close button does."""
        protocols = self.atoms("WM_PROTOCOLS")
        check("WM_DELETE_WINDOW" in protocols,
              f"{self} does not take WM_DELETE_WINDOW: {protocols}")
        event = protocol.event.ClientMessage(
            window=self.xwin,
            client_type=self.screen.atom("WM_PROTOCOLS"),
            data=(32, [self.screen.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]),
        )
        self.xwin.send_event(event, event_mask=X.NoEventMask)
        self.screen.d.flush()


class Screen:
    """A client connection for looking at the display's windows."""

    def __init__(self, name):
        self.name = name
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root
        self._atoms = {}

    def close(self):
        self.d.close()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.d.intern_atom(name)
        return self._atoms[name]

    def windows(self, pid=None, title=None):
        """The mapped top-level windows, optionally of one process or with one title."""
        found = []
        for xwin in self.root.query_tree().children:
            try:
                if xwin.get_attributes().map_state != X.IsViewable:
                    continue
                w = Window(self, xwin)
                if pid is not None and w.pid() != pid:
                    continue
                if title is not None and w.title() != title:
                    continue
                found.append(w)
            except xerror.BadWindow:
                continue  # gone while we looked
        return found

    def wait_window(self, timeout=60, **match):
        return poll(lambda: self.windows(**match), timeout, f"a window matching {match}")[0]

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], check=True)


def accessible_nodes(pid, own_widgets_only=False):
    """The accessibility tree of the process's application, flattened in document order.

    Each node is a dict with role, name, text, links, extents and showing (whether it is
    on screen now: mapped, with every parent mapped). Links are (address,
    extents) pairs; extents are (x, y, width, height) on the screen. Empty while the
    process has not registered with the accessibility bus. With own_widgets_only, the parts
    that other processes provide are left out: the web content, whose process may be the
    one that hangs."""
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib

    def walk(obj, out):
        # A node can vanish while it is read (a dialog closing, a killed web process):
        # what was read of the tree so far stands.
        try:
            if own_widgets_only and obj.get_process_id() != pid:
                return out
            interfaces = obj.get_interfaces()
            node = {"role": obj.get_role_name(), "name": obj.get_name(), "text": None,
                    "links": [], "extents": None,
                    "showing": obj.get_state_set().contains(Atspi.StateType.SHOWING)}
            if "Text" in interfaces:
                node["text"] = Atspi.Text.get_text(obj, 0, Atspi.Text.get_character_count(obj))
            if "Hypertext" in interfaces:
                for i in range(Atspi.Hypertext.get_n_links(obj)):
                    link = Atspi.Hypertext.get_link(obj, i)
                    r = Atspi.Text.get_range_extents(
                        obj, link.get_start_index(), link.get_end_index(), Atspi.CoordType.SCREEN
                    )
                    node["links"].append((link.get_uri(0), (r.x, r.y, r.width, r.height)))
            if "Component" in interfaces:
                r = Atspi.Component.get_extents(obj, Atspi.CoordType.SCREEN)
                node["extents"] = (r.x, r.y, r.width, r.height)
            out.append(node)
            for i in range(obj.get_child_count()):
                child = obj.get_child_at_index(i)
                if child is not None:
                    walk(child, out)
        except GLib.Error:
            pass
        return out

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return walk(app, [])
    return []


class Kestor:
    """One run of the program, with standard error kept in a file."""

    def __init__(self, path, args, env, stderr_path):
        self.stderr_path = stderr_path
        with open(stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                [path, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=err,
            )
        self.pid = self.proc.pid
        self.started = time.monotonic()

    def age(self):
        """Seconds since the program was started."""
        return time.monotonic() - self.started

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=30):
        """Waits for the process to end; returns its exit status."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            message = f"kestor (pid {self.pid}) still running after {timeout:g} s"
            raise CaseFailure(message) from None

    def cpu_ticks(self):
        """utime + stime of the process itself, in clock ticks."""
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # fields 14 and 15 of proc(5)


class Session:
    """Xvfb, the test panel and a stand-in default handler; stops every program it started."""

    def __init__(self, kestor_path):
        self.kestor_path = kestor_path
        self.work = os.environ.get("KESTOR_E2E_WORK")
        if not self.work:
            raise RuntimeError("the end-to-end cases run inside tests/e2e/sandbox.sh")
        self.runs = []
        self.xvfb = None
        self.screen = None
        self.server = None

    def __enter__(self):
        try:
            self.xvfb = Xvfb(os.path.join(self.work, "xvfb.log"))
            # The harness's own display clients (accessibility, xdotool) use it as well.
            os.environ["DISPLAY"] = self.xvfb.name
            self.screen = Screen(self.xvfb.name)
            self.server = PanelServer(
                os.path.join(self.work, "server.crt"), os.path.join(self.work, "server.key")
            ).start()
            self._install_open_handler()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for run in self.runs:
            stop_process(run.proc)
        if self.server:
            self.server.stop()
        if self.screen:
            self.screen.close()
        if self.xvfb:
            self.xvfb.stop()

    def env(self, **extra):
        env = dict(os.environ, GDK_BACKEND="x11")
        env.update(extra)
        return env

    def launch(self, *args, **env):
        run = Kestor(
            self.kestor_path, args, self.env(**env),
            os.path.join(self.work, f"kestor-{len(self.runs)}.stderr"),
        )
        self.runs.append(run)
        return run

    def main_window(self, run, timeout=60):
        """Waits for the run's window titled "Kestor" and returns it."""
        def probe():
            check(run.running(),
                  f"kestor exited with {run.proc.returncode} before its window appeared")
            return self.screen.windows(pid=run.pid, title="Kestor")

        return poll(probe, timeout, "the main window")[0]

    def close_and_wait(self, run, window, timeout=30):
        window.request_close()
        return run.wait(timeout)

    @property
    def opened_log(self):
        return os.path.join(self.work, "opened-urls")

    def opened(self):
        """Addresses the stand-in default handler was asked to open."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def _install_open_handler(self):
        # A desktop entry made the default for web, mail and telephone addresses; it writes
        # each address it is given to a file instead of opening anything.
        script = os.path.join(self.work, "open-url.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(script, 0o755)
        data, config = os.environ["XDG_DATA_HOME"], os.environ["XDG_CONFIG_HOME"]
        os.makedirs(os.path.join(data, "applications"), exist_ok=True)
        mime_types = "".join(f"x-scheme-handler/{s};" for s in OPENED_SCHEMES)
        with open(os.path.join(data, "applications", OPEN_HANDLER_ID), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Kestor test opener\n"
                f"Exec={script} %u\nMimeType={mime_types}\nNoDisplay=true\n"
            )
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for s in OPENED_SCHEMES:
                f.write(f"x-scheme-handler/{s}={OPEN_HANDLER_ID}\n")


def case_registry(prefix=""):
    """A table of cases by name, and the decorator that fills it: `@case("name")` registers
    the case as `prefix + name`."""
    cases = {}

    def case(name):
        def register(fn):
            cases[prefix + name] = fn
            return fn

        return register

    return cases, case


class LaidOutPage:
    """The main window showing a test panel page that reports a "layout": the points of its
    elements (see the pages' layout scripts)."""

    def __init__(self, s, page):
        self.s = s
        s.server.panel_page = page
        self.run = s.launch()
        self.window = s.main_window(self.run)
        layout = s.server.wait_reports("layout")[-1]
        check(layout["ratio"] == 1, f"the page has a device pixel ratio of {layout['ratio']}")
        self.points = layout["points"]
        # Let the window settle where it is before pointing at it.
        time.sleep(0.3)

    def click(self, element, button=1, modifier=None):
        """A real click on the centre of the element with the given id."""
        x, y, _, _ = self.window.geometry()
        px, py = self.points[element]
        command = ["mousemove", "--sync", x + px, y + py]
        if modifier:
            command += ["keydown", modifier]
        command += ["click", button]
        if modifier:
            command += ["keyup", modifier]
        self.s.screen.xdotool(*command)


def run_case(kestor, name, body):
    """Runs one case in a Session of its own and reports it: PASS on standard output, or FAIL
    with the requests the test panel saw and every kestor run's standard error. Helper
    processes a case puts in `s.helpers` are stopped at the end. Returns the exit status."""
    with Session(os.path.abspath(kestor)) as s:
        s.helpers = []
        try:
            body(s)
        except (CaseFailure, PageError, TimeoutError) as e:
            print(f"FAIL {name}: {e}", file=sys.stderr)
            seen = [f"{r['method']} {r['host']}{r['path'][:200]}" for r in s.server.requests]
            print("--- requests the test panel saw ---\n" + "\n".join(seen), file=sys.stderr)
            for i, run in enumerate(s.runs):
                print(f"--- stderr of kestor run {i} (exit {run.proc.poll()}) ---\n{run.stderr()}",
                      file=sys.stderr)
            return 1
        except Exception:
            traceback.print_exc()
            return 1
        finally:
            for helper in s.helpers:
                stop_process(helper)
    print(f"PASS {name}")
    return 0
