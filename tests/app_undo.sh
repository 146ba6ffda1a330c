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
main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
answer_yes "KDSseries amplifier connected"
for _ in $(seq 50); do [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break; sleep 0.1; done
sleep 1.0 # the read-back

eval "$(xdotool getwindowgeometry --shell "$main")"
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
exit 0
