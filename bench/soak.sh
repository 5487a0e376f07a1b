#!/usr/bin/env bash
# A long run of zarn against the local catalogue, driven
# through the tray menu as a user would, with its resident memory read every
# minute; inside the test session (X display, tray host, session bus):
#
#   bash scripts/with-test-session.sh bench/soak.sh [options]
#
#   --build DIR        build folder (default: $ZARN_BUILD_DIR or build/)
#   --zarn PROGRAM     the program measured (default: DIR/Zarn/zarn)
#   --minutes N        length of the run (default: 60, the full soak)
#   --heaptrack FILE   runs zarn under heaptrack, its record in FILE.zst
#                      (slower: for finding what is kept, not for the goal)
#
# The mix, from the start: the menu opened and closed every 20 s, a random
# wallpaper set from the menu every 2 minutes; the settings window is opened
# from the menu after the first minute and stays open. (The update checks need
# the release archive of an installed build, signing in the identity service,
# and the detail page's favourite pointer work inside the window: they are
# not part of this mix.)
# Printed: one line per minute (minutes, RSS in KiB, the log's applied count),
# then RSS after 10 minutes and at the end. Goal of the full run: RSS after 60
# minutes within 20 MiB of its value after 10. A shorter run compares its end
# with its 10th minute (or its first, when shorter than 10 minutes).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
zarn=""
minutes=60
heaptrack_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --zarn) zarn=$2 ;;
    --minutes) minutes=$2 ;;
    --heaptrack) heaptrack_file=$2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
zarn=${zarn:-$build/Zarn/zarn}
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run this inside scripts/with-test-session.sh" >&2
  exit 2
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 2; }

source "$root/scripts/local-catalogue.sh"
source "$root/bench/script-common.sh"
work=$(mktemp -d -t zarn-soak.XXXXXX)
zarn_pid=""
cleanup() {
  [ -z "$zarn_pid" ] || { kill -TERM "$zarn_pid" 2>/dev/null || true; wait "$zarn_pid" 2>/dev/null || true; }
  local_catalogue_stop
  rm -rf "$work"
}
bench_end_with cleanup

local_catalogue_start "$build"

home="$work/home"
mkdir -p "$home/config" "$home/data" "$home/cache"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
if [ -n "$heaptrack_file" ]; then
  heaptrack -o "$heaptrack_file" "$zarn" >"$work/zarn.out" 2>&1 &
else
  "$zarn" >"$work/zarn.out" 2>&1 &
fi
zarn_pid=$!
log() { cat "$home"/data/zarn/logs/zarn-*.log 2>/dev/null || true; }
# The program's own process: under heaptrack, a child of its wrapper.
program_pid() { pgrep -n -x "$(basename "$zarn" | cut -c1-15)" -P "$zarn_pid" 2>/dev/null || echo "$zarn_pid"; }
for _ in $(seq 1 600); do log | grep -q ']: Started$' && break; pause 0.2; done
log | grep -q ']: Started$' || { echo "zarn did not start:" >&2; cat "$work/zarn.out" >&2; exit 1; }
pid=$(program_pid)

# The tray icon's centre, from its window mapped inside the tray host.
icon_centre() {
  local window info
  for window in $(xdotool search --pid "$pid" 2>/dev/null); do
    info=$(xwininfo -id "$window" -children 2>/dev/null) || continue
    local rootId parentId
    rootId=$(sed -n 's/.*Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    parentId=$(sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    [ -n "$rootId" ] && [ "$rootId" != "$parentId" ] || continue
    info=$(xwininfo -id "$window")
    grep -q 'IsViewable' <<<"$info" || continue
    awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } /Width:/ { w = $2 } /Height:/ { h = $2 }
         END { printf "%d %d\n", x + w / 2, y + h / 2 }' <<<"$info"
    return 0
  done
  return 1
}
menu_open() {
  local window
  for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
# Opens the menu, then sends `keys` (none: closes it again with Escape).
through_menu() {
  local centre
  centre=$(icon_centre) || { echo "No tray icon" >&2; return 1; }
  xdotool mousemove $centre click 3
  for _ in $(seq 1 50); do menu_open && break; pause 0.1; done
  if [ $# -eq 0 ]; then
    pause 1
    xdotool key Escape
  else
    xdotool key --delay 100 "$@"
  fi
  pause 0.5
}

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }
declare -a rss=()
start=$SECONDS
tick=0
settings_opened=false
echo "minute rss_kib applied" >&2
while :; do
  elapsed=$((SECONDS - start))
  [ "$elapsed" -lt $((minutes * 60)) ] || break
  [ -d "/proc/$pid" ] || { echo "zarn exited" >&2; exit 1; }
  # Every 20 s a tick: the menu, and on the minutes the mix asks for, its rows.
  if (( tick % 6 == 2 )); then
    # "Set a Random Wallpaper" is the second row.
    through_menu Down Down Return
  else
    through_menu
  fi
  if (( tick == 3 )) && ! $settings_opened; then
    # "Settings…" is the third row from the end.
    through_menu Up Up Up Return
    settings_opened=true
  fi
  if (( tick % 3 == 0 )); then
    minute=$((tick / 3))
    rss[$minute]=$(rss_kb)
    printf '%d %d %d\n' "$minute" "${rss[$minute]}" "$(log | grep -c 'applied to')" >&2
  fi
  tick=$((tick + 1))
  next=$((start + tick * 20))
  [ "$next" -le "$SECONDS" ] || pause $((next - SECONDS))
done
end_rss=$(rss_kb)
reference_minute=$(( minutes > 10 ? 10 : 1 ))
growth=$(( (end_rss - rss[reference_minute]) / 1024 ))
printf '%-34s %s\n' "RSS after $reference_minute minutes" "$((rss[reference_minute] / 1024)) MiB"
printf '%-34s %s\n' "RSS after $minutes minutes" "$((end_rss / 1024)) MiB"
printf '%-34s %s\n' "growth (goal at 60 min: <= 20 MiB)" "$growth MiB"
printf '%-34s %s\n' "wallpapers applied" "$(log | grep -c 'applied to')"
