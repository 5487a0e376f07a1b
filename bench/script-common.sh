# What the benchmark scripts share; sourced, never run on its own.
#
#   bench_end_with FUNCTION   runs FUNCTION when the script ends, however it
#                             ends (an interrupt ends it with 130, SIGTERM 143)
#   pause SECONDS             a wait that a signal to the script ends at once

bench_end_with() {
  trap "$1" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

pause() { sleep "$1" & wait $!; }
