#!/usr/bin/env bash
# bench/run.sh - Builds the optimised benchmarks and runs them all.
# Usage: bench/run.sh [--baseline]   (--baseline rewrites bench/BASELINE.txt with this run)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
vek_install_deps
vek_build build Release -DVEK_TESTING=OFF
out=$(mktemp)
{
  echo "# $(date -u +%Y-%m-%d) on $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
  for b in build/bin/*_bench; do
    echo "## $(basename "$b")"
    "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>&1 | grep -E '^(BM_|[a-z_]+/|run_|Benchmark|-)|median' || true
  done
} | tee "$out"
if [ "${1:-}" = "--baseline" ]; then
  cp "$out" bench/BASELINE.txt
  echo "baseline written to bench/BASELINE.txt"
fi
rm -f "$out"
