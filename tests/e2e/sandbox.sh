#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command in a throwaway sandbox for the end-to-end tests:
#  - private mount, network and PID namespaces: only loopback exists, so the test panel can
#    listen on port 443 without clashing with other runs and no traffic leaves the machine,
#    and every process the run starts dies with it;
#  - a throwaway CA and a server certificate for panel.kestor.test and other.kestor.test; the
#    CA is appended to a copy of the system bundle that is bind-mounted over the original,
#    because the web engine reads that file and ignores SSL_CERT_FILE;
#  - both host names mapped to 127.0.0.1 through a bind-mounted copy of /etc/hosts;
#  - a private HOME, XDG folders and session bus.
# The display is started by the command itself (see harness.py).
#
# Usage: sandbox.sh COMMAND [ARG...]
# Inside, KESTOR_E2E_WORK names the sandbox's scratch folder, which holds ca.crt, server.crt
# and server.key. Everything lives on a tmpfs that disappears with the namespace.
set -euo pipefail

self=$(readlink -f "${BASH_SOURCE[0]}")

if [[ ${1:-} != --inside ]]; then
  (($#)) || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
  flags=(--mount --net --pid --fork --mount-proc --propagation private)
  # Without root, a user namespace gives the mount and network rights the set-up needs.
  [[ $(id -u) -eq 0 ]] || flags+=(--user --map-root-user)
  exec unshare "${flags[@]}" -- "$self" --inside "$@"
fi
shift

ip link set lo up
# getaddrinfo() with AI_ADDRCONFIG, as GLib's resolver calls it, finds no IPv4 address at all
# while the only one configured is a loopback address. A documentation-range address on lo
# satisfies it; with no other interface in the namespace nothing can leave through it.
ip addr add 192.0.2.1/32 dev lo

work=$(mktemp -d "${TMPDIR:-/tmp}/kestor-e2e.XXXXXX")
mount -t tmpfs -o mode=0700 kestor-e2e "$work"
# X clients try the file sockets in /tmp/.X11-unix as well as the abstract ones of this
# network namespace; an empty private folder there keeps them off other runs' displays.
# Runs started side by side on a fresh machine race to create the folder: whoever is second
# finds it there, which is as good. It is left in place for the same reason.
x11_dir=/tmp/.X11-unix
mkdir -p -m 1777 "$x11_dir"
mount -t tmpfs -o mode=1777 kestor-e2e-x11 "$x11_dir"
cleanup() {
  cd /
  umount -l "$x11_dir" "$work" 2>/dev/null || true
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT
cd "$work"

# Throwaway CA and server certificate (EC keys: instant to generate).
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -days 2 -subj "/CN=Kestor end-to-end test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout ca.key -out ca.crt 2>/dev/null
openssl req "${ec[@]}" -subj "/CN=panel.kestor.test" -keyout server.key -out server.csr 2>/dev/null
printf '%s\n' "subjectAltName=DNS:panel.kestor.test,DNS:other.kestor.test" \
  "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=serverAuth" >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" \
  -days 2 -extfile server.ext -out server.crt 2>/dev/null

bundle=/etc/ssl/certs/ca-certificates.crt
[[ -f $bundle ]] || { echo "sandbox: $bundle is missing (install ca-certificates)" >&2; exit 1; }
cat "$bundle" ca.crt >ca-bundle.crt
mount --bind ca-bundle.crt "$bundle"

{ cat /etc/hosts; echo "127.0.0.1 panel.kestor.test other.kestor.test"; } >hosts
mount --bind hosts /etc/hosts

mkdir -p home/.local/share home/.config home/.cache runtime tmp
chmod 0700 runtime
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp KESTOR_E2E_WORK=$work
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER

# The standard session bus, but with its socket in the sandbox.
cat >session.conf <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$work/runtime</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# Not exec: the trap must run when the command ends.
status=0
dbus-run-session --config-file="$work/session.conf" -- "$@" || status=$?
exit "$status"
