#!/usr/bin/env bash
# make_goldens.sh - Renders every scene of scenes.txt headless with vekview into goldens/NAME.png.
# Usage: tests/present/scenes/make_goldens.sh [BUILD-DIR] [NAME...]   (default build, all scenes)
# Open every picture it writes and look at it before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
shift || true
mkdir -p "$here/goldens"
grep -v '^#' "$here/scenes.txt" | while read -r name game opts; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then continue; fi
  # Word splitting of the options is intended.
  # shellcheck disable=SC2086
  VEK_GFX=headless "$build/bin/vekview" "$here/$game" $opts -o "$here/goldens/$name.png"
  echo "wrote goldens/$name.png"
done
