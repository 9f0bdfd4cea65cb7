# SPDX-License-Identifier: MIT
"""End-to-end cases for the command bridge and the permission table, in the real window.

Run through run.py (see tests/e2e/README.md); each case is its own CTest entry.

The main window only ever loads the panel address, so each case picks the page that /panel
serves (tests/e2e/panel/bridge/). The pages make the calls and report how each settled:
{ok: true, value} when it resolved, {ok: false, value} when it rejected with a string,
{ok: null, value} when it never settled. The expectations live here.
"""

import json
import os
import urllib.parse

from harness import case_registry, check, poll
from panel_server import OTHER_HOST, PANEL_HOST, PanelServer

# Where a second test panel serves the same files, as another origin on the panel's host.
OTHER_PORT = 8443
SUFFIX = "! You've been greeted from C++!"
CASES, case = case_registry("bridge.")


def greeting(name):
    return f"Hello, {name}{SUFFIX}"


def resolves(value):
    return {"ok": True, "value": value}


def rejects(text):
    return {"ok": False, "value": text}


def invalid_name(detail):
    return rejects(f"invalid args `name` for command `greet`: {detail}")


def wrong_type(description):
    return invalid_name(f"invalid type: {description}, expected a borrowed string")


def denied(command):
    return rejects(f"Command {command} not allowed by ACL")


class Answered:
    """Any settled outcome that is not the permission table's refusal of `command`."""

    def __init__(self, command):
        self.command = command

    def __eq__(self, outcome):
        return outcome["ok"] is not None and outcome != denied(self.command)

    def __repr__(self):
        return f"any answer but {denied(self.command)['value']!r}"


MISSING_NAME = invalid_name("command greet missing required key name")
BYTES_PAYLOAD = invalid_name("command greet expected a value for key name but the IPC call used a bytes payload")

# Keyed like greetRows in panel/bridge/greet_table.js.
GREET_TABLE = {
    "empty name": resolves(greeting("")),
    "quotes, backslashes, controls": resolves(greeting('say "hi" \\ to C:\\tmp\n\r\n\tand a \0 nul')),
    "non-ASCII": resolves(greeting("Zoë, é, 😀, 日本語, \u2028")),
    "lone surrogates in the name": resolves(greeting("a\ufffdb\ufffdc\ufffd")),
    "lone surrogate in another member": resolves(greeting("ok")),
    "long name": resolves(SUFFIX),
    "extra members": resolves(greeting("Ada")),
    "Name with a capital": MISSING_NAME,
    "no argument object": MISSING_NAME,
    "name null": wrong_type("null"),
    "name 5": wrong_type("integer `5`"),
    "name -5": wrong_type("integer `-5`"),
    "name 1.5": wrong_type("floating point `1.5`"),
    "name true": wrong_type("boolean `true`"),
    "name [1]": wrong_type("sequence"),
    "name {a:1}": wrong_type("map"),
    "args Uint8Array": BYTES_PAYLOAD,
    "args ArrayBuffer": BYTES_PAYLOAD,
    "args array": BYTES_PAYLOAD,
    "command Greet": rejects("Command Greet not found"),
    'command "greet "': rejects("Command greet  not found"),
    "args Map": resolves(greeting("map")),
    "args with the conversion method": resolves(greeting("conv")),
    "two at once": resolves([greeting("first"), greeting("second")]),
}


def check_outcomes(outcomes, expected, where):
    """Compares every reported row with its expectation; one failure lists them all."""
    check(set(outcomes) == set(expected),
          f"{where}: the page ran rows {sorted(outcomes)}, expected {sorted(expected)}")
    wrong = [f"  {label}: got {outcomes[label]!r}, expected {expected[label]!r}"
             for label in expected if not expected[label] == outcomes[label]]
    check(not wrong, f"{where}: {len(wrong)} row(s) differ:\n" + "\n".join(wrong))


def show(s, page, timeout=60):
    """Starts kestor with /panel serving `page`; returns the run once its window is up."""
    s.server.panel_page = page
    run = s.launch()
    s.main_window(run, timeout)
    return run


def dropped_lines(run):
    return [line for line in run.stderr().splitlines() if "dropped" in line]


