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
