#!/usr/bin/env bash
# bench/mp_download.sh - Times a joiner downloading a game of 50 MB over loopback inside a network
# namespace of its own: once from the dedicated server (which paces its frames at 60 a second)
# and once from a hosting harness (which sleeps a fixed 16 ms after each frame).
# Usage: bench/mp_download.sh [path to vekserver]   (from the repository root, after a Release build)
# The host queues at most 262,143 bytes per connection per step, so at 60 steps a second the
# design rate is 262,143 x 60 / 2^20 = 15.0 MiB/s.
set -euo pipefail
server_arg=${1:-build/bin/vekserver}
bin=$(cd "$(dirname "$server_arg")" && pwd)
server=$bin/$(basename "$server_arg")
vekh=$bin/vekh # not resolved: the harness goes by its name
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
  join() {
    cd '$work/join'
    /usr/bin/python3 '$root/bench/mp_download_join.py' '$vekh' \$1 \"\$2\"
  }
  cd '$work/host'
  '$server' Big --port 47811 > server.out 2>&1 &
  spid=\$!
  while ! grep -q 'Join code' server.out; do sleep 0.05; done
  join 127.0.0.1:47811 'dedicated server'
  kill -TERM \$spid; wait \$spid || true
  cd '$work/host'
  VEK_MP_HOST=Host VEK_MP_CODEFILE='$work/code' '$vekh' Big 25 > host.out 2>&1 &
  while [ ! -s '$work/code' ]; do sleep 0.05; done
  join \$(cat '$work/code') 'hosting harness'
  wait
"
