#!/usr/bin/env bash
# Renders the generated demo through every engine effect and each of its presets into
# out/effects/, for listening: out/effects/<number>-<name>-<preset>.wav.
# Usage: scripts/render-effects.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
tool="$build/kivo-render"
if [ ! -x "$tool" ]; then
  echo "render-effects.sh: $tool is missing; build the project first" >&2
  exit 2
fi
# number:name:presets, one entry per row of the effect manager's table. The equaliser's two presets
# are alike by design (each only sets the volume byte to 67, all bands off), so 7-equaliser-0.wav
# and 7-equaliser-1.wav carry the same samples.
effects=(1:reverb:13 2:echo:9 3:chorus:10 4:phaser:6 5:alienwah:4 6:distortion:6 7:equaliser:2
  8:dynamic-filter:5)

mkdir -p out/effects
demo=out/effects/demo.wav
"$tool" --demo "$demo" >/dev/null
for entry in "${effects[@]}"; do
  IFS=: read -r number name presets <<<"$entry"
  for ((preset = 0; preset < presets; preset++)); do
    out="out/effects/$number-$name-$preset.wav"
    "$tool" --effect "$number/$preset" "$demo" "$out" >/dev/null
    echo "$out"
  done
done
