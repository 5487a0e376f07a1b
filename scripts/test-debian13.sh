#!/usr/bin/env bash
# Runs the README's test command inside a Debian 13 root (scripts/debian13.sh:
# made with mmdebstrap on first use and kept), with its own build folder,
# build-debian13/ (or $ZARN_DEBIAN13_BUILD_DIR). Arguments go to ctest, as
# with scripts/test.sh; ZARN_BUILD_TARGETS (space-separated) builds only those
# targets instead of all.
#
#   bash scripts/test-debian13.sh                 # every test, on Debian 13
#   bash scripts/test-debian13.sh -R PlasmaShell  # the real Plasma 6 shell's
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_DEBIAN13_BUILD_DIR:-$root/build-debian13}"
exec env ZARN_BUILD_DIR="$build" bash "$root/scripts/debian13.sh" bash scripts/test.sh "$@"
