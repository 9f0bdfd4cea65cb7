#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs Kestor and the bare WebKitGTK window on the same bench page, in the
same run, and compares them.

  harness.py startup   [options] KESTOR|- [URL]
  harness.py roundtrip [options] KESTOR|- [URL]
  harness.py bodies    [options] KESTOR [URL]

KESTOR is the kestor binary, or - to measure the bare window alone. URL is the
address the page is served at (default https://panel.kestor.test/panel); it
must be the address the kestor binary was built to load.

Everything runs in the end-to-end tests' sandbox (tests/e2e/sandbox.sh:
loopback only, a throwaway CA trusted for panel.kestor.test, a private home
and session bus) with a private Xvfb and an https server on the URL's port
serving the bench page at the URL's path.

Times come from one clock, CLOCK_MONOTONIC, read in this process: just
before the program is started, and when the server receives the page's report
from its load event. Peak RSS is VmHWM of the program's own process (the web
engine's helper processes are not counted), sampled while it runs and read a
last time just before its window is closed with WM_DELETE_WINDOW.

The process tree (the program and every process below it: the engine's web
and network processes) is read from /proc as well: its proportional set size
(Pss of smaps_rollup, summed) once the page has loaded and, in the round-trip
mode, after 20,000 calls on the program's own channel; and the processor time
(utime + stime) of the program's own process and of its web processes over
the timed calls, per 1,000 calls. The page asks for each reading with a mark
it posts and waits for, so the readings fall exactly between its phases.
"""

import argparse
import ctypes
import ctypes.util
import http.server
import json
import os
import queue
import secrets
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_URL = "https://panel.kestor.test/panel"
SANDBOX_MARK = "KESTOR_BENCH_IN_SANDBOX"


def fail(message):
    print(f"harness: {message}", file=sys.stderr)
    sys.exit(1)


# --- closing a window the way a window manager would -------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class X11:
    """The few Xlib calls needed to send WM_DELETE_WINDOW to a process's
    windows. Kept to ctypes so the harness needs no Python X bindings."""

    _CLIENT_MESSAGE = 33
    _XA_CARDINAL = 6

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
        lib.XGetWMProtocols.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_int)]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # Windows vanish while we look at them; Xlib's default handler would
        # end this process on the resulting BadWindow.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, event: 0)
        lib.XSetErrorHandler(self._ignore_errors)

        self.display = lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = lib.XDefaultRootWindow(self.display)
        self.net_wm_pid = lib.XInternAtom(self.display, b"_NET_WM_PID", 0)
        self.wm_protocols = lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.wm_delete = lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def _pid_of(self, window):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        status = self.lib.XGetWindowProperty(
            self.display, window, self.net_wm_pid, 0, 1, 0, self._XA_CARDINAL,
            ctypes.byref(actual_type), ctypes.byref(actual_format), ctypes.byref(count),
            ctypes.byref(remaining), ctypes.byref(data))
        pid = data[0] if status == 0 and count.value == 1 and actual_format.value == 32 else None
        if data:
            self.lib.XFree(data)
        return pid

    def _takes_delete(self, window):
        protocols, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_int()
        if not self.lib.XGetWMProtocols(self.display, window, ctypes.byref(protocols),
                                        ctypes.byref(count)):
            return False
        found = any(protocols[i] == self.wm_delete for i in range(count.value))
        self.lib.XFree(protocols)
        return found

    def windows_of(self, pid):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, self.root, ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children),
                                   ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        return [w for w in windows if self._pid_of(w) == pid and self._takes_delete(w)]

    def close(self, window):
        event = _XEvent()
        event.xclient.type = self._CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.wm_delete
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)


# --- the sandbox ---------------------------------------------------------------

def enter_sandbox(argv):
    """Re-runs this script inside the end-to-end tests' sandbox: private mount,
    network and PID namespaces with loopback only, a throwaway CA trusted
    through the system bundle, panel.kestor.test mapped to 127.0.0.1, and a
    private home and session bus."""
    runner = os.path.join(REPO, "tests", "e2e", "sandbox.sh")
    if not os.access(runner, os.X_OK):
        fail(f"missing sandbox runner {runner}")
    env = dict(os.environ, **{SANDBOX_MARK: "1"})
    os.execve(runner, [runner, sys.executable, os.path.abspath(__file__)] + argv, env)


class Sandbox:
    """What the bench adds inside the sandbox: a display, and the environment
    both programs run with."""

    def __init__(self, url):
        scratch = os.environ.get("KESTOR_E2E_WORK")
        if not scratch:
            fail("not inside the sandbox (KESTOR_E2E_WORK is not set)")
        try:
            socket.getaddrinfo(url.hostname, None)
        except socket.gaierror:
            fail(f"{url.hostname} does not resolve inside the sandbox")
        self.work = tempfile.mkdtemp(prefix="bench-", dir=scratch)
        self.cert = os.path.join(scratch, "server.crt") if url.scheme == "https" else None
        self.key = os.path.join(scratch, "server.key") if url.scheme == "https" else None
        self.children = []
        self.display = self._start_xvfb()
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
                    and k != SANDBOX_MARK}
        # No accessibility bus: neither program should pay for starting one
        # that nothing here listens to.
        self.env.update(DISPLAY=self.display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        # -nolock: the lock files live in the shared /tmp, the sockets in the
        # sandbox's own /tmp/.X11-unix.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolock", "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.children.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            fail("Xvfb did not start")
        return f":{number}"

    def close(self):
        for child in reversed(self.children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the page server ---------------------------------------------------------

class PageServer(http.server.ThreadingHTTPServer):
    """Serves the current bench page at the URL's path and turns the page's
    reports into timestamped events."""

    daemon_threads = True

    def __init__(self, url, cert, key):
        self.page_path = url.path or "/"
        self.page = b""
        self.isolated = False
        self.events = queue.Queue()
        # The process whose tree a mark reads, and the readings by label.
        self.program_pid = None
        self.marks = {}
        port = url.port or (443 if url.scheme == "https" else 80)
        super().__init__(("127.0.0.1", port), PageHandler)
        if cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            self.socket = context.wrap_socket(self.socket, server_side=True)

    def mark(self, body):
        try:
            mark = json.loads(body)
            label = str(mark["label"])
        except (ValueError, KeyError, TypeError):
            return False
        if self.program_pid is not None:
            self.marks[label] = tree_reading(self.program_pid)
        return True

    def serve(self, page_file, token, isolated):
        # A cross-origin isolated page gets a performance.now() with a 20 us
        # step instead of 1 ms, fine enough to time single calls.
        self.isolated = isolated
        with open(os.path.join(HERE, "pages", page_file), "rb") as f:
            self.page = f.read().replace(b"__RUN_TOKEN__", token.encode())

    def wait_for(self, kind, token, timeout, process):
        """The (monotonic time, body) of the next event of kind that carries
        token, or None when timeout passes or process ends first. Events of
        earlier runs are dropped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                when, event_kind, body = self.events.get(timeout=0.1)
            except queue.Empty:
                if process.poll() is not None:
                    return None
                continue
            if event_kind == kind and token.encode() in body:
                return when, body
        return None


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _reply(self, status, body=b"", content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if self.server.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if urllib.parse.urlsplit(self.path).path == self.server.page_path:
            self._reply(200, self.server.page, "text/html; charset=utf-8")
        else:
            self._reply(404)

    def do_POST(self):
        received = time.monotonic()
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        kind = self.path.lstrip("/")
        if kind in ("loaded", "result"):
            self.server.events.put((received, kind, body))
            self._reply(204)
        elif kind == "mark":
            # Answered only once the reading is taken: the page waits for it.
            self._reply(204 if self.server.mark(body) else 400)
        else:
            self._reply(404)


# --- running a program ---------------------------------------------------------

def vm_hwm_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def _stat_fields(pid):
    # Fields from 3 on: field 2 (the command name) may hold spaces and
    # parentheses, so splitting starts after its last ')'.
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return stat[stat.rindex(")") + 2:].split()


def process_tree(root):
    """root and all its descendants that are alive, by their parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            parent = int(_stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def cpu_ticks(pid):
    """utime + stime of a process in clock ticks, or None when it is gone."""
    try:
        fields = _stat_fields(pid)
        return int(fields[11]) + int(fields[12])
    except (OSError, ValueError, IndexError):
        return None


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_reading(root):
    """The tree's PSS and the processor time of the program's own process
    and of its web processes (the engine names them WebKitWebProcess, which
    the kernel cuts to 15 characters)."""
    tree = process_tree(root)
    web = [pid for pid in tree if command_name(pid).startswith("WebKitWebProces")]
    ticks = os.sysconf("SC_CLK_TCK")
    own = cpu_ticks(root)
    web_ticks = sum(cpu_ticks(pid) or 0 for pid in web)
    return {"pss_kib": sum(pss_kib(pid) for pid in tree),
            "own_cpu_ms": None if own is None else own * 1000 / ticks,
            "web_cpu_ms": web_ticks * 1000 / ticks,
            "web_pids": web}


class PeakSampler(threading.Thread):
    """Keeps the highest VmHWM seen while the process lives."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak_kib = 0
        self.stopped = threading.Event()
        self.start()

    def sample(self):
        value = vm_hwm_kib(self.pid)
        if value is not None:
            self.peak_kib = max(self.peak_kib, value)

    def run(self):
        while not self.stopped.wait(0.02):
            self.sample()

    def stop(self):
        self.stopped.set()
        self.join()
        return self.peak_kib


def set_child_subreaper():
    # The web engine's helper processes outlive their parent by a moment;
    # adopting them lets a run wait until the previous one has fully gone.
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def wait_for_orphans(keep, timeout=10):
    deadline = time.monotonic() + timeout
    me = str(os.getpid())
    while time.monotonic() < deadline:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] > 0:
                pass
        except ChildProcessError:
            pass
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in keep:
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            if stat[stat.rindex(")") + 2:].split()[1] == me:
                left.append(entry)
        if not left:
            return
        time.sleep(0.05)


