#!/usr/bin/env bash
# zarn's update window with release notes of long emoji runs, reached as a
# user reaches it: the tray menu's "Check for Updates…" finds version 9.9.9 on
# the local catalogue's feed, whose notes are one of the shapes below. Inside
# the test session (X display, tray host, session bus):
#
#   bash scripts/with-test-session.sh bench/release-notes-through-zarn.sh [--build DIR]
#
# Shapes: ordinary (the running version's own notes), skin_tones_8k ("Notes 👍"
# and 8,000 skin-tone modifiers, 32 KB), toned_emoji_4k (4,000 "👍🏻").
# Printed for each:
#   gui_gap_ms/<shape>  the longest time zarn's GUI thread took to answer
#                       (zarn-bench-gui-thread-gaps) over the 12 s from just
#                       before the check, in which the window shows and its
#                       notes are built. Goal: under 50 ms.
#   quit_ms/<shape>     a fresh zarn sent SIGTERM the moment the window shows,
#                       while the notes are built: the time until it has
#                       ended. Goal: within 1 s.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    *) echo "Unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
zarn=$build/Zarn/zarn
gaps=$build/bench/zarn-bench-gui-thread-gaps
if [ -z "${DISPLAY:-}" ]; then
  echo "No X display: run this inside scripts/with-test-session.sh" >&2
  exit 2
fi
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 2; }
[ -x "$gaps" ] || { echo "Not built: $gaps" >&2; exit 2; }

source "$root/scripts/local-catalogue.sh"
source "$root/scripts/local-services.sh"
source "$root/scripts/local-updates.sh"
source "$root/bench/script-common.sh"
source "$root/bench/zarn-through-its-tray.sh"
if ! local_catalogue_wanted "$build" || ! local_updates_wanted "$build"; then
  echo "This runs zarn on the local catalogue and its feed: it needs a build (and an environment) that names no API host" \
       "or update feed" >&2
  exit 2
fi
work=$(mktemp -d -t zarn-release-notes.XXXXXX)
pid=""
cleanup() {
  [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  local_catalogue_stop
  rm -rf "$work"
}
bench_end_with cleanup

# The running version's release archive, made once, is the one 9.9.9 offers.
offered=9.9.9
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
export ZARN_OFFER_UPDATE="$build/release/zarn-$version-linux-x86_64.tar.xz" ZARN_OFFER_UPDATE_VERSION=$offered
local_updates_prepare "$build" "$work"
feed_options=("${LOCAL_UPDATES_OPTIONS[@]}")

notes_of() {
  local shape=$1 folder=$work/notes-$1
  mkdir -p "$folder"
  case "$shape" in
    ordinary) cp "$root/Zarn/Releases/Notes/$version.md" "$folder/$offered.md" ;;
    skin_tones_8k) { printf 'Notes \xF0\x9F\x91\x8D'; yes $'\xF0\x9F\x8F\xBB' | head -n 8000 | tr -d '\n'; } >"$folder/$offered.md" ;;
    toned_emoji_4k) yes $'\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBB' | head -n 4000 | tr -d '\n' >"$folder/$offered.md" ;;
  esac
  echo "$folder"
}

# The catalogue with its feed offering the running version and 9.9.9 (the
# same archive), 9.9.9's notes from folder $1.
start_catalogue() {
  local i options=("${feed_options[@]}")
  local_catalogue_stop
  for i in "${!options[@]}"; do
    [ "${options[$i]}" = --update-notes ] && options[$((i + 1))]=$1
  done
  local_catalogue_start "$build" 0 "${options[@]}" 2>/dev/null
  local_updates_point_zarn "$LOCAL_CATALOGUE_URL" 2>/dev/null
}

# A fresh zarn, with settings of its own, once its tray icon shows.
start_zarn() {
  home=$(mktemp -d -p "$work" home.XXXXXX)
  mkdir -p "$home/config" "$home/data" "$home/cache"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$zarn" >"$home/zarn.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do icon_centre >/dev/null && return 0; pause 0.2; done
  echo "zarn showed no tray icon:" >&2
  cat "$home/zarn.out" >&2
  exit 1
}
stop_zarn() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
check_until_window() {
  menu_check_for_updates
  zarn_window 'Software Update' >/dev/null || { echo "The check showed no update window:" >&2; log | tail -n 20 >&2; exit 1; }
}

for shape in ordinary skin_tones_8k toned_emoji_4k; do
  start_catalogue "$(notes_of "$shape")"

  start_zarn
  "$gaps" 12 >"$work/gaps.txt" &
  gaps_pid=$!
  pause 0.5
  check_until_window
  wait "$gaps_pid" || { echo "zarn's GUI thread did not answer: $(cat "$work/gaps.txt")" >&2; exit 1; }
  printf 'gui_gap_ms/%-16s %s\n' "$shape" "$(awk '{ print $2 }' "$work/gaps.txt")"
  stop_zarn

  start_zarn
  check_until_window
  began=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || true
  ended=$(date +%s%N)
  pid=""
  printf 'quit_ms/%-19s %d\n' "$shape" $(((ended - began) / 1000000))
done
