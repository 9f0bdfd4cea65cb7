#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the demo configuration of kestor, serves the demo panel on http://127.0.0.1:8750/panel
# and opens kestor on it. Close the window to end the demo.
#
# Without a display (no DISPLAY), it runs kestor under Xvfb instead, waits for the panel to
# load, saves a screenshot to build/demo/screenshot.png, closes the window and stops.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup-deps.sh
cmake --preset demo
cmake --build --preset demo -j2 --target kestor

kestor=$root/build/demo/app/kestor
log=$root/build/demo/demo-server.log
screenshot=$root/build/demo/screenshot.png

python3 demo/serve.py >"$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "Demo panel at" "$log" && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
echo "Demo panel served at http://127.0.0.1:8750/panel"

if [[ -n ${DISPLAY:-} ]]; then
  status=0
  "$kestor" || status=$?
  echo "kestor exited with status $status"
  exit "$status"
fi

# No display: one unattended run under Xvfb, the screen the size of the window.
export kestor log screenshot
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  "$kestor" &
  kestor_pid=$!
  # The panel has loaded once its script has been fetched; then give it time to paint.
  for _ in $(seq 600); do
    grep -q "GET /app.js" "$log" && break
    kill -0 "$kestor_pid" 2>/dev/null || { echo "kestor ended before the panel loaded" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "GET /app.js" "$log" || { echo "the panel did not load within a minute" >&2; kill "$kestor_pid"; exit 1; }
  sleep 3
  import -window root "$screenshot"
  # Close the window the way a window manager does: a WM_DELETE_WINDOW request.
  /usr/bin/python3 - "$kestor_pid" <<PY
import sys
from Xlib import X, Xatom, display, protocol
d = display.Display()
pid_atom, protocols, delete = (d.intern_atom(n) for n in ("_NET_WM_PID", "WM_PROTOCOLS", "WM_DELETE_WINDOW"))
for w in d.screen().root.query_tree().children:
    pid = w.get_full_property(pid_atom, Xatom.CARDINAL)
    if pid and pid.value[0] == int(sys.argv[1]) and w.get_attributes().map_state == X.IsViewable:
        w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols,
                     data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=X.NoEventMask)
d.flush()
PY
  for _ in $(seq 300); do
    kill -0 "$kestor_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$kestor_pid" 2>/dev/null && { echo "kestor did not close; stopping it" >&2; kill "$kestor_pid"; }
  status=0
  wait "$kestor_pid" || status=$?
  echo "kestor exited with status $status"
  exit "$status"
'
echo "Screenshot saved to $screenshot"
