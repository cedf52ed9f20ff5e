#!/usr/bin/env bash
# Runs every fuzz target at once for a given time, then prints for each how many inputs it ran
# and what it found. The targets are the file and share-code readers (tests/persistence/fuzz),
# with the same options as their short CTest runs; new inputs are kept in the build tree, so each
# run starts from what the last one reached.
#
#   bash scripts/fuzz.sh [SECONDS]     (default 600)
#
# Exits with a failure when any target found a crash, a leak, a time-out or an out-of-memory input;
# each finding is a file in build/tests/persistence/fuzz_corpus/ named after its target.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTROW_BUILD_DIR:-$root/build}"
seconds="${1:-600}"
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac

list="$build/tests/persistence/fuzz_targets.txt"
if [ ! -f "$list" ]; then bash "$root/scripts/build.sh"; fi
if [ ! -f "$list" ]; then echo "fuzz: no fuzz targets were configured (clang++ with libFuzzer is needed)" >&2; exit 1; fi
cmake --build "$build" --target persistence_fuzzers >/dev/null

logs="$build/tests/persistence/fuzz_logs"
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.exit
start="$logs/.started"
touch "$start"
names=()
while read -r name command; do
  [ -n "$name" ] || continue
  names+=("$name")
  # shellcheck disable=SC2086  # the command line is a list of words
  (nice $command -max_total_time="$seconds" >"$logs/$name.log" 2>&1; echo $? >"$logs/$name.exit") &
done <"$list"
echo "fuzz: ${#names[@]} targets for ${seconds} s each, in parallel (logs in $logs)"
wait

stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }
status=0
printf '%-12s %14s %10s %10s %9s  %s\n' target executions "per s" "new units" "peak MB" findings
for name in "${names[@]}"; do
  log="$logs/$name.log"
  found=$(find "$build/tests/persistence/fuzz_corpus" -maxdepth 1 -type f -name "$name-*" -newer "$start" | wc -l)
  code=$(cat "$logs/$name.exit")
  note="$found"
  if [ "$found" -gt 0 ] || [ "$code" -ne 0 ]; then
    status=1
    note="$found (exit $code; see $log)"
  fi
  printf '%-12s %14s %10s %10s %9s  %s\n' "$name" "$(stat number_of_executed_units "$log")" \
    "$(stat average_exec_per_sec "$log")" "$(stat new_units_added "$log")" "$(stat peak_rss_mb "$log")" "$note"
done
exit $status
