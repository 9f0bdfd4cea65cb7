# SPDX-License-Identifier: MIT
"""End-to-end cases for the event family, in the real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

Each case picks the page that /panel serves (tests/e2e/panel/event/); the pages listen and
emit through window.kestor.event and report what reached their handlers.
"""

import os
import signal
import time

from harness import accessible_nodes, case_registry, check, poll


# How long a case waits to be sure that something did not happen.
QUIET = 1.5
# How long a listening page has to answer a close request (ClosePolicy::answer_timeout).
ANSWER_TIMEOUT = 5.0
CASES, case = case_registry("event.")


def resolves(value):
    return {"ok": True, "value": value}


def rejects(text):
    return {"ok": False, "value": text}


def invalid(key, command, detail):
    return rejects(f"invalid args `{key}` for command `{command}`: {detail}")


BAD_NAME = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."

# Keyed like the rows of panel/event/errors.html.
EVENT_ERRORS = {
    "listen without handler": invalid("handler", "listen", "command listen missing required key handler"),
    'listen handler "1"': invalid("handler", "listen", 'invalid type: string "1", expected u32'),
    "listen handler -1": invalid("handler", "listen", "invalid value: integer `-1`, expected u32"),
    "listen name with a dot": invalid("event", "listen", BAD_NAME),
    "listen target 5": invalid("target", "listen", "invalid type: integer `5`, expected a string"),
    "listen answers an id": resolves("number"),
    "emit without event": invalid("event", "emit", "command emit missing required key event"),
    "emit empty name": invalid("event", "emit", BAD_NAME),
    "emit without listeners": resolves(None),
    "emit_to without target": invalid("target", "emit_to", "command emit_to missing required key target"),
    "unlisten without eventId": invalid("eventId", "unlisten", "command unlisten missing required key eventId"),
    "unlisten unknown id": resolves(None),
    "close reply without allow": invalid(
        "payload", "emit", "the reply to a close request must be an object with a boolean `allow`"),
    "bytes payload": invalid(
        "event", "emit", "command emit expected a value for key event but the IPC call used a bytes payload"),
}


def show(s, page, timeout=60):
    """Starts kestor with /panel serving `page`; returns (run, window) once its window is up."""
    s.server.panel_page = page
    run = s.launch()
    return run, s.main_window(run, timeout)


def show_listening(s, page):
    """show(), then waits until the page says its listeners are in place."""
    run, window = show(s, page)
    s.server.wait_reports("listening")
    return run, window


def ask_to_close(s, window):
    """A close request as a window manager sends it; returns once the page has heard of it."""
    window.request_close()
    s.server.wait_reports("close-requested")


def reports(s, kind):
    return [r["data"] for r in s.server.reports if r["kind"] == kind]


@case("round_trip")
def round_trip(s):
    show(s, "event/round_trip.html")
    got = s.server.wait_reports("round-trip")[0]
    expected = {
        # Hears every emit until it unlistens.
        "any": [1, 2, 3],
        # Targeted at `other`: broadcasts and what is sent to `other`, not to `main`.
        "toOther": [1, 3, 4],
        "once": [1],
        "first": {"event": "ping", "idType": "number", "payload": {"n": 1}},
    }
    check(got == expected, f"the page's handlers saw {got}, expected {expected}")


@case("argument_errors")
def argument_errors(s):
    show(s, "event/errors.html")
    outcomes = s.server.wait_reports("event-errors")[0]
    check(set(outcomes) == set(EVENT_ERRORS), f"the page ran rows {sorted(outcomes)}")
    wrong = [f"  {label}: got {outcomes[label]!r}, expected {want!r}"
             for label, want in EVENT_ERRORS.items() if outcomes[label] != want]
    check(not wrong, f"{len(wrong)} row(s) differ:\n" + "\n".join(wrong))


@case("resized")
def resized(s):
    _, window = show_listening(s, "event/resized.html")
    s.screen.xdotool("windowsize", window.id, 1000, 700)
    want = {"event": "kestor://resized", "payload": {"width": 1000, "height": 700}}
    s.server.wait_for(lambda: want in reports(s, "resized"), 30,
                      f"{want} (the page saw {reports(s, 'resized')})")


@case("close_veto_then_allow")
def close_veto_then_allow(s):
    run, window = show_listening(s, "event/close.html")
    window.request_close()
    first = s.server.wait_reports("close-requested")[0]
    check(first == {"asked": 1, "payload": {"label": "main"}}, f"the first close request reached the page as {first}")
    time.sleep(QUIET)
    check(run.running(), f"kestor ended with {run.proc.returncode} although the page kept the window")
    check(s.screen.windows(pid=run.pid), "the window went although the page kept it")
    window.request_close()
    s.server.wait_reports("close-requested", count=2)
    status = run.wait(30)
    check(status == 0, f"after the page allowed the close kestor ended with {status}, not 0\n{run.stderr()}")


@case("close_after_unlisten")
def close_after_unlisten(s):
    run, window = show_listening(s, "event/close_unlisten.html")
    status = s.close_and_wait(run, window)
    check(status == 0, f"closing the window ended kestor with {status}, not 0\n{run.stderr()}")
    check(not reports(s, "close-requested"), "the page that stopped listening still got the close request")


