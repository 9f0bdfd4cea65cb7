# SPDX-License-Identifier: MIT
"""A stand-in for the desktop's file manager on the session bus.

Owns org.freedesktop.FileManager1 and answers its three methods. Each call is appended to
LOG as one JSON line, {"method": ..., "uris": [...], "startup_id": ...}, before the reply
goes out, so a caller that has its answer finds the line already written. Prints "ready"
once the name is owned, and runs until it is terminated.

Usage: file_manager.py LOG
"""

import json
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def main():
    log_path = sys.argv[1]
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        uris, startup_id = parameters.unpack()
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, "uris": uris, "startup_id": startup_id}) + "\n")
        invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object(PATH, info, on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        print(f"could not own {NAME}", file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