@case("greet_table")
def greet_table(s):
    show(s, "bridge/greet.html")
    check_outcomes(s.server.wait_reports("greet")[0], GREET_TABLE, "greet table")


@case("queue_before_ready")
def queue_before_ready(s):
    # WebKitGTK may expose the channel already at document start, in which case these calls
    # go out at once instead of waiting in the queue; either way they must settle in order.
    show(s, "bridge/queue.html")
    report = s.server.wait_reports("queue")[0]
    check(report["error"] is None, f"the calls at the top of the page failed: {report['error']}")
    check(report["order"] == [0, 1, 2, 3, 4], f"the early calls settled in the order {report['order']}")
    expected = [resolves(greeting("one")), wrong_type("integer `5`"), resolves(greeting("three")),
                rejects("Command Greet not found"), resolves(greeting("five"))]
    check(report["outcomes"] == expected, f"the early calls settled as {report['outcomes']}")


def csp_case(connect):
    def run_csp(s):
        show(s, f"bridge/csp_{connect}.html")

        def result():
            for r in s.server.requests_to(PANEL_HOST):
                path, _, query = r["path"].partition("?")
                if path == "/bridge/result":
                    return json.loads(urllib.parse.parse_qs(query)["data"][0])
            return None

        report = poll(result, 60, "the greet table's outcomes under the policy")
        # Shows the policy was in force at all.
        check(report["fetchAllowed"] == (connect == "self"),
              f"with connect-src '{connect}' the page's own fetch was "
              f"{'allowed' if report['fetchAllowed'] else 'blocked'}")
        check_outcomes(report["outcomes"], GREET_TABLE, f"greet table under connect-src '{connect}'")

    return run_csp


case("csp_connect_self")(csp_case("self"))
case("csp_connect_none")(csp_case("none"))


@case("many_in_flight")
def many_in_flight(s):
    show(s, "bridge/many.html")
    tally = s.server.wait_reports("many", timeout=180)[0]
    check(tally["settled"] == tally["count"], f"{tally['count'] - tally['settled']} call(s) never settled: {tally}")
    problems = {k: tally[k] for k in ("mismatches", "duplicates", "settledTwice", "rejected") if tally[k]}
    check(not problems, f"{problems}; first: {tally['firstProblem']}")


@case("frames")
def frames(s):
    run = show(s, "bridge/frames.html")
    cross = s.server.wait_reports("cross-frame")[0]
    check(cross["bridge"] == "undefined", f"the cross-origin frame sees window.kestor as a {cross['bridge']}")
    check(cross["topBridge"] == "blocked", f"the cross-origin frame reached window.top.kestor: {cross['topBridge']}")
    # The engine's channel exists in the shell's own script world only.
    check(cross["channel"] == "undefined", f"the cross-origin frame reaches an engine channel: {cross}")
    check("reply" not in cross, f"the frame's call was posted: {cross}")
    check(not dropped_lines(run), f"messages reached the native side:\n{run.stderr()}")

    same = s.server.wait_reports("same-frame")[0]
    check(same["bridge"] == "undefined", f"the same-origin frame has a window.kestor of its own ({same['bridge']})")
    check(same["viaTop"] == resolves(greeting("same-origin frame")),
          f"window.top.kestor from the same-origin frame: {same['viaTop']}")

    panel = s.server.wait_reports("panel")[0]
    check_outcomes(panel, {"greet": resolves(greeting("panel")),
                           "plugin:window|title": Answered("plugin:window|title")}, "the panel after the frames")


REMOTE = {
    "greet": denied("greet"),
    "Greet": denied("Greet"),
    "plugin:window|title": denied("plugin:window|title"),
    "plugin:tray|new": denied("plugin:tray|new"),
    "plugin:__PERCH_CHANNEL__|fetch": Answered("plugin:__PERCH_CHANNEL__|fetch"),
}


