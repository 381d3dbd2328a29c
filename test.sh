#!/usr/bin/env bash
# test.sh - Installs what the build needs, builds Vek and runs every test: once optimised,
# once as a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
# VEK_QUICK=1 skips the sanitizer pass.
set -euo pipefail
cd "$(dirname "$0")"
. tools/setup.sh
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
