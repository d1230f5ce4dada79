#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the plain build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then the ThreadSanitizer build of the
# concurrency tests. KIVO_FUZZ_SECONDS=N also runs each fuzz target for N seconds.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
# Windows open on SDL's dummy driver unless a display driver is asked for.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
# Audio output goes to SDL's silent dummy device unless a driver is chosen.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=address,undefined -DKIVO_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=thread -DKIVO_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Concurrency'

if [ -n "${KIVO_FUZZ_SECONDS:-}" ]; then
  ./scripts/fuzz.sh "$KIVO_FUZZ_SECONDS"
fi
