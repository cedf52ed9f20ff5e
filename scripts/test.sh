#!/usr/bin/env bash
# Sets up, builds and runs every test but the long soaks (ctest -L long in the build folder runs
# those); then builds again with the address and undefined-behaviour sanitizers into build-asan/
# (or $KESTROW_SANITIZE_BUILD_DIR) and runs the tests under them, without the fuzz runs (their
# targets carry the sanitizers already) and without the benchmarks. KESTROW_SANITIZE_RUN=0 leaves
# the second run out. Each phase says how long it took.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROW_BUILD_DIR:-$root/build}"
sanitize_build="${KESTROW_SANITIZE_BUILD_DIR:-$root/build-asan}"

phase_start=$SECONDS
phase() {
  echo "test: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash "$root/scripts/build.sh" "$@"
phase "the build"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE long)
phase "the tests"

[ "${KESTROW_SANITIZE_RUN:-1}" = 0 ] && exit 0

KESTROW_BUILD_DIR="$sanitize_build" bash "$root/scripts/build.sh" -DKESTROW_SANITIZE=ON -DKESTROW_BUILD_BENCH=OFF \
  -DKESTROW_LIBFUZZER_WORKS=OFF "$@"
phase "the sanitizer build"
# Mesa's software GL driver is unloaded when the GL library is, before the leak check at exit, and
# what it still held then is reported as a leak from frames no one can name. Kept loaded for the
# whole run, its allocations stay its own and any it really loses are named by the suppression
# file, which names nothing of ours.
export LSAN_OPTIONS="suppressions=$root/tests/support/mesa_leaks.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
mesa_driver="/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so"
if [ -f "$mesa_driver" ]; then
  export LD_PRELOAD="$mesa_driver${LD_PRELOAD:+:$LD_PRELOAD}"
  # A preloaded library comes before the sanitizer's runtime, which is fine for this one.
  export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
fi
(cd "$sanitize_build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -LE 'long|fuzz')
phase "the sanitizer tests"
