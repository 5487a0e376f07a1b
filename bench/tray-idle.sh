#!/usr/bin/env bash
# The tray program against a bare Qt tray icon, side by side in one run, inside
# the test session (it needs the X display and the tray host):
#
#   bash scripts/with-test-session.sh bench/tray-idle.sh [options]
#
#   --build DIR          build folder (default: $ZARN_BUILD_DIR or build/)
#   --bare PROGRAM       the reference (default: DIR/bench/zarn-bench-bare-tray)
#   --zarn PROGRAM       the program measured (default: DIR/Zarn/zarn)
#   --runs N             starts of each program, alternating (default: 5)
#   --embed-timeout S    how long to wait for each tray icon (default: 20)
#   --settle S           seconds after the start when the memory is read (default: 30)
#   --idle S             seconds over which context switches are counted (default: 60)
#
# The start is the time from the fork of the program to its tray icon mapped
# inside the tray host, as the X server reports it (DIR/bench/
# zarn-bench-tray-icon-watch: the icon's window, known by its _NET_WM_PID,
# reparented away from the root window and viewable), the median of the runs.
# The programs start one after the other, never together, so neither slows
# the other down. The last start of each stays running: its proportional set
# size (Pss of /proc/PID/smaps_rollup) is read once settled, and its context
# switches (voluntary and nonvoluntary, summed over its threads) are counted
# over the idle window after that.
# Goals of zarn against the bare program: start at most 1.5 times, memory at
# most 1.5 times, no more context switches.
#
# Each start has HOME and the XDG folders of its own in a fresh temporary
# folder, against the local catalogue server started for the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
bare=""
zarn=""
runs=5
embed_timeout=20
settle=30
idle=60
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --bare) bare=$2 ;;
    --zarn) zarn=$2 ;;
    --runs) runs=$2 ;;
    --embed-timeout) embed_timeout=$2 ;;
    --settle) settle=$2 ;;
    --idle) idle=$2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
bare=${bare:-$build/bench/zarn-bench-bare-tray}
zarn=${zarn:-$build/Zarn/zarn}
watch="$build/bench/zarn-bench-tray-icon-watch"
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run this inside scripts/with-test-session.sh" >&2
  exit 2
fi
if [ ! -x "$watch" ]; then
  echo "The icon watch is not built: $watch" >&2
  exit 2
fi

source "$root/scripts/local-catalogue.sh"
source "$root/bench/script-common.sh"
work=$(mktemp -d -t zarn-tray-bench.XXXXXX)
slots=(bare zarn)
declare -A program=([bare]=$bare [zarn]=$zarn) pid=() watcher=() started=() embedded=()
declare -A times=([bare]="" [zarn]="")
stop_slot() {
  [ -n "${pid[$1]:-}" ] && kill -TERM "${pid[$1]}" 2>/dev/null || true
  [ -n "${watcher[$1]:-}" ] && wait "${watcher[$1]}" 2>/dev/null || true
  pid[$1]=""
  watcher[$1]=""
}
cleanup() {
  for slot in "${slots[@]}"; do stop_slot "$slot"; done
  local_catalogue_stop
  rm -rf "$work"
}
bench_end_with cleanup

local_catalogue_start "$build"

# The value of the watch's line `key` in file `1`, once it is there.
watch_line() {
  local file=$1 key=$2 line
  for _ in $(seq 1 $(( (embed_timeout + 10) * 50 ))); do
    line=$(sed -n "s/^$key //p" "$file" 2>/dev/null)
    [ -n "$line" ] && { echo "$line"; return 0; }
    pause 0.02
  done
  return 1
}

# One start of `slot`: its time to the icon goes to `times`.
start_slot() {
  local slot=$1 run=$2 home="$work/$1.$2"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  started[$slot]=$EPOCHREALTIME
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$watch" --timeout "$embed_timeout" "${program[$slot]}" >"$home.watch" 2>"$home.log" &
  watcher[$slot]=$!
  pid[$slot]=$(watch_line "$home.watch" pid) || { echo "The icon watch did not start" >&2; exit 1; }
  echo "$slot: ${program[$slot]} (process ${pid[$slot]})" >&2
  local icon
  icon=$(watch_line "$home.watch" icon) || icon="none"
  if [[ "$icon" =~ ^[0-9.]+$ ]]; then
    times[$slot]+="$icon "
  elif [[ "$icon" == *exited* ]]; then
    embedded[$slot]="exited before its tray icon showed"
  else
    embedded[$slot]="no tray icon within $embed_timeout s"
  fi
}

for run in $(seq 1 "$runs"); do
  for slot in "${slots[@]}"; do
    [ -z "${embedded[$slot]:-}" ] || continue
    start_slot "$slot" "$run"
    # The last start of each stays for the memory and the idle count.
    [ "$run" = "$runs" ] || [ -n "${embedded[$slot]:-}" ] || stop_slot "$slot"
  done
done

# The median of a list of numbers, to the millisecond.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }
for slot in "${slots[@]}"; do
  [ -n "${embedded[$slot]:-}" ] || embedded[$slot]=$(median "${times[$slot]}")
  echo "$slot: starts to the icon (s): ${times[$slot]}" >&2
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
  "$(ratio "${pss[bare]}" "${pss[zarn]}")" "<= 1.5"
row "context switches in $idle s" "${switches[bare]}" "${switches[zarn]}" \
  "$(ratio "${switches[bare]}" "${switches[zarn]}")" "<= 1"
