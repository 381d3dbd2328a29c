#!/usr/bin/env bash
# run.sh - Installs what the build needs, builds Vek and hosts the example game with the dedicated
# server. Arguments go to the server (./run.sh --port 48000 --name Garden, say); Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")"
. tools/setup.sh
vek_install_deps
vek_build build Release -DVEK_TESTING=OFF -DVEK_PGO=ON
exec build/bin/vekserver examples/GemGarden "$@"
