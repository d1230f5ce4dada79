#!/usr/bin/env bash
# Installs what is missing, builds, and renders a generated demo signal through the effect.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target kivo-render
out_dir="${KIVO_OUT_DIR:-$PWD/out}"
mkdir -p "$out_dir"
./build/kivo-render --demo "$out_dir/demo-in.wav"
./build/kivo-render "$out_dir/demo-in.wav" "$out_dir/demo-out.wav" "$@"
echo "Rendered: $out_dir/demo-out.wav (input: $out_dir/demo-in.wav)"
# Screenshots of the effect panel at its design size and at twice that.
cmake --build build -j "$(nproc)" --target kivo-snapshot
./build/kivo-snapshot "$out_dir/panel.png" --size 1024x400
./build/kivo-snapshot "$out_dir/panel-2x.png" --size 2048x800
echo "Panel: $out_dir/panel.png $out_dir/panel-2x.png"