@case("permission_table")
def permission_table(s):
    # The panel's host on another port: the same files, another origin.
    other_port = PanelServer(os.path.join(s.work, "server.crt"), os.path.join(s.work, "server.key"),
                             address=("127.0.0.1", OTHER_PORT)).start()
    try:
        run = show(s, "bridge/acl.html")
        local = {
            "plugin:tray|new": rejects("plugin tray not found"),
            "plugin:window|close": denied("plugin:window|close"),
            "plugin:opener|open_path": denied("plugin:opener|open_path"),
            "plugin:Window|title": denied("plugin:Window|title"),
            "plugin:window|title ": denied("plugin:window|title "),
            "plugin:nosuch|x": denied("plugin:nosuch|x"),
            "plugin:webview|create_webview_window": denied("plugin:webview|create_webview_window"),
            "plugin:window|title": Answered("plugin:window|title"),
            "plugin:__PERCH_CHANNEL__|fetch": Answered("plugin:__PERCH_CHANNEL__|fetch"),
            "greet": resolves(greeting("local")),
        }
        check_outcomes(s.server.wait_reports("acl")[0], local, "the panel's origin")

        for server, where in ((s.server, f"https://{OTHER_HOST}"), (other_port, f"https://{PANEL_HOST}:{OTHER_PORT}")):
            remote = server.wait_reports("remote")[0]
            check(remote["href"].startswith(where + "/"), f"expected a page on {where}, got {remote['href']}")
            check(remote["bridge"] == "object", f"{where}: the page sees window.kestor as a {remote['bridge']}")
            check_outcomes(remote["outcomes"], REMOTE, where)

        port = s.server.wait_reports("explicit-port")[0]
        check(port["href"].startswith(f"https://{PANEL_HOST}"), f"the explicit-port page is {port['href']}")
        check_outcomes(port["outcomes"], {
            "greet": resolves(greeting("port")),
            "plugin:window|title": Answered("plugin:window|title"),
        }, f"{port['href']}, reached as https://{PANEL_HOST}:443/...")
        check(not dropped_lines(run), f"kestor dropped calls:\n{run.stderr()}")
    finally:
        other_port.stop()


@case("blob_page")
def blob_page(s):
    # A blob: page has the origin of the page that made it, so the panel's gets the panel's
    # commands.
    run = show(s, "bridge/blob.html")
    report = s.server.wait_reports("blob")[0]
    check(report["href"].startswith(f"blob:https://{PANEL_HOST}/"),
          f"expected a blob: page made by the panel, got {report['href']}")
    check_outcomes(report["outcomes"], {"greet": resolves(greeting("blob"))}, report["href"])
    check(not dropped_lines(run), f"kestor dropped calls:\n{run.stderr()}")


class Settles:
    """Any outcome but silence."""

    def __eq__(self, outcome):
        return outcome["ok"] is not None

    def __repr__(self):
        return "a reply of any kind"


@case("odd_calls_settle")
def odd_calls_settle(s):
    # Calls the bridge accepts from the page but whose parts are unusual; each must still
    # get its one reply. Keyed like panel/bridge/odd.html.
    run = show(s, "bridge/odd.html")
    check_outcomes(s.server.wait_reports("odd")[0], {
        "header nested deeply": Settles(),
        "command with a lone surrogate": Settles(),
        "name with a lone surrogate": Settles(),
        "argument nested deeply": Settles(),
    }, "unusual calls")
    check(not dropped_lines(run), f"kestor dropped calls that carried its key:\n{run.stderr()}")


# max_body_bytes in shell/bridge/dispatcher.hpp.
MAX_BODY = 1024 * 1024


def over_limit(size, at_least=False):
    return rejects(f"Command greet has a body of {'at least ' if at_least else ''}{size} bytes, "
                   f"over the limit of {MAX_BODY} bytes")


@case("large_bodies")
def large_bodies(s):
    run = show(s, "bridge/large.html")
    report = s.server.wait_reports("large", timeout=120)[0]
    check(report["limit"] == MAX_BODY, f"the first call's outcome names no limit of {MAX_BODY}: {report}")
    check_outcomes(report, {
        "limit": MAX_BODY,
        # The page side refuses what is over the limit in characters already.
        "a hundred megabytes": over_limit(100 * 1024 * 1024 + 11, at_least=True),
        "over in bytes only": over_limit(MAX_BODY + 2 + 11),
        "bytes over the limit": over_limit(MAX_BODY + 1),
        "at the limit": resolves(MAX_BODY - 11 + len(greeting(""))),
        "the next call": resolves(greeting("after")),
    }, "large bodies")
    check(run.running(), f"kestor ended with {run.proc.returncode}")


