#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private test
# session (D-Bus, an unlocked Secret Service, an X server, a tray host).
# Arguments go to ctest. ZARN_BUILD_TARGETS (space-separated) builds only
# those targets instead of all, for a run that picks its tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/testing/identity-server/install.sh"
bash "$root/testing/commonmark-spec/install.sh"
read -r -a targets <<<"${ZARN_BUILD_TARGETS:-}"
bash "$root/scripts/build.sh" "${targets[@]}"
build="${ZARN_BUILD_DIR:-$root/build}"
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)" "$@"
