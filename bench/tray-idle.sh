#!/usr/bin/env bash
# The tray program against a bare Qt tray icon, side by side in one run, inside
# the test session (it needs the X display and the tray host):
#
#   bash scripts/with-test-session.sh bench/tray-idle.sh [options]
#
#   --build DIR          build folder (default: $ZARN_BUILD_DIR or build/)
#   --bare PROGRAM       the reference (default: DIR/bench/zarn-bench-bare-tray)
#   --zarn PROGRAM       the program measured (default: DIR/Zarn/zarn)
#   --embed-timeout S    how long to wait for each tray icon (default: 20)
#   --settle S           seconds after the start when the memory is read (default: 30)
#   --idle S             seconds over which context switches are counted (default: 60)
#
# For each program it reports the time from its start to its tray icon
# embedded in the tray host (its window, found by its _NET_WM_PID, shown inside
# another window than the root), its proportional set size (Pss of
# /proc/PID/smaps_rollup) once settled, and its context switches (voluntary
# and nonvoluntary, summed over its threads) over the idle window after that.
# Goals of zarn against the bare program: start at most 1.5 times, memory at
# most twice, no more context switches.
#
# Each program runs with HOME and the XDG folders of its own in a fresh
# temporary folder, against the local catalogue server started for the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
bare=""
zarn=""
embed_timeout=20
settle=30
idle=60
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --bare) bare=$2 ;;
    --zarn) zarn=$2 ;;
    --embed-timeout) embed_timeout=$2 ;;
    --settle) settle=$2 ;;
    --idle) idle=$2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
bare=${bare:-$build/bench/zarn-bench-bare-tray}
zarn=${zarn:-$build/Zarn/zarn}
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run this inside scripts/with-test-session.sh" >&2
  exit 2
fi

source "$root/scripts/local-catalogue.sh"
work=$(mktemp -d -t zarn-tray-bench.XXXXXX)
slots=(bare zarn)
declare -A program=([bare]=$bare [zarn]=$zarn) pid=() started=() embedded=()
cleanup() {
  for slot in "${slots[@]}"; do
    [ -n "${pid[$slot]:-}" ] && kill -TERM "${pid[$slot]}" 2>/dev/null || true
  done
  for slot in "${slots[@]}"; do
    [ -n "${pid[$slot]:-}" ] && wait "${pid[$slot]}" 2>/dev/null || true
  done
  local_catalogue_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A wait that a signal to this script ends at once.
pause() { sleep "$1" & wait $!; }

local_catalogue_start "$build"

for slot in "${slots[@]}"; do
  home="$work/$slot"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  started[$slot]=$EPOCHREALTIME
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "${program[$slot]}" >"$work/$slot.log" 2>&1 &
  pid[$slot]=$!
  echo "$slot: ${program[$slot]} (process ${pid[$slot]})" >&2
done

# Seconds since the start of `slot`, in microseconds' precision.
elapsed() {
  local now=$EPOCHREALTIME
  awk -v a="${started[$1]}" -v b="$now" 'BEGIN { printf "%.3f", b - a }'
}

# True when one of the process's windows is shown inside another window than
# the root: the tray host has taken its icon in.
icon_embedded() {
  local window info
  for window in $(xdotool search --pid "$1" 2>/dev/null); do
    info=$(xwininfo -children -id "$window" 2>/dev/null) || continue
    local root_id parent_id
    root_id=$(sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    parent_id=$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    [ -n "$parent_id" ] && [ "$parent_id" != "$root_id" ] || continue
    xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

# Polls both programs until each one's icon is in the tray, it has exited, or
# the time is up.
deadline=$(awk -v t="$EPOCHREALTIME" -v s="$embed_timeout" 'BEGIN { printf "%.6f", t + s }')
while :; do
  waiting=0
  for slot in "${slots[@]}"; do
    [ -z "${embedded[$slot]:-}" ] || continue
    if ! kill -0 "${pid[$slot]}" 2>/dev/null; then
      embedded[$slot]="exited before its tray icon showed"
    elif icon_embedded "${pid[$slot]}"; then
      embedded[$slot]=$(elapsed "$slot")
    else
      waiting=1
    fi
  done
  [ "$waiting" = 1 ] || break
  if awk -v t="$EPOCHREALTIME" -v d="$deadline" 'BEGIN { exit !(t >= d) }'; then
    for slot in "${slots[@]}"; do
      [ -n "${embedded[$slot]:-}" ] || embedded[$slot]="no tray icon within $embed_timeout s"
    done
    break
  fi
  sleep 0.02
done

# The memory is read once the later of the two has run for `settle` seconds.
remaining=$(awk -v t="$EPOCHREALTIME" -v s="${started[zarn]}" -v w="$settle" 'BEGIN { r = s + w - t; printf "%.3f", (r > 0 ? r : 0) }')
pause "$remaining"

pss_kb() { awk '/^Pss:/ { print $2; found = 1 } END { exit !found }' "/proc/$1/smaps_rollup" 2>/dev/null || echo "exited"; }
# One line per thread: its id and its context switches so far.
context_switch_table() {
  local p=$1 task
  [ -d "/proc/$p" ] || { echo "exited"; return; }
  for task in /proc/"$p"/task/*; do
    awk -v tid="${task##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print tid, n + 0 }' \
      "$task/status" 2>/dev/null || true
  done
}

# The switches between two tables, thread by thread: a thread that began in
# between counts all of its own; one that ended in between (an idle worker of
# a thread pool retiring) is left out rather than subtracted.
switches_between() {
  awk 'NR == FNR { before[$1] = $2; next } { n += $2 - ($1 in before ? before[$1] : 0) } END { print n + 0 }' \
    <(printf '%s\n' "$1") <(printf '%s\n' "$2")
}

declare -A pss=() switches_before=() switches=()
for slot in "${slots[@]}"; do pss[$slot]=$(pss_kb "${pid[$slot]}"); done
for slot in "${slots[@]}"; do switches_before[$slot]=$(context_switch_table "${pid[$slot]}"); done
pause "$idle"
for slot in "${slots[@]}"; do
  after=$(context_switch_table "${pid[$slot]}")
  if [ "$after" = exited ] || [ "${switches_before[$slot]}" = exited ]; then
    switches[$slot]="exited"
  else
    switches[$slot]=$(switches_between "${switches_before[$slot]}" "$after")
  fi
done

# zarn / bare, or "-" when either is not a number.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    num = "^[0-9]+(\\.[0-9]+)?$"
    if (a !~ num || b !~ num || a + 0 == 0) { print "-"; exit }
    printf "%.2f", b / a }'
}
with_unit() { if [[ "$1" =~ ^[0-9.]+$ ]]; then echo "$1 $2"; else echo "$1"; fi; }

row() { printf '%-28s %-36s %-36s %-7s %s\n' "$@"; }
row "" "bare" "zarn" "ratio" "goal"
row "start to tray icon" "$(with_unit "${embedded[bare]}" s)" "$(with_unit "${embedded[zarn]}" s)" \
  "$(ratio "${embedded[bare]}" "${embedded[zarn]}")" "<= 1.5"
row "PSS after $settle s" "$(with_unit "${pss[bare]}" kB)" "$(with_unit "${pss[zarn]}" kB)" \
  "$(ratio "${pss[bare]}" "${pss[zarn]}")" "<= 2"
row "context switches in $idle s" "${switches[bare]}" "${switches[zarn]}" \
  "$(ratio "${switches[bare]}" "${switches[zarn]}")" "<= 1"
