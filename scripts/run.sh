#!/usr/bin/env bash
# Sets up, builds and runs the game. Without a display it runs headless for a few seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROW_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/kestrow" --headless --frames 300 "$@"
fi
exec "$build/app/kestrow" "$@"
