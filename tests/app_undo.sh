#!/usr/bin/env bash
# End to end in the real window: a frequency typed and confirmed with Return, then Ctrl+Z while the
# field still has the focus: the edit is undone and the restored band is sent (seen in the wire
# log), not just the field's text; Ctrl+Y sends it again.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator
export TESSARO_OSC_LOG="$HOME/wire.log"
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"
# The decoded text of the last band 3 message sent to the amplifier.
last_band3() { grep ' > ' "$TESSARO_OSC_LOG" | grep -o '/channel/1/peq/3 sfff .*' | tail -n 1; }
wait_band3() {
  for _ in $(seq 50); do
    case "$(last_band3)" in *"$1"*) return 0 ;; esac
    sleep 0.1
  done
  fail "band 3 last sent as '$(last_band3)', expected '$1'"
}

"$app" & pid=$!
connect_editor 1.0
xdotool mousemove "$((X + 320))" "$((Y + 46))" click 1     # "Parametric EQ"
sleep 0.4
xdotool mousemove "$((X + 277))" "$((Y + 421))" click 1    # band 3's frequency field
sleep 0.2
xdotool type --delay 40 "1k50"
xdotool key Return
wait_band3 "PEQ 1k50"
echo "typed: $(last_band3)"

xdotool key ctrl+z
wait_band3 "PEQ 200.0"
echo "undone: $(last_band3)"
xdotool key ctrl+y
wait_band3 "PEQ 1k50"
echo "redone: $(last_band3)"

kill "$pid"; wait "$pid" 2>/dev/null

# A switched-off shelf stays a shelf through Reset and its undo: opened from a file with band 3 an
# LS12, sent on connecting ("Send the editor's settings"), then Filter 3 off, Reset, Yes, Ctrl+Z and
# Filter 3 on again must send the LS12, not a peak.
printf 'Shelf\r\nBEGIN_OSC_DATA\r\n/channel/1/peq/3 sfff LS12 80.0 +2.0 1.00\r\nEND_OSC_DATA\r\n' >"$HOME/shelf.kdp"
(cd "$HOME" && exec "$app" shelf.kdp) & pid=$!
main=$(wait_for_window "^ Tessaro " 150) || fail "no main window (file)"
send_editor_settings_on_connect
wait_band3 "LS12 80.0"
sleep 1.0
xdotool windowactivate --sync "$main" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove "$((X + 320))" "$((Y + 46))" click 1     # "Parametric EQ"
sleep 0.4
xdotool mousemove "$((X + 287))" "$((Y + 289))" click 1    # "Filter 3": off
wait_band3 "OFF 80.0"
xdotool mousemove "$((X + 51))" "$((Y + 323))" click 1     # "Reset"
answer_yes "Reset Parametric EQ..."
wait_band3 "PEQ 200.0"
xdotool key ctrl+z
wait_band3 "OFF 80.0"
sleep 0.3
xdotool mousemove "$((X + 287))" "$((Y + 289))" click 1    # "Filter 3": on
wait_band3 "LS12 80.0"
echo "reset undone, switched on: $(last_band3)"

kill "$pid"; wait "$pid" 2>/dev/null
exit 0
