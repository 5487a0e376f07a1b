#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into a
# build folder of its own and runs every test inside the private test session,
# with leak checking on. Run by hand; extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZARN_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
bash "$root/scripts/install-deps.sh"
bash "$root/testing/identity-server/install.sh"
bash "$root/testing/commonmark-spec/install.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARN_SANITIZE=address,undefined -DZARN_BUILD_BENCHMARKS=OFF >/dev/null
ZARN_BUILD_DIR="$build" bash "$root/scripts/build.sh"

supp="$root/tests/sanitizers"
# A small quarantine, so that the tests that measure memory see what the program keeps.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:strict_init_order=1:quarantine_size_mb=16"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --timeout 900 -j"$(nproc)" "$@"
