#!/usr/bin/env bash
# Builds everything and runs every test; GUI tests get a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

run_ctest=(ctest --test-dir build --output-on-failure --no-tests=error "$@")
if [ -n "${DISPLAY:-}" ]; then
  "${run_ctest[@]}"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run_ctest[@]}"
fi
