# SPDX-License-Identifier: MIT
"""A stand-in for the desktop's notification service on the session bus.

Owns org.freedesktop.Notifications and answers its methods. Each Notify call is appended to
LOG as one JSON line, {"id": ..., "app_name": ..., "summary": ..., "body": ...,
"actions": [...]}, before the reply goes out. A line "click ID" on standard input emits
ActionInvoked(ID, "default"), as a desktop does when the user clicks the notification. Prints
"ready" once the name is owned, and runs until it is terminated.

Usage: notifications.py LOG
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""


def main():
    log_path = sys.argv[1]
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    state = {"next": 1, "connection": None}

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "kestor-e2e", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "Notify":
            app_name, replaces, _icon, summary, body, actions, _hints, _timeout = parameters.unpack()
            number = replaces or state["next"]
            state["next"] = max(state["next"], number + 1)
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"id": number, "app_name": app_name, "summary": summary,
                                      "body": body, "actions": list(actions)}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (number,)))

    def on_bus(connection, name):
        state["connection"] = connection
        connection.register_object(PATH, info, on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print(f"could not own {NAME}", file=sys.stderr, flush=True)
        loop.quit()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "click" and state["connection"]:
            state["connection"].emit_signal(None, PATH, NAME, "ActionInvoked",
                                            GLib.Variant("(us)", (int(words[1]), "default")))
            state["connection"].flush_sync(None)
        return True

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
