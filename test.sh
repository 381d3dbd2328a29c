#!/usr/bin/env bash
# test.sh - Installs what the build needs, builds Vek and runs every test: once optimised,
# once as a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, once more like
# that with a full garbage collection at every collection check (GC stress), and then the
# fuzz targets, built with clang, in short smoke runs.
# VEK_QUICK=1 skips the sanitizer and fuzz passes.
set -euo pipefail
cd "$(dirname "$0")"
. tools/setup.sh
VEK_PACKAGES="$VEK_PACKAGES clang libclang-rt-14-dev"  # libFuzzer for the fuzz pass
vek_install_deps
jobs=$(nproc)

vek_build build Release
(cd build && ctest --output-on-failure -j "$jobs" -LE slow-asan)

if [ "${VEK_QUICK:-0}" != 1 ]; then
  vek_build build-asan Debug -DVEK_SANITIZE=ON -DVEK_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j "$jobs")
fi

# GC stress: objects left unanchored while native code builds them, or a missing barrier, turn
# into sanitizer reports at once instead of once in a blue moon.
if [ "${VEK_QUICK:-0}" != 1 ]; then
  cmake -S . -B build-gcstress -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON -DVEK_GC_STRESS=ON \
    -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-gcstress -j "$jobs" --target script_tests vekrun engine_tests
  (cd build-gcstress && ctest --output-on-failure -j "$jobs" -L gc-stress)
fi

if [ "${VEK_QUICK:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON \
    -DVEK_FUZZ=ON -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_undump fuzz_compile fuzz_json fuzz_corpus
  (cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
fi
