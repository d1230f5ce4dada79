#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for N seconds (default 60)
# over a small generated seed corpus. Exits non-zero when a target finds a crash, a leak or
# undefined behaviour; the input that caused it is kept in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(fuzz_xml_data fuzz_xml_file fuzz_presets fuzz_full_state fuzz_render_block fuzz_midi_file fuzz_midi_read fuzz_pattern_song fuzz_midi_player)
# One target alone: scripts/fuzz.sh SECONDS TARGET
if [ -n "${2:-}" ]; then targets=("$2"); fi
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz.sh: clang is needed (KIVO_FUZZ_SECONDS=1 ./scripts/install-deps.sh installs it)" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKIVO_FUZZ=ON -DKIVO_BUILD_BENCH=OFF
cmake --build build-fuzz -j "${KIVO_FUZZ_JOBS:-4}" --target "${targets[@]}"

seeds=build-fuzz/seeds
./scripts/fuzz-seeds.sh "$seeds"
mkdir -p build-fuzz/artifacts

status=0
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  binary="build-fuzz/tests/fuzz/$target"
  target_seeds="$seeds/xml"
  case "$target" in
    fuzz_presets|fuzz_full_state)
      binary="build-fuzz/tests/fuzz/presets/$target"
      target_seeds=tests/fuzz/presets/seeds ;;
    fuzz_midi_file|fuzz_midi_read|fuzz_pattern_song|fuzz_midi_player)
      target_seeds="$seeds/midi" ;;
    fuzz_render_block)
      binary="build-fuzz/tests/fuzz/presets/$target"
      target_seeds="$seeds/render" ;;
  esac
  echo "== $target: ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -max_len=16384 -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
      "$corpus" "$target_seeds"; then
    echo "== $target FAILED (see build-fuzz/artifacts/)"
    status=1
  fi
done
exit "$status"
