#!/usr/bin/env bash
# Installs what is missing, builds and starts Zarn.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" zarn
exec "${ZARN_BUILD_DIR:-$root/build}/Zarn/zarn" "$@"
