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

# The test builds carry no (plain) or line-table-only (sanitizers, for their stack traces) debug
# information: it costs compile and link time and the tests do not read it. The test programs run
# in a few shards each rather than one process per case, and the plain build compiles the test
# code itself without optimisation (the libraries under test keep theirs). Every build compiles
# its sources in unity batches of sixteen files, which halves the compile time: file-local names
# must therefore differ between the files of one target.
unity="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_DEBUG_LEVEL=0 -DKIVO_TEST_PER_CASE=OFF \
  -DKIVO_TESTS_UNOPTIMIZED=ON $unity
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=address,undefined -DKIVO_BUILD_BENCH=OFF \
  -DKIVO_DEBUG_LEVEL=1 -DKIVO_TEST_PER_CASE=OFF $unity
cmake --build build-asan -j "$jobs" --target kivo_tests
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Only the files holding concurrency tests, and what they link, are built for ThreadSanitizer.
# Reports inside the font, text and drawing libraries the web view uses are suppressed (see
# tests/tsan.supp); the page check programs the tests start inherit the options.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=thread -DKIVO_BUILD_BENCH=OFF \
  -DKIVO_DEBUG_LEVEL=1 -DKIVO_TEST_FILES_MATCHING='Concurrency' -DKIVO_TEST_PER_CASE=ON $unity
cmake --build build-tsan -j "$jobs" --target kivo_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R 'Concurrency'

# The plain build's ctest has already run every fuzz harness once over its seeds (fuzz_seeds/*).
if [ -n "${KIVO_FUZZ_SECONDS:-}" ]; then
  ./scripts/fuzz.sh "$KIVO_FUZZ_SECONDS"
fi
