#!/usr/bin/env bash
# Builds everything and runs every test; GUI tests get a virtual display when there is none.
# The link's threaded tests also run under ThreadSanitizer (skip with TESSARO_SKIP_TSAN=1); the tests
# that need no GUI run again under AddressSanitizer and UBSan, built with clang (TESSARO_SKIP_ASAN=1);
# each fuzz target runs for 10 s (TESSARO_SKIP_FUZZ=1; longer runs by hand: scripts/fuzz.sh SECONDS); the soak runs for 1 minute (TESSARO_SKIP_SOAK=1).
# The Windows build the README promises (editor, tool, installer) is cross-built; under Wine the core
# tests run, the installer installs, the editor connects to the simulated amplifier (TESSARO_SKIP_WINDOWS=1). Last, the
# Debian package is built, checked, installed and removed (skip with TESSARO_SKIP_PACKAGE=1).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step says how far into the run it starts, so the CI time can be read per step.
stage() { printf '== %s (%dm%02ds in)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }
SECONDS=0

if [ "${TESSARO_SKIP_WINDOWS:-0}" != "1" ]; then ./scripts/install-deps.sh --windows; else ./scripts/install-deps.sh; fi
stage "Release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

if [ "${TESSARO_SKIP_TSAN:-0}" != "1" ]; then
  stage "ThreadSanitizer build"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_TSAN=ON
  # The link tests on the core library alone: no GUI module is compiled for this run.
  cmake --build build-tsan -j "$(nproc)" --target tessaro_link_tests
  stage "link tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tessaro_link_tests --gtest_brief=1
fi

# The Windows build compiles while CTest runs: CTest mostly waits (on the editor, the display, the
# remotes), so the two share the cores well and the CI budget saves most of one of them. The build
# runs at the lowest priority, so the tests get the CPU when they need it; the sound test on JACK's
# dummy backend, whose periods must come on time, runs after it.
windows_build=""
if [ "${TESSARO_SKIP_WINDOWS:-0}" != "1" ]; then
  mkdir -p build-windows
  TESSARO_WINDOWS_OPTIMIZE=-O1 nice -n 19 ./scripts/build-windows.sh >build-windows/build.log 2>&1 &
  windows_build=$!
  trap '[ -z "$windows_build" ] || kill "$windows_build" 2>/dev/null || true' EXIT
fi

stage "CTest (the Windows build beside it)"
with_display ctest --test-dir build --output-on-failure --no-tests=error -E '^capture_jack$' "$@"

if [ -n "$windows_build" ]; then
  stage "waiting for the Windows build"
  if ! wait "$windows_build"; then
    tail -n 60 build-windows/build.log
    echo "the Windows build failed (whole log: build-windows/build.log)"
    exit 1
  fi
  windows_build=""
fi
stage "the sound path on JACK, alone"
ctest --test-dir build --output-on-failure --no-tests=error -R '^capture_jack$' "$@"

# One clang build serves the sanitizer run of the tests and the fuzz targets (scripts/fuzz.sh). It runs
# the tests that need no GUI (the core, the link, the commands, the tool they start, hidapi's layer):
# where outside input is parsed and memory is managed by hand. The GUI modules would cost the CI budget
# another ten minutes under the sanitizers (by hand: README, "Sanitizers").
if [ "${TESSARO_SKIP_ASAN:-0}" != "1" ]; then
  stage "AddressSanitizer build"
  CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARO_SANITIZE=ON -DTESSARO_FUZZ=ON
  cmake --build build-asan -j "$(nproc)" --target tessaro_core_linux_tests tessaro_hidapi_tests
  stage "the core's tests under AddressSanitizer and UBSan"
  export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1"
  build-asan/tessaro_core_linux_tests --gtest_brief=1
  build-asan/tessaro_hidapi_tests --gtest_brief=1
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

if [ "${TESSARO_SKIP_WINDOWS:-0}" != "1" ]; then
  stage "Windows: core tests, installer and editor under Wine"
  TESSARO_WINDOWS_OPTIMIZE=-O1 ./scripts/test-windows.sh
fi

if [ "${TESSARO_SKIP_FUZZ:-0}" != "1" ]; then
  stage "fuzz targets, 10 s each"
  ./scripts/fuzz.sh 10
fi

if [ "${TESSARO_SKIP_SOAK:-0}" != "1" ]; then
  stage "soak, 1 minute"
  ./scripts/soak 1
fi

if [ "${TESSARO_SKIP_PACKAGE:-0}" != "1" ]; then
  stage "Debian package"
  ./scripts/package.sh
fi
stage "all passed"
