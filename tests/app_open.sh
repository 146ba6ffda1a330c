#!/usr/bin/env bash
# A preset file named on the command line (what a double-click on a .kdp does) is opened at start;
# on connecting, the editor asks, and "Send the editor's settings" puts the file's values on the wire.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator TESSARO_OSC_LOG="$HOME/wire.log"
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

mkdir -p "$HOME/My Shows"
printf 'Front fill\r\nBEGIN_OSC_DATA\r\n/channel/1/peq/3 sfff LS12 120.0 -4.5 0.71\r\n/channel/2/delay fi 3.25 180\r\nEND_OSC_DATA\r\n' \
  >"$HOME/My Shows/front fill.kdp"

(cd "$HOME/My Shows" && exec "$app" "front fill.kdp") & pid=$!
main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
send_editor_settings_on_connect
for _ in $(seq 50); do
  [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break
  sleep 0.1
done
[ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] || fail "not connected: $(xdotool getwindowname "$main")"

for _ in $(seq 50); do
  grep -Eq ' > .* /channel/2/delay fi +3.25 +180$' "$TESSARO_OSC_LOG" 2>/dev/null && break
  sleep 0.1
done
# The log pads numbers as the preset text does.
grep -Eq ' > .* /channel/1/peq/3 sfff LS12 +120.0 +-4.5 +0.71$' "$TESSARO_OSC_LOG" || fail "the file's PEQ band was not sent"
grep -Eq ' > .* /channel/2/delay fi +3.25 +180$' "$TESSARO_OSC_LOG" || fail "the file's delay was not sent"
echo "opened from the command line and sent: ok"
kill "$pid"; wait "$pid" 2>/dev/null
exit 0
