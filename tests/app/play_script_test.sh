#!/usr/bin/env bash
# Keys, typed text, pointer moves, presses, drags and wheel turns sent to the real window through
# scripts/play.sh arrive as the actions they are bound to, and the pointer in pixels from the
# bottom left. Skipped (77) without Xvfb or xdotool.
set -euo pipefail
root="$1"
build="$2"
for tool in Xvfb xdotool import; do command -v "$tool" >/dev/null || exit 77; done
out="$(mktemp -d "${TMPDIR:-/tmp}/kestrow-play-test-XXXXXX")"
trap 'rm -rf "$out"' EXIT
bash "$root/scripts/play.sh" --build "$build" --out "$out" --size 640x360 --settle 0.2 \
  key w hold Left 0.3 key Tab key ctrl+z key 4 move 400 300 click 3 press 0.3 drag 500 200 0.2 2 \
  wheel 2 wheel -1 type d >"$out/play.out" 2>&1 ||
  { cat "$out/play.out" "$out/kestrow.log" >&2; exit 1; }
expected=(
  'Input: "Forward" pressed'
  'Input: "Horizontal" negative pressed'
  'Input: "Toggle Menu" pressed'
  'Input: "Change State" pressed'
  'Input: "Color 3" pressed'
  'Input: pointer at 400,59 from the bottom left'
  'Input: mouse button 1 down at 400,59'
  'Input: mouse button 0 up at 400,59'
  'Input: mouse button 2 down at 400,59'
  'Input: mouse button 2 up at 500,159'
  'Input: wheel 1.000000 notches'
  'Input: wheel -1.000000 notches'
  'Input: "Horizontal" pressed'
)
status=0
for line in "${expected[@]}"; do
  grep -qF "$line" "$out/kestrow.log" || { echo "missing from the game's log: $line" >&2; status=1; }
done
[ "$(ls "$out"/[0-9][0-9]-*.png | wc -l)" -eq 12 ] || { echo "not one screenshot per step" >&2; status=1; }
[ $status -eq 0 ] || grep "Input:" "$out/kestrow.log" >&2
exit $status
