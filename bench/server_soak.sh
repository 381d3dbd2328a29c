#!/usr/bin/env bash
# bench/server_soak.sh - 15 players of the Python client walk and send remote events to the
# dedicated server for 10 minutes in a network namespace of its own. Prints the server's memory
# (RSS) each minute, fails when it grows by more than 1 MiB after the first minute, and checks
# that every point the players sent is in the game's saved data after the stop. Not run in CI.
# Usage: bench/server_soak.sh [path to vekserver] [minutes]   (from the repository root, Release)
set -euo pipefail
server=$(realpath "${1:-build/bin/vekserver}")
exec unshare -rn /usr/bin/python3 bench/server_load.py soak "$server" runtime "${2:-10}"
