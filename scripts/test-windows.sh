#!/usr/bin/env bash
# Cross-builds for Windows (scripts/build-windows.sh: Tessaro.exe, tessaro-preset.exe, the core
# tests and the installer) and runs it under Wine on a virtual display (Wine needs one to pass
# messages between threads): every test that needs no GUI; tessaro-preset.exe factory, which must
# print exactly what the Linux build prints; measure --list-devices and a sweep through the
# simulated room; then tests/windows/gui_and_installer.sh (install, .kdp association, the editor
# connecting to the simulated amplifier, uninstall). Any failure fails the script.
# Needs the Linux build in build/ for the comparison (scripts/test.sh makes it first).
#   --core   the core only (no editor, no installer, no GUI test): quicker, for work on the core
# SHOT=FILE.png keeps a screenshot of the connected editor.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build-windows/tessaro
export WINEPREFIX=$PWD/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The part that runs on the display: this script again, with the folder for the outputs.
if [ "${1:-}" = "--under-display" ]; then
  full=$3
  wineboot --init >/dev/null 2>&1 || true
  status=0
  wine "$bin/tessaro_core_tests.exe" --gtest_brief=1 || status=1
  wine "$bin/tessaro-preset.exe" factory >"$2/factory-windows.txt" || status=1
  # The measuring parts: the device types (WASAPI and DirectSound) listed, and a sweep through the
  # simulated room measured and written.
  wine "$bin/tessaro-preset.exe" measure --list-devices >"$2/devices.txt" || { echo "windows: FAIL: measure --list-devices"; status=1; }
  TESSARO_DEVICE=simulator wine "$bin/tessaro-preset.exe" measure --list-devices | grep -q "^Simulated room" \
    || { echo "windows: FAIL: the simulated room is not listed"; status=1; }
  if TESSARO_DEVICE=simulator wine "$bin/tessaro-preset.exe" measure --out "Z:$2/m.txt" --length 1 >"$2/measure.txt" 2>&1 \
     && grep -q "^impulse response" "$2/measure.txt" && [ -s "$2/m.wav" ]; then
    echo "windows: measured through the simulated room: $(head -n 1 "$2/measure.txt")"
  else
    echo "windows: FAIL: measuring through the simulated room"; cat "$2/measure.txt"; status=1
  fi
  wineserver -k >/dev/null 2>&1 || true
  if [ "$full" = 1 ] && [ "$status" = 0 ]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
    tests/windows/gui_and_installer.sh "$bin/Tessaro-Setup-$version.exe" || status=1
  fi
  exit $status
fi

full=1
case "${1:-}" in
  --core) full=0 ;;
  --full|"") ;;
  *) echo "usage: $0 [--core]" >&2; exit 2 ;;
esac
if [ "$full" = 1 ]; then ./scripts/build-windows.sh; else ./scripts/build-windows.sh --core; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== windows: under Wine"
if [ -n "${DISPLAY:-}" ]; then
  "$0" --under-display "$out" "$full"
else
  xvfb-run -a -s "-screen 0 1280x900x24" "$0" --under-display "$out" "$full" 2>&1 | grep -v '^X connection to'
  [ "${PIPESTATUS[0]}" = 0 ]
fi

echo "== windows: tessaro-preset.exe factory against the Linux build"
linux_tool=build/tessaro-preset
[ -x "$linux_tool" ] || { echo "windows: $linux_tool is missing: run scripts/test.sh (or build build/) first" >&2; exit 1; }
"$linux_tool" factory >"$out/factory-linux.txt"
if ! cmp -s "$out/factory-linux.txt" "$out/factory-windows.txt"; then
  diff <(od -c "$out/factory-linux.txt") <(od -c "$out/factory-windows.txt") | head -n 20 >&2
  echo "windows: FAIL: tessaro-preset.exe factory differs from the Linux build" >&2
  exit 1
fi
echo "windows: factory output identical ($(wc -c <"$out/factory-linux.txt") bytes)"
