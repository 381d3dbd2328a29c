#!/usr/bin/env bash
# bench/mp_download.sh - Times a joiner downloading a game of 50 MB from a host over loopback,
# both run by the headless harness inside a network namespace of their own.
# Usage: bench/mp_download.sh [path to vekh]   (from the repository root, after a Release build)
# The host paces at most 262,143 queued bytes per connection per step at 60 steps a second, so
# the design rate is about 15 MiB/s.
set -euo pipefail
vekh_arg=${1:-build/bin/vekh}
vekh=$(cd "$(dirname "$vekh_arg")" && pwd)/$(basename "$vekh_arg") # not resolved: the harness goes by its name
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/join"
cp -r tests/server/games/Loose "$work/host/Big"
cp -r tests/server/games/runtime "$work/host/runtime"
ln -s "$root/tests/server/games/runtime" "$work/join/runtime"
head -c 50000000 /dev/urandom > "$work/host/Big/big.bin"
unshare -rn bash -c "
  ip link set lo up
  cd '$work/host'
  VEK_MP_HOST=Host VEK_MP_CODEFILE='$work/code' '$vekh' Big 25 > host.out 2>&1 &
  while [ ! -s '$work/code' ]; do sleep 0.05; done
  cd '$work/join'
  start=\$(date +%s.%N)
  VEK_MP_JOIN=\$(cat '$work/code') /usr/bin/time -f '%U %S' -o '$work/join.cpu' '$vekh' x 0 > join.out 2>&1
  end=\$(date +%s.%N)
  grep 'got the game' join.out
  read user sys < '$work/join.cpu'
  awk -v s=\$start -v e=\$end -v u=\$user -v k=\$sys -v b=\$(stat -c %s mp_join.pack) 'BEGIN {
    t = e - s; printf \"download of %d bytes: %.2f s, %.1f MiB/s; joiner CPU %.2f s (%.0f%% of a core)\\n\", b, t, b / t / 1048576, u + k, 100 * (u + k) / t }'
  wait
"
