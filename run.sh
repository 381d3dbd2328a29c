#!/usr/bin/env bash
# run.sh - Installs what the build needs, builds Vek and runs its main program.
set -euo pipefail
cd "$(dirname "$0")"
. tools/setup.sh
vek_install_deps
vek_build build Release -DVEK_TESTING=OFF
exec build/bin/vekhello "$@"
