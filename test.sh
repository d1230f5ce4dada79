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
# must therefore differ between the files of one target. With so few translation units a
# precompiled header costs more than it saves, so none is made.
unity="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON"

# Each sanitizer build compiles at the lowest priority while the previous stage's tests run, on
# what they leave idle (tests that wait on a clock, a sound card or a child); its log is shown
# only when it fails.
behind_pid=""
# A failing stage ends the build behind it too (ninja ends its compilers on SIGTERM).
trap 'if [ -n "$behind_pid" ]; then pkill -TERM -P "$behind_pid" || true; kill "$behind_pid" 2>/dev/null || true; fi' EXIT
build_behind() { # dir, then cmake --build arguments
  local dir=$1
  shift
  nice -n 19 cmake --build "$dir" "$@" > "$dir.build.log" 2>&1 &
  behind_pid=$!
}
wait_behind() { # dir
  if ! wait "$behind_pid"; then
    cat "$1.build.log"
    echo "test.sh: building $1 failed" >&2
    exit 1
  fi
  behind_pid=""
  tail -n 1 "$1.build.log"
}

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_DEBUG_LEVEL=0 -DKIVO_TEST_PER_CASE=OFF \
  -DKIVO_TESTS_UNOPTIMIZED=ON $unity
cmake --build build-test -j "$jobs"

# The AddressSanitizer build optimises the libraries lightly (-O1, as that sanitizer advises:
# the instrumented code runs several times faster) and keeps the test code unoptimised.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=address,undefined -DKIVO_BUILD_BENCH=OFF \
  -DKIVO_DEBUG_LEVEL=1 -DKIVO_TEST_PER_CASE=OFF "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
  -DKIVO_TESTS_UNOPTIMIZED=ON $unity
build_behind build-asan -j "$jobs" --target kivo_tests
# The plain tests run two per core: many of them wait on a clock, a sound card or a child.
ctest --test-dir build-test --output-on-failure -j "$((jobs * 2))"
wait_behind build-asan

# Only the files holding concurrency tests, and what they link, are built for ThreadSanitizer.
# What the libraries that are not built with it (fonts, text, drawing, OpenMP) do inside
# themselves is ignored, their own synchronisation being invisible to it; every access of the
# project's code is still checked. The page check programs the tests start inherit the options.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=thread -DKIVO_BUILD_BENCH=OFF \
  -DKIVO_DEBUG_LEVEL=1 -DKIVO_TEST_FILES_MATCHING='Concurrency' -DKIVO_TEST_PER_CASE=ON $unity
build_behind build-tsan -j "$jobs" --target kivo_tests
# The sanitized tests also run two per core, for the same reason.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$((jobs * 2))"
wait_behind build-tsan
TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R 'Concurrency'

# The plain build's ctest has already run every fuzz harness once over its seeds (fuzz_seeds/*).
if [ -n "${KIVO_FUZZ_SECONDS:-}" ]; then
  ./scripts/fuzz.sh "$KIVO_FUZZ_SECONDS"
fi
