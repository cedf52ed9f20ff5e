#!/usr/bin/env bash
# Plays the windowed game under a virtual X display with scripted input, and takes a screenshot of
# the window after every step.
#
#   bash scripts/play.sh [options] STEP...          steps on the command line, one word group each
#   bash scripts/play.sh [options] --steps FILE     steps from a file, one per line, # starts a comment
#
# Steps (positions are window pixels from the top left, as a screen shows them):
#   wait S            let the game run S seconds (fractions allowed)
#   key K             press and release key K (xdotool names: w, Tab, Escape, space, ctrl+z, F1)
#   keydown K         press K and keep it down (until keyup K)
#   keyup K
#   hold K S          hold key K for S seconds
#   move X Y          move the pointer to (X, Y)
#   click [B]         click button B at the pointer: 1 left (default), 2 middle, 3 right
#   press S [B]       press button B (default 1) at the pointer, hold it S seconds, let go
#   mousedown [B]     press button B and keep it down (until mouseup B)
#   mouseup [B]
#   drag X Y [S] [B]  move the pointer to (X, Y) over S seconds (default 0.5) with button B held
#                     (default 1), letting go there at once
#   wheel N           turn the wheel N notches: away from the player for N > 0, toward for N < 0
#   type TEXT...      type the text (the rest of the line, spaces kept) as keystrokes
#   shot [NAME]       only a screenshot
#   clipboard         also write what the clipboard holds to OUT/NN-clipboard.txt (with xclip or
#                     xsel; without either the file says so)
#   expect-exit [S]   the game should end by itself within S seconds (default 10), as holding
#                     "Hold to quit" makes it: fails when it does not or ends with an error; no
#                     step may follow it
# After each step the window goes to OUT/NN-STEP.png (NN counts from 01), and the script prints
# when, in seconds since the window showed. Every step but wait, move, mousedown and shot waits a
# few frames first, so the picture shows what the input did.
#
# Options:
#   --out DIR         where screenshots and the game's log go (default build/play)
#   --size WxH        window size (default 1280x720); the display is made to fit it
#   --build DIR       the build folder holding app/kestrow (default build)
#   --settle S        seconds between a step and its screenshot (default 0.3)
#   --data DIR        start from a copy of DIR as the game's data folder (as --keep left it)
#   --keep DIR        when the game has ended (its saves finished), copy its data folder to DIR
#   -- ARGS...        everything after -- goes to kestrow itself
#
# The game runs with --log-input, so OUT/kestrow.log lists every action pressed and released, each
# pointer move (in pixels from the bottom left, as the engine sees it) and each click. Its data and
# settings folders (XDG_DATA_HOME, XDG_CONFIG_HOME) are a fresh temporary folder: the player's own
# saves, settings and bindings are never touched. Needs Xvfb, xdotool and ImageMagick
# (scripts/setup.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build/play"
build="$root/build"
size="1280x720"
settle="0.3"
steps_file=""
seed=""
keep=""
steps=()
game_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --settle) settle="$2"; shift 2 ;;
    --steps) steps_file="$2"; shift 2 ;;
    --data) seed="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    --) shift; game_args=("$@"); break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) steps+=("$1"); shift ;;
  esac
done

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "play: $tool is missing (run scripts/setup.sh)" >&2; exit 2; }
done
game="$build/app/kestrow"
[ -x "$game" ] || { echo "play: no $game (build first)" >&2; exit 2; }
[[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]] || { echo "play: --size needs WxH" >&2; exit 2; }
width="${BASH_REMATCH[1]}"
height="${BASH_REMATCH[2]}"

# The steps as lines: from the file, else the words on the command line regrouped by step name.
lines=()
if [ -n "$steps_file" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    line="$(echo "$line" | xargs)"
    [ -n "$line" ] && lines+=("$line")
  done <"$steps_file"
else
  current=""
  for word in "${steps[@]}"; do
    case "$word" in
      wait|key|keydown|keyup|hold|move|click|press|mousedown|mouseup|drag|wheel|type|shot|clipboard|expect-exit)
        [ -n "$current" ] && lines+=("$current")
        current="$word" ;;
      *) current="$current $word" ;;
    esac
  done
  [ -n "$current" ] && lines+=("$current")
fi

mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*.png
home="$(mktemp -d "${TMPDIR:-/tmp}/kestrow-play-XXXXXX")"
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null || true
  if [ -n "$keep" ] && [ -d "$home/data" ]; then
    mkdir -p "$keep" && cp -a "$home/data/." "$keep/" && echo "play: the data folder is kept in $keep"
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

# A display number nobody uses, chosen by Xvfb itself (-displayfd): it takes the number's lock
# and socket in one step, where two runs that probed numbers by hand at the same moment could
# both settle on the one display the other's server had taken, and play each other's steps.
display=""
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3>"$out/xvfb.display" >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  kill -0 "$xvfb_pid" 2>/dev/null || break
  n="$(head -1 "$out/xvfb.display" 2>/dev/null || true)"
  if [[ "$n" =~ ^[0-9]+$ ]] && DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
    display=":$n"
    break
  fi
  sleep 0.1
done
[ -n "$display" ] || { echo "play: no X display could be started" >&2; cat "$out/xvfb.log" >&2; exit 1; }
export DISPLAY="$display"

