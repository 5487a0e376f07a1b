#!/usr/bin/env bash
# Configures and builds the project into $ZARN_BUILD_DIR (default: build/).
# Arguments name the targets to build (default: all). The job count is
# CMAKE_BUILD_PARALLEL_LEVEL when set, otherwise the number of processors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ZARN_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
# cmake --build takes its job count from CMAKE_BUILD_PARALLEL_LEVEL when that is set.
jobs=()
[[ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]] || jobs=(-j"$(nproc)")
cmake --build "$build" "${jobs[@]}" "${targets[@]}"
