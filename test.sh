#!/usr/bin/env bash
# test.sh - Installs what the build needs, builds Vek and runs every test in four passes: an
# optimised build; a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; the
# script runtime's tests once more like that with a full garbage collection at every
# collection check (GC stress); and the fuzz targets, built with clang, in short smoke runs.
# Every build treats warnings as errors.
# VEK_QUICK=1 runs only the first pass. VEK_JOBS=N limits parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")"
. tools/setup.sh
vek_install_deps
vek_install_npm_tools
jobs=${VEK_JOBS:-$(nproc)}
quick=${VEK_QUICK:-0}

# build/ is shared with run.sh and the benchmarks, whose programs must not carry the test hooks:
# there the tests link their own copy of the runtime with them. The other builds are for tests
# only and have the hooks throughout.
vek_build build Release -DVEK_TESTING=OFF -DVEK_PGO=ON -DVEK_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs")

if [ "$quick" != 1 ]; then
  vek_build build-asan Debug -DVEK_SANITIZE=ON -DVEK_TESTING=ON -DVEK_WERROR=ON -DVEK_BUILD_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd build-asan && ctest --output-on-failure -j "$jobs")
fi

# GC stress: objects left unanchored while native code builds them, or a missing barrier, turn
# into sanitizer reports at once instead of once in a blue moon.
if [ "$quick" != 1 ]; then
  cmake -S . -B build-gcstress -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON -DVEK_GC_STRESS=ON \
    -DVEK_TESTING=ON -DVEK_WERROR=ON -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-gcstress -j "$jobs" --target script_tests vekrun engine_tests
  (cd build-gcstress && ctest --output-on-failure -j "$jobs" -L gc-stress)
fi

if [ "$quick" != 1 ]; then
  vek_install_fuzz_deps
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON \
    -DVEK_FUZZ=ON -DVEK_WERROR=ON -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_undump fuzz_compile fuzz_json fuzz_corpus fuzz_pack fuzz_image fuzz_audio fuzz_terrain fuzz_mp_record fuzz_mp_message fuzz_model fuzz_obj fuzz_webjson \
    fuzz_asset_obj fuzz_axml fuzz_clothing fuzz_gltf_import fuzz_pe fuzz_vekmesh fuzz_world
  (cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
fi
