#!/usr/bin/env bash
# End to end in the real window: the undo keys wherever the focus is, and A/B after a load change.
# - A load change, then A/B there and back: the link stays up and "/speaker" never goes out.
# - Every typed field of every page: type, Return, Ctrl+Z; the amplifier (its state file) holds the
#   typed value, then its own again.
# - Ctrl+Z after a click on the page background, and after a question box closed.
# TESSARO_E2E_SHOT=FILE.png keeps a screenshot of the moment a check fails.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; [ -n "${TESSARO_E2E_SHOT:-}" ] && xwd -root -silent | /usr/bin/convert xwd:- "$TESSARO_E2E_SHOT"; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator
export TESSARO_SIM_STATE="$HOME/amplifier.state" TESSARO_OSC_LOG="$HOME/wire.log"
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

# The amplifier's line for a group, from its state file (the live settings only).
amp() { [ -f "$TESSARO_SIM_STATE" ] && awk -v a="$1" '/^END_OSC_DATA/ { exit } $1 == a { print }' "$TESSARO_SIM_STATE"; }
amp_becomes() { # address, line it must differ from, or "=" and the line it must equal
  for _ in $(seq 40); do
    now=$(amp "$1")
    if [ "$2" = "=" ]; then [ "$now" = "$3" ] && return 0; else [ -n "$now" ] && [ "$now" != "$2" ] && return 0; fi
    sleep 0.1
  done
  return 1
}

"$app" & pid=$!
connect_editor 1.5
tab() { xdotool mousemove "$((X + $1))" "$((Y + 50))" click 1; sleep 0.5; }
at() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }

# 1. Load 4 Ohm on channel A, then A/B and back: no "/speaker", no lost link.
tab 117
at 269 418; sleep 0.4; at 269 475; sleep 0.5 # channel A's load list, its "4 Ohm"
at 823 339; sleep 0.5; at 823 339; sleep 3 # A/B to B and back; four unanswered sends take 2 s
xdotool search --onlyvisible --name "USB connection error" >/dev/null 2>&1 && fail "the link was lost after A/B"
[ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] || fail "offline after A/B"
grep ' > ' "$TESSARO_OSC_LOG" | grep -q '/speaker' && fail "\"/speaker\" was sent"
echo "load change and A/B: link kept, no /speaker sent"

# 2. Every typed field: tab, field (x y in the window), text, the group it sets.
fields=(
  "117 95 344 12 /channel/1/delay"          # Configuration: delay in ms
  "117 95 372 2.5 /channel/1/delay"         # in metres
  "117 95 400 7 /channel/1/delay"           # in feet
  "117 262 344 -12.5 /channel/1/limiter"    # threshold in dBFS
  "117 262 372 10 /channel/1/limiter"       # threshold in Vp
  "117 222 508 200 /channel/1/limiter"      # hold
  "117 306 508 400 /channel/1/limiter"      # release
  "225 100 427 90 /channel/1/xover/hp"      # Filter/Crossover: high-pass frequency
  "225 194 365 -3 /channel/1/xover/gain"    # output gain
  "330 119 354 -4.5 /channel/1/peq/1"       # Parametric EQ: gain
  "330 119 422 63.3 /channel/1/peq/1"       # frequency
  "330 119 486 2.5 /channel/1/peq/1"        # quality
  "440 99 363 -6 /channel/1/deq/1/comp"     # Dynamic EQ: gain
  "440 279 363 -20 /channel/1/deq/1/comp"   # threshold
  "440 58 466 80 /channel/1/deq/1/filt"     # frequency
  "440 135 466 3.3 /channel/1/deq/1/filt"   # quality
  "440 234 466 20 /channel/1/deq/1/time"    # attack
  "440 314 466 500 /channel/1/deq/1/time"   # release
)
for row in "${fields[@]}"; do
  read -r t fx fy text address <<< "$row"
  tab "$t"
  before=$(amp "$address")
  typed=0
  for _ in 1 2 3; do # typing into a freshly focused box under Xvfb is sometimes lost: try again
    at "$fx" "$fy"; sleep 0.4
    xdotool key --delay 60 ctrl+a BackSpace; xdotool type --delay 60 -- "$text"; sleep 0.2; xdotool key Return
    amp_becomes "$address" "$before" && { typed=1; break; }
  done
  [ "$typed" = 1 ] || fail "typing $text at $fx,$fy (tab $t) never reached $address"
  xdotool key ctrl+z
  amp_becomes "$address" = "$before" || fail "Ctrl+Z after typing $text: $address is '$(amp "$address")', not '$before'"
  echo "typed $text, undone: $before"
done

# 3. Ctrl+Z after a click on the page background.
tab 117
before=$(amp /channel/1/delay)
at 95 344; sleep 0.4; xdotool key --delay 60 ctrl+a BackSpace; xdotool type --delay 60 "33"; xdotool key Return
amp_becomes /channel/1/delay "$before" || fail "the typed delay never arrived"
at 720 214; sleep 0.3 # the page background
xdotool key ctrl+z
amp_becomes /channel/1/delay = "$before" || fail "Ctrl+Z after a background click did nothing"
echo "undo after a background click: $before"

# 4. Ctrl+Z after a question box: the mode change itself is undone.
at 65 162 # "Bi-Amp 1"
answer_yes "Changing Amplifier Mode..."
amp_becomes /ampmode "/ampmode s DUAL" || fail "the mode change never arrived"
xdotool key ctrl+z
amp_becomes /ampmode = "/ampmode s DUAL" || fail "Ctrl+Z after a question box did nothing: $(amp /ampmode)"
echo "undo after a question box: $(amp /ampmode)"

kill "$pid"; wait "$pid" 2>/dev/null
exit 0
