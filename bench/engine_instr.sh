#!/bin/sh
# engine_instr.sh - Instructions per round of each engine_bench loop, counted by callgrind:
# each loop runs for N and 2N rounds, and the difference over N leaves out the setup. Counts
# hold on a loaded machine where times do not. Usage: bench/engine_instr.sh [BUILD_DIR] [N]
set -e
build=${1:-build}
n=${2:-20000}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$build/bin/engine_bench" --rounds "$1" "$2" \
    2>"$tmp/err" >/dev/null
  sed -n 's/^==[0-9]*== Collected : //p' "$tmp/err"
}
for loop in table_field fixed_field property child_by_name new_destroy vector3_new bare_index; do
  a=$(count $loop $n)
  b=$(count $loop $((2 * n)))
  echo "$loop $(( (b - a) / n ))"
done