@case("close_veto_outlasts_deadline")
def close_veto_outlasts_deadline(s):
    """A page that vetoes in time keeps its window past the answer deadline."""
    run, window = show_listening(s, "event/close.html")
    ask_to_close(s, window)
    time.sleep(ANSWER_TIMEOUT + 2)
    check(run.running() and s.screen.windows(pid=run.pid),
          f"the window went although the page vetoed in time\n{run.stderr()}")


@case("close_unanswered")
def close_unanswered(s):
    """A page that never answers keeps the window only until the deadline."""
    run, window = show_listening(s, "event/close_silent.html")
    ask_to_close(s, window)
    time.sleep(QUIET)
    check(run.running(), f"kestor ended with {run.proc.returncode} before the page's deadline")
    status = run.wait(30)
    check(status == 0, f"after the deadline kestor ended with {status}, not 0\n{run.stderr()}")


@case("close_repeated")
def close_repeated(s):
    """A second close request while the page has not answered closes at once."""
    run, window = show_listening(s, "event/close_silent.html")
    ask_to_close(s, window)
    window.request_close()
    # Well inside the page's answer deadline.
    poll(lambda: not s.screen.windows(pid=run.pid), ANSWER_TIMEOUT - 2,
         "the window to go on the second request")
    status = run.wait(30)
    check(status == 0, f"kestor ended with {status}, not 0\n{run.stderr()}")
    check(len(reports(s, "close-requested")) == 1,
          f"the page was asked {len(reports(s, 'close-requested'))} times, not once")


@case("close_hung_page")
def close_hung_page(s):
    """A page that spins in an endless loop after it started listening cannot keep the window."""
    run, window = show_listening(s, "event/close_spin.html")
    time.sleep(QUIET)  # the loop is running
    window.request_close()
    status = run.wait(30)
    check(status == 0, f"closing a hung page's window ended kestor with {status}, not 0\n{run.stderr()}")


def web_processes(pid):
    """The engine's web content processes below `pid`, found through /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), comm))
    found, todo = [], [pid]
    while todo:
        for child, comm in children.get(todo.pop(), []):
            todo.append(child)
            if comm.startswith("WebKitWebProces"):
                found.append(child)
    return found


def kill_web_process(s, run):
    pids = poll(lambda: web_processes(run.pid), 30, "the web content process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    return pids


def panel_loads(s):
    return sum(1 for r in s.server.requests if r["method"] == "GET" and r["path"] == "/panel")


def process_lines(run):
    return [line for line in run.stderr().splitlines() if "web content process" in line]


@case("web_process_killed")
def web_process_killed(s):
    """A killed page process is replaced by a reload; killed again soon after, a notice offers
    to reload the panel."""
    run, window = show_listening(s, "event/close_silent.html")
    check(panel_loads(s) == 1, f"the panel was requested {panel_loads(s)} times before the kill")

    killed = kill_web_process(s, run)
    s.server.wait_reports("listening", count=2)
    check(panel_loads(s) == 2, f"after the kill the panel was requested {panel_loads(s)} times, not 2")
    lines = process_lines(run)
    check(len(lines) == 1, f"standard error has {len(lines)} lines about the process, not 1:\n{run.stderr()}")
    check(not set(web_processes(run.pid)) & set(killed), "the killed process is still there")

    kill_web_process(s, run)

    def reload_button():
        for node in accessible_nodes(run.pid):
            if node["role"] == "push button" and node["name"] == "Reload" and node["extents"] \
                    and node["extents"][2] > 0:
                return node
        return None

    button = poll(reload_button, 30, "a notice with a Reload button")
    texts = [n["text"] for n in accessible_nodes(run.pid) if n["role"] == "label" and n["text"]]
    check(any("stopped working" in t for t in texts), f"the notice says {texts}")
    time.sleep(QUIET)
    check(panel_loads(s) == 2, "the panel was reloaded by itself after a second kill soon after")
    check(len(process_lines(run)) == 2, f"standard error:\n{run.stderr()}")

    x, y, width, height = button["extents"]
    s.screen.xdotool("mousemove", "--sync", x + width // 2, y + height // 2, "click", 1)
    s.server.wait_reports("listening", count=3)
    check(panel_loads(s) == 3, f"Reload requested the panel {panel_loads(s) - 2} times")
    poll(lambda: reload_button() is None, 15, "the notice to go")

    # The reloaded page answers nothing: closing still ends the program normally.
    window.request_close()
    window.request_close()
    status = run.wait(30)
    check(status == 0, f"kestor ended with {status}, not 0\n{run.stderr()}")


@case("handler_error")
def handler_error(s):
    show(s, "event/handler_error.html")
    got = s.server.wait_reports("handler-error")[0]
    check(got["after"] == 1, f"the handler after the one that threw ran {got['after']} time(s)")
    check(len(got["errors"]) == 1, f"the page's error listener saw {got['errors']}")
    error = got["errors"][0]
    # The page's own error, with its message and its place, not an anonymous "Script error.".
    check("thrown by the page handler" in error["message"], f"the page's error listener got {error}")
    check(error["sameError"], f"the error event does not carry the thrown error: {error}")
    check(error["filename"] == got["href"] and error["lineno"] > 0,
          f"the error is placed at {error['filename']}:{error['lineno']}, not in {got['href']}")
