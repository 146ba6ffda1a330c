#!/usr/bin/env bash
# Cross-builds the Windows core (scripts/build-windows.sh --core) and runs it under Wine on a
# virtual display (Wine needs one to pass messages between threads): every test that needs no GUI,
# then tessaro-preset.exe factory, which must print exactly what the Linux build prints.
# Needs the Linux build in build/ for that comparison (scripts/test.sh makes it first).
#   --full   builds everything and the installer instead, and also runs
#            tests/windows/gui_and_installer.sh (install, .kdp association, connect, uninstall);
#            SHOT=FILE.png keeps a screenshot of the connected editor.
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
  wineserver -k >/dev/null 2>&1 || true
  if [ "$full" = 1 ] && [ "$status" = 0 ]; then
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
    tests/windows/gui_and_installer.sh "$bin/Tessaro-Setup-$version.exe" || status=1
  fi
  exit $status
fi

full=0
case "${1:-}" in
  --full) full=1 ;;
  "") ;;
  *) echo "usage: $0 [--full]" >&2; exit 2 ;;
esac
if [ "$full" = 1 ]; then ./scripts/build-windows.sh; else ./scripts/build-windows.sh --core; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== windows: core tests under Wine"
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
