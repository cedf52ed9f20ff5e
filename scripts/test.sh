#!/usr/bin/env bash
# Sets up, builds and runs every test but the long soaks (ctest -L long in the build folder runs
# those).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROW_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$@"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE long