@case("frame_flood")
def frame_flood(s):
    # A frame of another site has no channel to post to; what it floods instead (the panel's
    # window, with forged calls) never reaches the native side, and the panel keeps working.
    run = show(s, "bridge/flood.html")
    report = s.server.wait_reports("flood", timeout=180)[0]
    check(report["channel"] == "undefined", f"the frame reaches an engine channel: {report['channel']}")
    check(report["posted"] == 100003, f"the frame posted {report['posted']} messages")
    check(report["after"] == resolves(greeting("after")), f"the panel's call after the flood: {report['after']}")
    check(not dropped_lines(run), f"messages reached the native side:\n{run.stderr()}")
    check(run.running(), f"kestor ended with {run.proc.returncode}")


@case("hostile_page")
def hostile_page(s):
    # The panel, then a page of another site in the same window, each with every built-in of
    # its world replaced by a spy before the bridge is used; a frame of another site tries the
    # channel from inside the panel. No spy may see a call's envelope, nothing but the bridge
    # may reach the native side, and the calls still settle as they would on a quiet page.
    run = show(s, "bridge/hostile.html")
    panel = s.server.wait_reports("hostile", timeout=120)[0]
    check(panel["spies"]["hits"] > 1000, f"the spies saw too little to count: {panel['spies']['hits']} calls")
    check(not panel["spies"]["leaks"], f"the panel's spies saw envelopes: {panel['spies']['leaks']}")
    BYTES = invalid_name("command greet expected a value for key name but the IPC call used a bytes payload")
    check_outcomes(panel["outcomes"], {
        "greet": resolves(greeting("panel")),
        "greet with headers": resolves(greeting("panel")),
        "greet with Headers": resolves(greeting("panel")),
        "greet from a Map": resolves(greeting("panel")),
        "greet through its own conversion": resolves(greeting("panel")),
        "bytes": BYTES,
        "bytes of a buffer": BYTES,
        "bytes of a view": BYTES,
        "an array": BYTES,
        "nested bytes": resolves(greeting("panel")),
        "not found": rejects("Command nosuch not found"),
        "an event": resolves("unlistened"),
    }, "the panel with every built-in spied on")
    check(panel["batchedRight"] == 600, f"{600 - panel['batchedRight']} of 600 calls of one task went wrong; first: {panel['batchedFirst']}")
    reach = panel["reach"]
    check(reach["channel"] == "undefined" and reach["webview"] == "undefined",
          f"the panel's own world reaches an engine channel: {reach}")
    check(reach["node"] == "not seen", f"the bridge named its node to the page again: {reach['node']}")
    check(reach["ready"] == "no" and reach["replies"] == 0, f"the shell's side took the page's own node: {reach}")

    frame = panel["frame"]
    check(frame["bridge"] == "undefined" and frame["topBridge"] == "blocked",
          f"the frame reached a bridge: {frame}")
    check(frame["channel"] == "undefined", f"the frame reaches an engine channel: {frame['channel']}")
    check(frame["topEvents"] == "blocked", f"the frame dispatched events on the panel's window: {frame}")

    remote = s.server.wait_reports("hostile-remote", timeout=120)[0]
    check(remote["href"].startswith(f"https://{OTHER_HOST}/"), f"expected the other site's page, got {remote['href']}")
    check(not remote["spies"]["leaks"], f"the other site's spies saw envelopes: {remote['spies']['leaks']}")
    check(remote["outcomes"]["greet"] == denied("greet"), f"the other site's greet: {remote['outcomes']['greet']}")
    unsettled = {k: v for k, v in remote["outcomes"].items() if v["ok"] is None}
    check(not unsettled, f"calls of the other site's page never settled: {unsettled}")
    check(remote["batchedSettled"] == 600, f"{600 - remote['batchedSettled']} of 600 calls never settled")
    check(remote["reach"]["channel"] == "undefined", f"the other site's page reaches the channel: {remote['reach']}")

    check(not s.opened(), f"the default handler was asked to open {s.opened()}")
    check(not dropped_lines(run), f"messages reached the native side without the bridge:\n{run.stderr()}")
