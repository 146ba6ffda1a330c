#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Tessaro

if [ "$(uname -s)" = "Linux" ] && [ -z "${DISPLAY:-}" ]; then
  echo "No display: DISPLAY is not set. Run this from a desktop session, or start a virtual one:" >&2
  echo "  xvfb-run -a ./scripts/run.sh" >&2
  exit 1
fi
exec ./build/Tessaro "$@"