class Program:
    def __init__(self, name, command):
        self.name = name
        self.command = command


def run_once(program, page_file, wait_kind, server, sandbox, x11, args):
    """Starts program on the bench page, waits for the page's report, closes
    the window and returns the figures of the run."""
    token = secrets.token_hex(8)
    server.serve(page_file, token, isolated=wait_kind == "result" and not args.no_isolation)
    # A file, not a pipe: the engine's helper processes inherit the program's
    # standard output and may hold a pipe open after the program has gone.
    out = tempfile.TemporaryFile("w+", dir=sandbox.work)
    started = time.monotonic()
    process = subprocess.Popen(program.command, env=sandbox.env, cwd=sandbox.work, stdout=out,
                               stderr=None if args.show_stderr else subprocess.DEVNULL, text=True)
    sampler = PeakSampler(process.pid)
    server.marks = {}
    server.program_pid = process.pid
    event = server.wait_for(wait_kind, token, args.timeout, process)
    run = {"program": program.name}
    if event is None:
        run["failure"] = f"no {wait_kind} report"
    else:
        received, body = event
        if wait_kind == "loaded":
            run["load_ms"] = (received - started) * 1000
        else:
            run["report"] = json.loads(body)
        time.sleep(args.settle)

    sampler.sample()
    if "failure" not in run:
        server.marks["closing"] = tree_reading(process.pid)
    run["marks"] = server.marks
    server.program_pid = None
    windows = x11.windows_of(process.pid)
    for window in windows:
        x11.close(window)
    try:
        process.wait(10 if windows else 0.1)
    except subprocess.TimeoutExpired:
        run.setdefault("failure", "did not exit after WM_DELETE_WINDOW"
                       if windows else "no window to close")
        process.kill()
        process.wait()
    run["vm_hwm_kib"] = sampler.stop()
    run["exit_status"] = process.returncode
    if process.returncode != 0 and "failure" not in run:
        run["failure"] = f"exit status {process.returncode}"
    out.seek(0)
    for line in out.read().splitlines():
        if line.startswith("load-finished "):
            run["self_reported_ms"] = float(line.split()[1])
    out.close()
    wait_for_orphans({c.pid for c in sandbox.children})
    return run


