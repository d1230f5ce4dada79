#!/usr/bin/env bash
# Installs what is missing, builds, and renders a generated demo signal through the effect.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Every program, the generated resources and the benchmark in one Release build; the test
# programs are built by test.sh in build-test/.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
out_dir="${KIVO_OUT_DIR:-$PWD/out}"
mkdir -p "$out_dir"
./build/kivo-render --demo "$out_dir/demo-in.wav"
./build/kivo-render "$out_dir/demo-in.wav" "$out_dir/demo-out.wav" "$@"
echo "Rendered: $out_dir/demo-out.wav (input: $out_dir/demo-in.wav)"
# Screenshots of the effect panel at its design size and at twice that.
./build/kivo-snapshot "$out_dir/panel.png" --size 1024x400
./build/kivo-snapshot "$out_dir/panel-2x.png" --size 2048x800
echo "Panel: $out_dir/panel.png $out_dir/panel-2x.png"
# The resource page "help.html" as the help screen draws it.
./build/kivo-help-page "$out_dir/help-page.png"
echo "Help page: $out_dir/help-page.png"
# The container application: finds the effect through its manifest, embeds its panel (Unit),
# loops a demo file through it (Play), Help and Info show the maker's pages. Without a display
# it runs a scripted session headless and writes a screenshot and the sound card's output.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${KIVO_HEADLESS:-}" ]; then
  ./build/Kivo_Zell_Chorus
else
  script="$out_dir/app-session.txt"
  printf '%s\n' "run 2" "tap Unit" "tap Play" "run 3" "snapshot $out_dir/app-screen.png" "tap Stop" \
    "tap Help" "run 3" "snapshot $out_dir/app-help.png" "tap Close" "tap Info" "tap Close" "quit" > "$script"
  rm -f "$out_dir/app-audio.raw"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out_dir/app-audio.raw" \
    KIVO_URL_OPEN_LOG="$out_dir/app-urls.txt" KIVO_UI_SCRIPT="$script" ./build/Kivo_Zell_Chorus
  sox -t raw -r 48000 -e floating-point -b 32 -c 2 "$out_dir/app-audio.raw" "$out_dir/app-audio.wav"
  rm -f "$out_dir/app-audio.raw"
  echo "Application session: $out_dir/app-screen.png $out_dir/app-help.png $out_dir/app-audio.wav"
fi
