#!/usr/bin/env bash
# Runs a command with a private D-Bus session bus, an unlocked Secret Service
# (gnome-keyring), an Xvfb display with two monitors side by side, and a tray
# host. Everything started here is stopped afterwards, whatever happens.
set -euo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  exec dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside-session "$@"
fi
shift

session_dir=$(mktemp -d -t zarn-test-session.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$session_dir"
}
trap cleanup EXIT INT TERM

has_bus_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Secret Service, with its keyrings in the session's own folder.
mkdir -p "$session_dir/keyring-home"
printf 'pw' | HOME="$session_dir/keyring-home" XDG_DATA_HOME="$session_dir/keyring-home" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$session_dir/keyring.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do has_bus_name org.freedesktop.secrets && break; sleep 0.1; done
if ! has_bus_name org.freedesktop.secrets; then
  echo "The Secret Service did not start:" >&2; cat "$session_dir/keyring.log" >&2; exit 1
fi

# X server: one wide screen split into two monitors.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 3840x1080x24 -noreset -nolisten tcp >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 1 100); do
  read -r -t 0.1 -u "$display_fd" display || true
  [ -n "$display" ] && break
done
if [ -z "$display" ]; then echo "Xvfb did not start:" >&2; cat "$session_dir/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$display"
xrandr --setmonitor ZARN-LEFT 1920/508x1080/286+0+0 screen >/dev/null 2>&1 || true
xrandr --setmonitor ZARN-RIGHT 1920/508x1080/286+1920+0 none >/dev/null 2>&1 || true

trayer --edge top --align right --widthtype request --height 24 >"$session_dir/trayer.log" 2>&1 &
pids+=($!)

set +e
"$@"
status=$?
set -e
exit $status
