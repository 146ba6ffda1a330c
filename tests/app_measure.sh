#!/usr/bin/env bash
# End to end in the real window: connect to the simulated amplifier, "Measure…" channel A through the
# "Simulated room" (a loudspeaker file made here), "Fit to target…" and Apply, "Measure again": the
# second measurement must meet the fit's prediction within 0.5 dB RMS (read from the file it is kept in).
# TESSARO_E2E_SHOTS=FOLDER keeps a screenshot of the whole screen at each step.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; shot failed; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator
export TESSARO_SIM_STATE="$HOME/amplifier.state" TESSARO_SIM_SPEAKER_A="$HOME/speaker.txt" TESSARO_SIM_ROOM_NOISE=-130
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

# A loudspeaker with a roll-off below 60 Hz, a bump at 900 Hz and a dip at 3.5 kHz.
awk 'BEGIN { print "Freq(Hz) SPL(dB)"; for (hz = 10; hz <= 24000; hz *= 1.02) {
  l = log(hz / 900) / log(2) / 0.5; d = log(hz / 3500) / log(2) / 0.3
  printf "%.3f %.3f\n", hz, 88 - 3 * log(1 + (60 / hz) ^ 4) / log(2) + 5 * exp(-l * l) - 4 * exp(-d * d) } }' > "$TESSARO_SIM_SPEAKER_A"

"$app" & pid=$!
connect_editor 1.5
at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
at 330 50; sleep 0.5 # the Parametric EQ tab
shot 1-peq-page

# The page's "Measure…" opens the dialog; its geometry (D...) places its buttons.
measure_dialog() {
  at 687 255
  dialog=$(wait_for_window "^Measure" 50) || fail "no measuring dialog"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
}
# Clicks a button of the dialog and waits until the file its sweep writes appears.
sweep() { # x y file
  rm -f "$3"
  xdotool mousemove "$((DX + $1))" "$((DY + $2))" click 1
  for _ in $(seq 150); do [ -s "$3" ] && return 0; sleep 0.1; done
  fail "no $(basename "$3") after the sweep"
}
TITLE_H=${TITLE_H:-26}

# 1. Measure channel A: the loudspeaker alone is attached beside the (unsaved) preset.
first="$HOME/.config/Tessaro/Untitled.measured-A.txt"
again="$HOME/.config/Tessaro/Untitled.measured-again-A.txt"
measure_dialog
shot 2-measure-dialog
sweep 100 "$((TITLE_H + 440))" "$first"
sleep 0.5; shot 3-measured
xdotool mousemove "$((DX + 590))" "$((DY + TITLE_H + 440))" click 1 # Close
sleep 0.5
grep -q "measured through the sound card" "$first" || fail "the measurement file says nothing of the sweep"

# 2. Fit to target (flat) and Apply.
xdotool windowactivate --sync "$main" 2>/dev/null
bands() { grep '/channel/1/peq' "$TESSARO_SIM_STATE" 2>/dev/null; }
before=$(bands)
at 592 255
answer_yes "Fit to target"
for _ in $(seq 30); do [ "$(bands)" != "$before" ] && break; sleep 0.1; done
[ "$(bands)" != "$before" ] || fail "the amplifier's bands did not change after Apply"
sleep 0.5; shot 4-fitted

# 3. Measure again: held against the prediction.
measure_dialog
sweep 265 "$((TITLE_H + 440))" "$again"
sleep 0.5; shot 5-measured-again
held=$(sed -n 's/.*deviation from the prediction: \([0-9.]*\) dB RMS.*/\1/p' "$again")
[ -n "$held" ] || fail "the second measurement says no deviation"
echo "measured again: $held dB RMS from the prediction"
awk -v d="$held" 'BEGIN { exit !(d < 0.5) }' || fail "the second measurement is $held dB RMS from the prediction (0.5 at most)"
xdotool mousemove "$((DX + 590))" "$((DY + TITLE_H + 440))" click 1
sleep 1.5; shot 6-overlay
kill "$pid"; wait "$pid" 2>/dev/null
exit 0
