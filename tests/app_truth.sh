#!/usr/bin/env bash
# End to end with the simulated amplifier answering late (40 ms), driven like a sound engineer would:
# fast knob drags and a PEQ Reset must all reach the amplifier, and a load or mode change must never
# move a typed limiter threshold. The amplifier's settings are read from its state file.
# TESSARO_E2E_SHOT=FILE.png keeps a screenshot of the moment a check fails.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; [ -n "${TESSARO_E2E_SHOT:-}" ] && xwd -root -silent | /usr/bin/convert xwd:- "$TESSARO_E2E_SHOT"; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator TESSARO_SIM_FAULTS="delay=40"
export TESSARO_SIM_STATE="$HOME/amplifier.state"
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

# The amplifier's own value of a group's argument, from its state file (the live settings only).
amp() { # address, argument number (1 = first)
  [ -f "$TESSARO_SIM_STATE" ] || return 0
  awk -v a="$1" -v n="$2" '/^END_OSC_DATA/ { exit } $1 == a { print $(n + 2) }' "$TESSARO_SIM_STATE"
}

# Waits until the amplifier holds a value (the state file is written a little after each change).
amp_is() { # address, argument, expected text
  for _ in $(seq 40); do
    [ -f "$TESSARO_SIM_STATE" ] && [ "$(amp "$1" "$2")" = "$3" ] && return 0
    sleep 0.1
  done
  fail "$1 argument $2 is '$(amp "$1" "$2")' on the amplifier, not '$3'"
}

"$app" & pid=$!
main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
answer_yes "KDSseries amplifier connected"
for _ in $(seq 50); do
  [ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] && break
  sleep 0.1
done
sleep 3.5 # the read-back: 60 answers, each 40 ms late
eval "$(xdotool getwindowgeometry --shell "$main")"
px=$((X + 10)); py=$((Y + 64)) # the pages' top left corner on the screen
tab() { xdotool mousemove "$((X + $1))" "$((Y + 50))" click 1; sleep 0.5; }

# 1. Text typed without Return is dropped when the page background is clicked: a Return afterwards
#    finds no box to confirm, so the amplifier's delay stays. (First, before any alert has had the
#    keyboard.)
tab 117
xdotool mousemove "$((px + 86))" "$((py + 278))" click 1 # channel A's delay box (ms)
sleep 0.4; xdotool key --delay 80 ctrl+a BackSpace; xdotool type --delay 80 "123"; sleep 0.3
xdotool mousemove "$((px + 710))" "$((py + 150))" click 1 # the page background
sleep 0.3; xdotool key Return; sleep 1.5
delay=$(amp /channel/1/delay 1) # no file yet: nothing has changed on the amplifier
[ -z "$delay" ] || [ "$delay" = "0.00" ] || fail "the typed delay reached the amplifier: $delay ms"
echo "background click: the amplifier's delay is unchanged"

# 2. Three fast 50-pixel drags up on PEQ gain knobs: each ends near +6 dB on the amplifier.
tab 330
for band in 0 1 2; do
  kx=$((px + 108 + 80 * band)); ky=$((py + 260))
  xdotool mousemove "$kx" "$ky" mousedown 1
  for step in 1 2 3 4 5; do xdotool mousemove "$kx" "$((ky - 10 * step))"; done
  xdotool mouseup 1
done
sleep 1.5
for band in 1 2 3; do
  gain=$(amp "/channel/1/peq/$band" 3)
  awk -v g="$gain" 'BEGIN { exit !(g >= 5.0 && g <= 7.0) }' || fail "band $band ended at '$gain' dB on the amplifier"
done
echo "fast drags: bands 1-3 at $(amp /channel/1/peq/1 3), $(amp /channel/1/peq/2 3), $(amp /channel/1/peq/3 3) dB"

# 3. Reset: every band at its starting filter on the amplifier, band 1 included.
xdotool mousemove "$((px + 43))" "$((py + 258))" click 1
answer_yes "Reset Parametric EQ..."
amp_is /channel/1/peq/1 3 "+0.0"
amp_is /channel/1/peq/1 2 "40.0"
amp_is /channel/1/peq/8 2 "10k00"
echo "reset: band 1 at $(amp /channel/1/peq/1 2) Hz, $(amp /channel/1/peq/1 3) dB"

# 4. A typed 0.5 Vp with Channel Link on survives load and mode changes on both channels.
tab 117
for _ in 1 2 3; do # typing into a freshly focused box under Xvfb is sometimes lost: try again
  xdotool mousemove "$((px + 252))" "$((py + 306))" click 1 # the Vp box of channel A
  sleep 0.4; xdotool key --delay 80 ctrl+a BackSpace; xdotool type --delay 80 "0.5"; sleep 0.3
  xdotool key Return; sleep 1
  [ "$(amp /channel/1/limiter 1)" = "0.5" ] && break
done
amp_is /channel/1/limiter 1 "0.5"
xdotool mousemove "$((px + 360))" "$((py + 186))" click 1 # Channel Link: B takes A's 0.5 V
amp_is /channel/2/limiter 1 "0.5"
xdotool mousemove "$((px + 259))" "$((py + 354))" click 1 # channel A's load list
sleep 0.4; xdotool mousemove "$((px + 259))" "$((py + 354 + 57))" click 1 # its "4 Ohm"
sleep 0.5
xdotool mousemove "$((px + 60))" "$((py + 98))" click 1 # "Bi-Amp 1"
answer_yes "Changing Amplifier Mode..."
amp_is /ampmode 1 "BIAMP1"
xdotool mousemove "$((px + 60))" "$((py + 46))" click 1 # "Dual"
answer_yes "Changing Amplifier Mode..."
amp_is /ampmode 1 "DUAL"
sleep 0.5
amp_is /channel/1/limiter 1 "0.5"
amp_is /channel/2/limiter 1 "0.5"
echo "limiter: $(amp /channel/1/limiter 1) V and $(amp /channel/2/limiter 1) V after load and mode changes"

kill "$pid"; wait "$pid" 2>/dev/null
exit 0