mkdir -p "$home/data" "$home/config"
if [ -n "$seed" ]; then
  [ -d "$seed" ] || { echo "play: no folder $seed for --data" >&2; exit 2; }
  cp -a "$seed/." "$home/data/"
fi
XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  "$game" --size "$size" --log-input "${game_args[@]}" >"$out/kestrow.log" 2>&1 &
game_pid=$!

# Waits by the clock, not by a count of tries: on a busy machine each search itself takes long, and
# a game still starting is given its time as long as it runs.
window=""
window_wait=30
window_deadline=$((SECONDS + window_wait))
while [ "$SECONDS" -lt "$window_deadline" ]; do
  window="$(xdotool search --onlyvisible --name '^Kestrow$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$game_pid" 2>/dev/null || { echo "play: the game ended before its window showed" >&2; tail -20 "$out/kestrow.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "play: no game window after $window_wait s" >&2; tail -20 "$out/kestrow.log" >&2; exit 1; }
# Without a window manager nothing gives the window focus: do it, and put it in the corner.
xdotool windowmove "$window" 0 0 windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 1

count=0
started="$(date +%s.%N)"
shoot() {
  count=$((count + 1))
  local name at
  name="$(printf '%02d-%s' "$count" "$(echo "$1" | tr -c 'A-Za-z0-9_+-' '-' | sed 's/-*$//')")"
  at="$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
  import -window "$window" "$out/$name.png"
  echo "play: $at s: $1 -> $out/$name.png"
}
# A drag from where the pointer is: a move every 1/50 s along the straight line, sent as one
# xdotool command chain so the moves keep their pace.
drag() {
  local x="$1" y="$2" seconds="$3" button="$4" X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  # shellcheck disable=SC2046
  xdotool mousedown "$button" $(awk -v a="$X" -v b="$Y" -v x="$x" -v y="$y" -v s="$seconds" -v w="$window" 'BEGIN {
    n = int(s * 50); if (n < 2) n = 2
    for (i = 1; i <= n; i++)
      printf "mousemove --window %s %d %d sleep 0.02 ", w, a + (x - a) * i / n, b + (y - b) * i / n
  }') mouseup "$button"
}
for line in "${lines[@]}"; do
  read -r verb a b c d _ <<<"$line"
  case "$verb" in
    wait) sleep "${a:?wait needs seconds}" ;;
    key) xdotool key --delay 60 "${a:?key needs a key}"; sleep "$settle" ;;
    keydown) xdotool keydown "${a:?keydown needs a key}"; sleep "$settle" ;;
    keyup) xdotool keyup "${a:?keyup needs a key}"; sleep "$settle" ;;
    hold) xdotool keydown "${a:?hold needs a key}"; sleep "${b:?hold needs seconds}"; xdotool keyup "$a"; sleep "$settle" ;;
    move) xdotool mousemove --window "$window" "${a:?move needs X Y}" "${b:?move needs X Y}"; sleep 0.1 ;;
    click) xdotool click "${a:-1}"; sleep "$settle" ;;
    press) xdotool mousedown "${b:-1}"; sleep "${a:?press needs seconds}"; xdotool mouseup "${b:-1}"; sleep "$settle" ;;
    mousedown) xdotool mousedown "${a:-1}"; sleep 0.1 ;;
    mouseup) xdotool mouseup "${a:-1}"; sleep "$settle" ;;
    drag) drag "${a:?drag needs X Y}" "${b:?drag needs X Y}" "${c:-0.5}" "${d:-1}"; sleep "$settle" ;;
    wheel)
      # X buttons 4 and 5 are the wheel turned away and toward.
      n="${a:?wheel needs notches}"
      if [ "$n" -lt 0 ]; then xdotool click --repeat "$((-n))" --delay 40 5; else xdotool click --repeat "$n" --delay 40 4; fi
      sleep "$settle" ;;
    type)
      text="${line#type}"; text="${text# }"
      xdotool type --delay 40 -- "$text"; sleep "$settle" ;;
    expect-exit)
      seconds="${a:-10}"
      for _ in $(seq 1 "$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 10 }')"); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$game_pid" 2>/dev/null; then echo "play: the game did not end within $seconds s" >&2; exit 1; fi
      status=0; wait "$game_pid" || status=$?
      game_pid=""
      [ "$status" -eq 0 ] || { echo "play: the game ended with status $status" >&2; tail -20 "$out/kestrow.log" >&2; exit 1; }
      at="$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
      echo "play: $at s: the game ended by itself"
      break ;;
    shot) ;;
    clipboard)
      clip="$out/$(printf '%02d' "$((count + 1))")-clipboard.txt"
      if command -v xclip >/dev/null; then xclip -selection clipboard -o >"$clip" 2>/dev/null || : >"$clip"
      elif command -v xsel >/dev/null; then xsel --clipboard --output >"$clip" 2>/dev/null || : >"$clip"
      else echo "play: neither xclip nor xsel is installed: the clipboard was not read" | tee "$clip" >&2
      fi
      echo "play: the clipboard holds $(wc -c <"$clip") bytes -> $clip" ;;
    *) echo "play: unknown step '$line'" >&2; exit 2 ;;
  esac
  kill -0 "$game_pid" 2>/dev/null || { echo "play: the game ended during '$line'" >&2; tail -20 "$out/kestrow.log" >&2; exit 1; }
  shoot "$line"
done
echo "play: the game's log is $out/kestrow.log"
