#!/usr/bin/env bash
# End to end: the editor opens its one window, refuses a second instance and quits on close.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; kill "${pid:-0}" 2>/dev/null; exit 1; }

# Without a display the editor explains itself instead of crashing.
msg=$(env -u DISPLAY "$app" 2>&1); rc=$?
[ "$rc" -eq 1 ] || fail "no-display exit code $rc"
grep -q "xvfb-run" <<<"$msg" || fail "no-display message: $msg"

# --version and --help answer without a display and before the framework starts.
msg=$(env -u DISPLAY "$app" --version 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "--version exit code $rc"
grep -Eq "^tessaro \(Tessaro\) [0-9]+\.[0-9]+\.[0-9]+$" <<<"$(head -n 1 <<<"$msg")" || fail "--version said: $msg"
env -u DISPLAY "$app" --help | grep -q -- "--version" || fail "--help"

[ -n "${DISPLAY:-}" ] || { echo "no display: skipping the window checks"; exit 0; }
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT

"$app" & pid=$!
wid=""
for _ in $(seq 150); do
  # A window can match the search and still be on its way (no name yet when asked again).
  wid=$(xdotool search --name "^ Tessaro " 2>/dev/null | head -n 1)
  [ -n "$wid" ] && [[ "$(xdotool getwindowname "$wid" 2>/dev/null)" == " Tessaro "* ]] && break
  wid=""
  sleep 0.1
done
[ -n "$wid" ] || fail "no window titled ' Tessaro '"
title=$(xdotool getwindowname "$wid")
[[ "$title" == " Tessaro "* ]] || fail "title '$title'"
echo "window '$title'"

timeout 10 "$app"; rc=$?
[ "$rc" -ne 124 ] || fail "second instance did not exit"
kill -0 "$pid" 2>/dev/null || fail "first instance died when the second started"
[ "$(xdotool search --name '^ Tessaro ' | wc -l)" -eq 1 ] || fail "more than one window"

# Press the close button drawn at the right end of the framework's title bar. The window is found
# by its title while it may still be 128 x 128 at 0,0: wait until it has its size and place.
last=""
for _ in $(seq 100); do
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$WIDTH" -ge 900 ] && [ "$X $Y $WIDTH" = "$last" ] && break
  last="$X $Y $WIDTH"
  sleep 0.1
done
xdotool mousemove "$((X + WIDTH - 12))" "$((Y + 12))" click 1
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running after close"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after close"
echo "closed cleanly"
