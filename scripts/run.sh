#!/usr/bin/env bash
# Sets up, builds and runs the game. Without a display it runs headless: it loads the default
# share code (a small harbour town) and writes the picture of it to $build/town.png.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROW_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  code="$(sed -n 's/^ *"\([A-Za-z0-9_-]*\)";$/\1/p' "$root/src/game/default_town.h")"
  exec "$build/app/kestrow" --headless --code="$code" --screenshot "$build/town.png" "$@"
fi
exec "$build/app/kestrow" "$@"
