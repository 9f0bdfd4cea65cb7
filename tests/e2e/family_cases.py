# SPDX-License-Identifier: MIT
"""End-to-end cases for the path and app command families, in the real window.

Run through run.py (see tests/e2e/README.md); each family is its own CTest entry. The pages
(tests/e2e/panel/families/) make the calls and report how each settled; the expectations
live here. The sandbox gives the program a private HOME and XDG folders, which the
well-known folders must follow.
"""

import os

from bridge_cases import check_outcomes, rejects, resolves
from harness import run_case


IDENTIFIER = "com.kestor.webapp"


class StartsWith:
    """A rejection whose text starts with `prefix`."""

    def __init__(self, prefix):
        self.prefix = prefix

    def __eq__(self, outcome):
        return outcome["ok"] is False and outcome["value"].startswith(self.prefix)

    def __repr__(self):
        return f"a rejection starting {self.prefix!r}"


def path_commands(s):
    home = os.environ["HOME"]
    expected = {
        "basename": resolves("report.pdf"),
        "basename with ext": resolves("report"),
        "dirname": resolves("/srv/data"),
        "extname": resolves("gz"),
        "is_absolute yes": resolves(True),
        "is_absolute no": resolves(False),
        "join": resolves("a/c"),
        "normalize": resolves("/b/c"),
        "resolve": resolves("/srv"),
        "home": resolves(home),
        "appData": resolves(os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)),
        "appConfig with path": resolves(
            os.path.join(os.environ["XDG_CONFIG_HOME"], IDENTIFIER, "settings.json")),
        "unknown directory": StartsWith("unknown directory `Nope`"),
        "path of the wrong type": rejects(
            "invalid args `path` for command `basename`: invalid type: integer `5`, "
            "expected a borrowed string"),
        "missing path": rejects(
            "invalid args `path` for command `dirname`: command dirname missing required key path"),
    }
    s.server.panel_page = "families/path.html"
    s.main_window(s.launch())
    check_outcomes(s.server.wait_reports("path")[0], expected, "path commands")


def app_commands(s):
    expected = {
        "name": resolves("Kestor"),
        "version": resolves("1.0.0"),
        "identifier": resolves(IDENTIFIER),
        "shell version": resolves("1.0.0"),
        "bundle type": resolves(None),
        "multiple windows": resolves(True),
        "register, remove, remove again": resolves(
            [None, None, "no listener for event `ping` with handler 7"]),
        "register without a handler": rejects(
            "invalid args `handler` for command `register_listener`: "
            "command register_listener missing required key handler"),
    }
    s.server.panel_page = "families/app.html"
    s.main_window(s.launch())
    check_outcomes(s.server.wait_reports("app")[0], expected, "app commands")


CASES = {"path.commands": path_commands, "app.commands": app_commands}
