#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test inside a private test
# session (D-Bus, an unlocked Secret Service, an X server, a tray host).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/testing/identity-server/install.sh"
bash "$root/testing/commonmark-spec/install.sh"
bash "$root/scripts/build.sh"
build="${ZARN_BUILD_DIR:-$root/build}"
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j"$(nproc)" "$@"
