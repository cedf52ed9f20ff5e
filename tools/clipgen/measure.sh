#!/usr/bin/env bash
# Measures every clip of the bank with sox: length, peak, RMS, DC offset and flat factor (runs of
# samples at the peak, which clipping leaves near full scale), one line each, and flags what is wrong. With
# --spectrograms DIR it also draws each clip's spectrogram there as a PNG.
#
#   tools/clipgen/measure.sh [build/assets/sound] [--spectrograms DIR]
set -euo pipefail
dir="${1:-build/assets/sound}"
shots=""
if [ "${2:-}" = "--spectrograms" ]; then shots="${3:?a folder for the spectrograms}"; mkdir -p "$shots"; fi
command -v sox >/dev/null || { echo "measure: sox is not installed (scripts/setup.sh installs it)"; exit 2; }
printf "%-22s %8s %8s %8s %9s %5s  %s\n" clip "length" "peak dB" "rms dB" "dc" "flat" ""
bad=0
for f in "$dir"/*.wav; do
  name=$(basename "$f" .wav)
  stats=$(sox "$f" -n stats 2>&1)
  get() { echo "$stats" | awk -v k="$1" 'index($0, k) == 1 { print $(NF - ('"${2:-0}"')) ; exit }'; }
  len=$(get "Length s"); pk=$(get "Pk lev dB"); rms=$(get "RMS lev dB"); dc=$(get "DC offset"); flat=$(get "Flat factor")
  note=""
  awk -v p="$pk" 'BEGIN { exit !(p > -0.3) }' && note="$note CLIPS"
  awk -v d="$dc" 'BEGIN { exit !(d > 0.001 || d < -0.001) }' && note="$note DC"
  awk -v x="$flat" -v p="$pk" 'BEGIN { exit !(x > 0 && p > -1) }' && note="$note FLAT"
  [ -n "$note" ] && bad=$((bad + 1))
  printf "%-22s %7.3fs %8s %8s %9s %5s %s\n" "$name" "$len" "$pk" "$rms" "$dc" "$flat" "$note"
  if [ -n "$shots" ]; then sox "$f" -n remix - spectrogram -x 600 -y 257 -z 90 -t "$name" -o "$shots/$name.png"; fi
done
echo "measure: $bad clip(s) with a problem"
[ "$bad" -eq 0 ]
