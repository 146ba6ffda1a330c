#!/usr/bin/env bash
# Builds everything and runs every test; GUI tests get a virtual display when there is none.
# The link's threaded tests also run under ThreadSanitizer (skip with TESSARO_SKIP_TSAN=1).
# Last, the Debian package is built, checked, installed and removed (skip with TESSARO_SKIP_PACKAGE=1).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; fi
}

if [ "${TESSARO_SKIP_TSAN:-0}" != "1" ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_TSAN=ON
  # The link tests on the core library alone: no GUI module is compiled for this run.
  cmake --build build-tsan -j "$(nproc)" --target tessaro_link_tests
  echo "== link tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tessaro_link_tests --gtest_brief=1
fi

with_display ctest --test-dir build --output-on-failure --no-tests=error "$@"

if [ "${TESSARO_SKIP_PACKAGE:-0}" != "1" ]; then
  ./scripts/package.sh
fi
