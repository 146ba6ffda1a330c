#!/usr/bin/env bash
# A two-way tuned in the real window as an engineer does it: the example preset opened and sent, each way
# measured through the "Simulated room" (the example woofer and tweeter), "Match levels", "Align", "Fit to
# target…" on each channel, both ways measured again together, Save as another name. Then the files must
# agree with the amplifier and with each other: the amplifier holds what was applied, the measurements and
# what was measured again are kept under the new name, and the command line's report of the saved preset
# finds the same deviation as the window wrote.
# TESSARO_E2E_SHOTS=FOLDER keeps a screenshot of the whole screen at each step.
set -u
app="$1"
tool="$2"
examples="$3"
fail() { echo "FAIL: $*" >&2; shot failed; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator
export TESSARO_SIM_STATE="$HOME/amplifier.state" TESSARO_SIM_ROOM_NOISE=-110
export TESSARO_SIM_SPEAKER_A="$examples/woofer.txt" TESSARO_SIM_SPEAKER_B="$examples/tweeter.txt"
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

show="$HOME/Show"
mkdir -p "$show"
cp "$examples/two-way.kdp" "$show/"
(cd "$show" && exec "$app" two-way.kdp) & pid=$!
main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
send_editor_settings_on_connect
for _ in $(seq 50); do [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break; sleep 0.1; done
sleep 1.5 # the settings sent
eval "$(xdotool getwindowgeometry --shell "$main")"
at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
held() { grep -F "$1" "$TESSARO_SIM_STATE" 2>/dev/null; }
# Waits until the amplifier holds a line matching the pattern.
amplifier_holds() { # grep -E pattern, what
  for _ in $(seq 40); do grep -Eq "$1" "$TESSARO_SIM_STATE" 2>/dev/null && return 0; sleep 0.1; done
  fail "the amplifier does not hold $2: $(grep -E "${1%% *}" "$TESSARO_SIM_STATE" | head -3)"
}

# The crossover page's "Measure…": which way (the choice's geometry C... places its list), then the
# measuring dialog (D...).
measure_way() { # 1: the list's row (0 A, 1 B, 2 both together)
  at 220 50; sleep 0.5  # Filter/Crossover
  at 559 253            # Measure…
  choice=$(wait_for_window "^Measure…$" 50) || fail "no question which way to measure"
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$choice" | sed 's/^/C/')"
  xdotool mousemove "$((CX + 174))" "$((CY + 97))" click 1; sleep 0.5
  xdotool mousemove "$((CX + 130))" "$((CY + 120 + 20 * $1))" click 1; sleep 0.3
  xdotool mousemove "$((CX + 131))" "$((CY + 160))" click 1
  dialog=$(wait_for_window "^Measure… (channel|both)" 50) || fail "no measuring dialog"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
}
# Clicks a button of the dialog and waits until the file its sweep writes appears; then closes it.
sweep() { # x file
  rm -f "$2"
  xdotool mousemove "$((DX + $1))" "$((DY + 466))" click 1
  for _ in $(seq 150); do [ -s "$2" ] && break; sleep 0.1; done
  [ -s "$2" ] || fail "no $(basename "$2") after the sweep"
  sleep 0.3; shot "measured-$(basename "$2" .txt)"
  xdotool mousemove "$((DX + 590))" "$((DY + 466))" click 1 # Close
  sleep 0.5
  xdotool windowactivate --sync "$main" 2>/dev/null || true
}

# 1. Each way on its own, timed by the loop-back (input 2, chosen once: both ways keep it).
measure_way 0
xdotool mousemove "$((DX + 205))" "$((DY + 184))" click 1; sleep 0.5 # Loop-back reference
xdotool mousemove "$((DX + 192))" "$((DY + 247))" click 1; sleep 0.3 # 2
sweep 100 "$show/two-way.measured-A.txt"
measure_way 1
sweep 100 "$show/two-way.measured-B.txt"
for way in A B; do
  grep -q "loop-back reference input 2" "$show/two-way.measured-$way.txt" || fail "way $way was not timed by the loop-back"
done

# 2. Match levels, then Align: the tweeter (B) is turned down and delayed, as the files ask.
at 220 50; sleep 0.3
at 651 253; answer_yes "^Match levels$"
amplifier_holds '^/channel/2/xover/gain f +-0\.[1-9]' "B's output gain turned down"
at 485 253; answer_yes "^Align$"
amplifier_holds '^/channel/2/delay fi +0\.[3-6][0-9] ' "B delayed by the alignment"
shot aligned

# 3. Fit to target on each channel's Parametric EQ page, applied.
at 330 50; sleep 0.5
at 592 255; answer_yes "Fit to target"
amplifier_holds '^/channel/1/peq/1 sfff PEQ 2k[0-9]+ +-' "A's break-up peak cut"
at 106 257; sleep 0.5 # Channel B
at 592 255; answer_yes "Fit to target"
amplifier_holds '^/channel/2/peq/1 sfff (PEQ|HS)' "a band fitted on B"
shot fitted

# 4. Both ways measured again together: held against their predicted sum.
measure_way 2
sweep 265 "$show/two-way.measured-again-AB.txt"
deviation=$(sed -n 's/.*deviation from the prediction: \([0-9.]*\) dB RMS.*/\1/p' "$show/two-way.measured-again-AB.txt")
[ -n "$deviation" ] || fail "the sum measured again says no deviation"
awk -v d="$deviation" 'BEGIN { exit !(d < 0.5) }' || fail "both ways measured again are $deviation dB RMS from their prediction"

# 5. Save as "TwoWay Show": the preset, its measurements and what was measured again under that name.
at 39 50; sleep 0.5   # Setup
at 373 138            # Save
chooser=$(wait_for_window "^Save as preset file" 50) || fail "no file chooser on Save"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$chooser" | sed 's/^/F/')"
xdotool mousemove "$((FX + 324))" "$((FY + 438))" click 1 # its file name box
sleep 0.2
xdotool key ctrl+a type "TwoWay Show"
xdotool key Return
saved="$show/TwoWay Show"
for _ in $(seq 50); do [ -s "$saved.kdp" ] && break; sleep 0.1; done
[ -s "$saved.kdp" ] || fail "nothing saved as TwoWay Show.kdp"
sleep 0.5; shot saved
for f in measured-A.txt measured-A.wav measured-B.txt measured-B.wav measured-again-AB.txt; do
  cmp -s "$show/two-way.$f" "$saved.$f" || fail "\"TwoWay Show.$f\" is not the measurement made"
done
kill "$pid"; wait "$pid" 2>/dev/null

# 6. The saved preset is what the amplifier holds, and the report finds what the window found.
for line in '/channel/2/xover/gain' '/channel/2/delay' '/channel/1/peq/1 ' '/channel/2/peq/1 '; do
  a=$(held "$line" | head -1 | tr -s ' ' | sed 's/ *$//'); p=$(grep -aF "$line" "$saved.kdp" | tr -d '\r' | tr -s ' ' | sed 's/ *$//')
  [ "$a" = "$p" ] || fail "the saved preset has \"$p\" where the amplifier holds \"$a\""
done
"$tool" report "$saved.kdp" -o "$HOME/report.html" --measurement-a "$saved.measured-A.txt" \
  --measurement-b "$saved.measured-B.txt" --again-ab "$saved.measured-again-AB.txt" >/dev/null || fail "no report"
reported=$(sed -n 's/.*Both ways measured together: matches the prediction within \([0-9.]*\) dB RMS.*/\1/p' "$HOME/report.html")
[ -n "$reported" ] || fail "the report holds no figure for both ways measured together"
awk -v r="$reported" -v d="$deviation" 'BEGIN { exit !(r - d < 0.0051 && d - r < 0.0051) }' \
  || fail "the report finds $reported dB RMS where the window wrote $deviation"
echo "two-way: levels matched, aligned, fitted; both ways measured again $deviation dB RMS from the prediction (report: $reported); saved as TwoWay Show"
exit 0