# --- reports -------------------------------------------------------------------

def median_of(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else None


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def fmt(value, unit, digits=1):
    return "-" if value is None else f"{value:.{digits}f} {unit}"


def report_startup(programs, runs, url, count):
    print(f"\nStart-up: {count} starts each, alternating, page {url}")
    print(f"{'program':<8} {'load median':>12} {'min..max':>18} {'VmHWM median':>14} "
          f"{'min..max':>20} {'self-reported':>14}  failures")
    summary = {}
    for program in programs:
        mine = [r for r in runs if r["program"] == program.name]
        good = [r for r in mine if "failure" not in r]
        loads = [r["load_ms"] for r in good]
        peaks = [r["vm_hwm_kib"] / 1024 for r in good]
        summary[program.name] = {
            "load_median_ms": statistics.median(loads) if loads else None,
            "vm_hwm_median_mib": statistics.median(peaks) if peaks else None,
        }
        spread = f"{min(loads):.0f}..{max(loads):.0f} ms" if loads else "-"
        peak_spread = f"{min(peaks):.1f}..{max(peaks):.1f} MiB" if peaks else "-"
        print(f"{program.name:<8} {fmt(summary[program.name]['load_median_ms'], 'ms'):>12} "
              f"{spread:>18} {fmt(summary[program.name]['vm_hwm_median_mib'], 'MiB'):>14} "
              f"{peak_spread:>20} {fmt(median_of(good, 'self_reported_ms'), 'ms', 0):>14}  "
              f"{len(mine) - len(good)}")
        for r in mine:
            if "failure" in r:
                print(f"  {program.name}: {r['failure']}")
    if "kestor" in summary:
        k, b = summary["kestor"], summary["bare"]
        print(f"kestor/bare: load {ratio(k['load_median_ms'], b['load_median_ms'])}, "
              f"VmHWM {ratio(k['vm_hwm_median_mib'], b['vm_hwm_median_mib'])}")
    report_tree_pss([p.name for p in programs], runs, [("closing", "the page loaded")])
    return summary


def tree_pss_mib(run, label):
    reading = run.get("marks", {}).get(label)
    return reading["pss_kib"] / 1024 if reading else None


def report_tree_pss(names, runs, labels):
    """One line per reading: the median PSS of each program's whole tree."""
    for label, what in labels:
        medians = {}
        for name in names:
            values = [v for v in (tree_pss_mib(r, label) for r in runs
                                  if r["program"] == name and "failure" not in r)
                      if v is not None]
            medians[name] = statistics.median(values) if values else None
        cells = ", ".join(f"{name} {fmt(value, 'MiB')}" for name, value in medians.items())
        line = f"Tree PSS, {what} (median): {cells}"
        if "kestor" in medians and "bare" in medians:
            line += f"; kestor/bare {ratio(medians['kestor'], medians['bare'])}"
        print(line)


CHANNELS = [("kestor", "kestor.invoke('greet')"), ("message", "script-message echo"),
            ("scheme", "custom-scheme fetch echo")]
METRICS = [("seq_median_ms", "median"), ("seq_p99_ms", "p99"), ("seq_mean_ms", "mean"),
           ("burst_total_ms", "burst total")]


def report_roundtrip(runs, count):
    # Per channel, the median over runs of each figure; a channel counts only
    # in runs of the program that offers it.
    figures, resolution, problems = {}, [], []
    for r in runs:
        if "failure" in r:
            problems.append(f"{r['program']}: {r['failure']}")
            continue
        report = r["report"]
        if "failure" in report:
            problems.append(f"{r['program']}: page failed: {report['failure']}")
            continue
        resolution.append(report["clock_resolution_ms"])
        for name, result in report["channels"].items():
            if result is None:
                continue
            if result["errors"]:
                problems.append(f"{r['program']} {name}: {result['errors']} failed calls, "
                                f"first: {result['first_error']}")
            figures.setdefault(name, []).append(result)
    summary = {name: {key: statistics.median(res[key] for res in results)
                      for key, _ in METRICS}
               for name, results in figures.items()}

    calls = next((res["calls"] for results in figures.values() for res in results), "?")
    print(f"\nPage-to-native round trips: {calls} calls, median over {count} runs per program; "
          f"page clock step {max(resolution, default=0):.3f} ms")
    print(f"{'channel':<26}" + "".join(f"{label:>13}" for _, label in METRICS))
    for name, label in CHANNELS:
        row = summary.get(name)
        cells = "".join(f"{fmt(row[key], 'ms', 3) if row else 'n/a':>13}" for key, _ in METRICS)
        print(f"{label:<26}{cells}")
    bare = [summary[n] for n in ("message", "scheme") if n in summary]
    if "kestor" in summary and bare:
        ratios = ", ".join(
            f"{label} {ratio(summary['kestor'][key], min(b[key] for b in bare))}"
            for key, label in METRICS)
        print(f"kestor/faster bare echo: {ratios}")
    report_roundtrip_extra(runs, figures)
    for problem in problems:
        print(f"  {problem}")
    return summary


def cpu_per_thousand(run, first="cpu-start", last="cpu-end", calls=None):
    """(own, web) processor milliseconds per 1,000 calls made between two
    marks of a run: by default the sequential and burst calls together."""
    marks = run.get("marks", {})
    start, end = marks.get(first), marks.get(last)
    own_channel = next((c for c in run["report"]["channels"].values() if c), None)
    if not start or not end or not own_channel or start["own_cpu_ms"] is None \
            or end["own_cpu_ms"] is None:
        return None
    # A web process that came or went between the marks would make the
    # difference meaningless.
    if start["web_pids"] != end["web_pids"]:
        return None
    per = 1000 / (calls or own_channel["cpu_calls"])
    return ((end["own_cpu_ms"] - start["own_cpu_ms"]) * per,
            (end["web_cpu_ms"] - start["web_cpu_ms"]) * per)


# The calls of each timed phase of the round-trip page (its CALLS).
CALLS_PER_PHASE = 2000


def report_roundtrip_extra(runs, figures):
    good = [r for r in runs if "failure" not in r and "failure" not in r["report"]]
    programs = []
    for r in good:
        if r["program"] not in programs:
            programs.append(r["program"])

    # Processor time over the sequential and burst calls of each program's
    # own channel, from /proc: the figure that holds on a busy machine.
    print("Processor time per 1,000 calls on the program's own channel (median over runs; "
          "own process + web process = total):")
    totals = {}
    for name in programs:
        values = [v for v in (cpu_per_thousand(r) for r in good if r["program"] == name) if v]
        if not values:
            print(f"  {name:<8} -")
            continue
        own = statistics.median(v[0] for v in values)
        web = statistics.median(v[1] for v in values)
        total = statistics.median(v[0] + v[1] for v in values)
        totals[name] = total
        parts = []
        for label, first, last in (("sequential", "cpu-start", "cpu-mid"),
                                   ("burst", "cpu-mid", "cpu-end")):
            split = [sum(v) for v in (cpu_per_thousand(r, first, last, CALLS_PER_PHASE)
                                      for r in good if r["program"] == name) if v]
            if split:
                parts.append(f"{label} {statistics.median(split):.1f} ms")
        print(f"  {name:<8} {own:8.1f} ms + {web:8.1f} ms = {total:8.1f} ms"
              + (f"   ({', '.join(parts)})" if parts else ""))
    if "kestor" in totals and "bare" in totals:
        print(f"kestor/bare processor time per call: {ratio(totals['kestor'], totals['bare'])}")

    # Sequential calls with 64 KiB of bytes.
    rows = {}
    for name, label in CHANNELS:
        results = [res["bytes"] for res in figures.get(name, []) if res.get("bytes")]
        if results:
            rows[name] = {key: statistics.median(res[key] for res in results)
                          for key in ("p50_ms", "p99_ms")}
            print(f"{label + ', 64 KiB bytes':<40} p50 {fmt(rows[name]['p50_ms'], 'ms', 3):>10}"
                  f"   p99 {fmt(rows[name]['p99_ms'], 'ms', 3):>10}")
    if "kestor" in rows and "message" in rows:
        print(f"kestor/bare echo, 64 KiB bytes: "
              f"p50 {ratio(rows['kestor']['p50_ms'], rows['message']['p50_ms'])}, "
              f"p99 {ratio(rows['kestor']['p99_ms'], rows['message']['p99_ms'])}")
    report_tree_pss(programs, good,
                    [("loaded", "the page loaded"), ("after-calls", "after 20,000 calls")])


def report_bodies(runs, count):
    # Per body size, the median over runs of each figure.
    rows, problems = {}, []
    for r in runs:
        report = r.get("report", {})
        if "failure" in r or "failure" in report:
            problems.append(r.get("failure") or f"page failed: {report['failure']}")
            continue
        for row in report["rows"]:
            rows.setdefault(row["bytes"], []).append(row)
    print(f"\ngreet with a large name: median over {count} runs; 'stall' is the longest wait "
          "of small calls made while the large one was in flight")
    print(f"{'body':>10} {'call':>12} {'send':>12} {'stall':>12} {'worst stall':>12}  outcome")
    summary = {}
    for size, results in sorted(rows.items()):
        figures = {key: statistics.median(res[key] for res in results)
                   for key in ("call_ms", "send_ms", "stall_ms")}
        figures["worst_stall_ms"] = max(res["worst_stall_ms"] for res in results)
        outcome = next((res["outcome"] for res in results if res["outcome"] != "ok"), "ok")
        summary[size] = dict(figures, outcome=outcome)
        print(f"{size / 1048576:>6.2f} MiB" + "".join(
            f"{fmt(figures[key], 'ms'):>13}" for key in ("call_ms", "send_ms", "stall_ms",
                                                         "worst_stall_ms")) + f"  {outcome}")
    for problem in problems:
        print(f"  {problem}")
    return summary


# --- entry ---------------------------------------------------------------------

def find_bare(kestor, explicit):
    if explicit:
        return explicit
    if os.environ.get("BARE_WEBVIEW"):
        return os.environ["BARE_WEBVIEW"]
    if kestor != "-":
        # build/<preset>/app/kestor -> build/<preset>/bench/bare_webview
        candidate = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(kestor))),
                                 "bench", "bare_webview")
        if os.access(candidate, os.X_OK):
            return candidate
    fail("cannot find bare_webview: pass --bare or set BARE_WEBVIEW")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=["startup", "roundtrip", "bodies"])
    parser.add_argument("kestor", help="kestor binary, or - for the bare window alone")
    parser.add_argument("url", nargs="?", default=DEFAULT_URL)
    parser.add_argument("--runs", type=int, help="runs per program (start-up 10, round trip 3)")
    parser.add_argument("--bare", help="bare_webview binary (default: beside the kestor build)")
    parser.add_argument("--settle", type=float, default=0.5,
                        help="seconds the window stays open after the load report")
    parser.add_argument("--timeout", type=float, default=120, help="seconds to wait for a report")
    parser.add_argument("--no-isolation", action="store_true",
                        help="serve the round-trip page without COOP/COEP headers (its "
                        "clock then steps in whole milliseconds)")
    parser.add_argument("--show-stderr", action="store_true",
                        help="pass the programs' standard error through")
    parser.add_argument("--json", help="also write the runs and summary to this file")
    args = parser.parse_args()

    url = urllib.parse.urlsplit(args.url)
    if url.scheme not in ("http", "https") or not url.hostname:
        fail(f"not an http(s) URL: {args.url}")
    if args.kestor != "-" and not os.access(args.kestor, os.X_OK):
        fail(f"not an executable: {args.kestor}")
    bare = os.path.abspath(find_bare(args.kestor, args.bare))
    if not os.access(bare, os.X_OK):
        fail(f"not an executable: {bare}")

    if os.environ.get(SANDBOX_MARK) != "1":
        # The sandbox starts in a folder of its own: pass every path absolute.
        argv = [args.mode, os.path.abspath(args.kestor) if args.kestor != "-" else "-",
                args.url, "--bare", bare, "--settle", str(args.settle),
                "--timeout", str(args.timeout)]
        argv += ["--runs", str(args.runs)] if args.runs else []
        argv += ["--json", os.path.abspath(args.json)] if args.json else []
        argv += ["--no-isolation"] if args.no_isolation else []
        argv += ["--show-stderr"] if args.show_stderr else []
        enter_sandbox(argv)

    startup = args.mode == "startup"
    bodies = args.mode == "bodies"
    if bodies and args.kestor == "-":
        fail("the bodies mode measures kestor: pass its binary")
    count = args.runs or (10 if startup else 3)
    programs = [] if bodies else [Program("bare", [bare, args.url] + ([] if startup else ["--echo"]))]
    if args.kestor != "-":
        programs.append(Program("kestor", [os.path.abspath(args.kestor)]))

    set_child_subreaper()
    sandbox = Sandbox(url)
    try:
        server = PageServer(url, sandbox.cert, sandbox.key)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        x11 = X11(sandbox.display)
        page, kind = {"startup": ("startup.html", "loaded"), "roundtrip": ("roundtrip.html", "result"),
                      "bodies": ("bodies.html", "result")}[args.mode]

        def once(program):
            return run_once(program, page, kind, server, sandbox, x11, args)

        # One start of each that is not counted: it creates the web profiles
        # and brings the libraries into the page cache.
        for program in programs:
            warm = once(program)
            if "failure" in warm:
                print(f"warm-up of {program.name}: {warm['failure']}", file=sys.stderr)
        runs = [once(program) for _ in range(count) for program in programs]
        server.shutdown()

        if startup:
            summary = report_startup(programs, runs, args.url, count)
        elif bodies:
            summary = report_bodies(runs, count)
        else:
            summary = report_roundtrip(runs, count)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"mode": args.mode, "url": args.url, "runs": runs,
                           "summary": summary}, f, indent=2)
        failed = any("failure" in r for r in runs)
    finally:
        sandbox.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    main()
