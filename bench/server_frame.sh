#!/usr/bin/env bash
# bench/server_frame.sh - The dedicated server's frame: the CPU of an idle server over 30 s, then
# the mean and p99 frame time (the work of a frame, not its sleep), the frames a second and the
# time from one frame's start to the next with 15 players of the Python client walking for 60 s,
# in a network namespace of its own. Goals: 15 players at 60.0 frames a second, p99 at most 8 ms,
# an idle server below 2% of a core. Baseline: bench/SERVER_BASELINE.txt.
# Usage: bench/server_frame.sh [path to vekserver] [seconds]   (from the repository root, Release)
set -euo pipefail
server=$(realpath "${1:-build/bin/vekserver}")
exec unshare -rn /usr/bin/python3 bench/server_load.py frame "$server" runtime "${2:-60}"
