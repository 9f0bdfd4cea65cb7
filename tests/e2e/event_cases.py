# SPDX-License-Identifier: MIT
"""End-to-end cases for the event family, in the real window.

Usage, inside tests/e2e/sandbox.sh:
    event_cases.py --kestor PATH CASE
Each case is its own CTest entry (see CMakeLists.txt).

Each case picks the page that /panel serves (tests/e2e/panel/event/); the pages listen and
emit through window.kestor.event and report what reached their handlers.
"""

import sys
import time

from harness import case_main, check


# How long a case waits to be sure that something did not happen.
QUIET = 1.5
CASES = {}


def case(name):
    def register(fn):
        CASES[name] = fn
        return fn

    return register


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
    _, window = show(s, "event/resized.html")
    s.server.wait_reports("listening")
    s.screen.xdotool("windowsize", window.id, 1000, 700)
    want = {"event": "kestor://resized", "payload": {"width": 1000, "height": 700}}
    s.server.wait_for(lambda: want in reports(s, "resized"), 30,
                      f"{want} (the page saw {reports(s, 'resized')})")


@case("close_veto_then_allow")
def close_veto_then_allow(s):
    run, window = show(s, "event/close.html")
    s.server.wait_reports("listening")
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
    run, window = show(s, "event/close_unlisten.html")
    s.server.wait_reports("listening")
    status = s.close_and_wait(run, window)
    check(status == 0, f"closing the window ended kestor with {status}, not 0\n{run.stderr()}")
    check(not reports(s, "close-requested"), "the page that stopped listening still got the close request")


def main():
    return case_main(CASES, __doc__)

if __name__ == "__main__":
    sys.exit(main())
