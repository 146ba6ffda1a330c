#!/usr/bin/env bash
# End to end: the editor opens its one window, refuses an unknown option, hands a second start's file
# to the running editor (and says why a second start's remote options are not taken), quits on close.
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
msg=$(env -u DISPLAY "$app" --osc-prot 9463 2>&1); rc=$?
[ "$rc" -eq 64 ] || fail "unknown option: exit code $rc"
grep -q "unknown option --osc-prot" <<<"$msg" || fail "unknown option said: $msg"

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

msg=$(timeout 10 "$app" 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "second instance: exit code $rc"
grep -q "already running" <<<"$msg" || fail "second instance said: $msg"
printf 'Handed over\r\nBEGIN_OSC_DATA\r\n/channel/1/limiter fff 60 200 100\r\nEND_OSC_DATA\r\n' >"$HOME/handed.kdp"
msg=$(cd "$HOME" && timeout 10 "$app" handed.kdp 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "second instance with a file: exit code $rc ($msg)"
[ "$msg" = "tessaro: the running editor opens $HOME/handed.kdp" ] || fail "second instance with a file said: $msg"
msg=$(timeout 10 "$app" --osc-port 9463 2>&1); rc=$?
[ "$rc" -eq 1 ] || fail "second instance with a remote: exit code $rc"
grep -q "remotes keep the options it started with" <<<"$msg" || fail "second instance with a remote said: $msg"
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
grep -q "handed.kdp" "$HOME/.config/Tessaro/Tessaro.settings" || fail "the handed file was not opened"
echo "closed cleanly"
