#!/usr/bin/env bash
# End to end with the simulated amplifier: Refresh, accept "Connect", see the model in the title;
# then an amplifier that vanishes: one warning, and the editor is offline again.
set -u
app="$1"
fail() { echo "FAIL: $*" >&2; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator
trap 'rm -rf "$HOME"' EXIT

. "$(dirname "$0")/window-helpers.sh"

start_editor() {
  "$app" & pid=$!
  main=$(wait_for_window "^ Tessaro " 150) || fail "no main window"
}

accept_connect() { answer_yes "KDSseries amplifier connected"; }

wait_title() {
  for _ in $(seq 50); do
    [ "$(xdotool getwindowname "$main")" = "$1" ] && return 0
    sleep 0.1
  done
  fail "title is '$(xdotool getwindowname "$main")', not '$1'"
}

# 1. Connect through "Refresh".
TESSARO_SIM_FAULTS="" start_editor
accept_connect
wait_title " Tessaro [Device: KDS-500]"
echo "connected: $(xdotool getwindowname "$main")"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove "$((X + 95))" "$((Y + 139))" click 1   # "Refresh" is disabled while online: nothing happens
sleep 0.3
[ "$(xdotool getwindowname "$main")" = " Tessaro [Device: KDS-500]" ] || fail "Refresh changed an online session"
xdotool mousemove "$((X + 95))" "$((Y + 107))" click 1   # "Connect" while online: disconnect
wait_title " Tessaro [not connected!]"
xdotool mousemove "$((X + 95))" "$((Y + 139))" click 1   # "Refresh": asks again
accept_connect
wait_title " Tessaro [Device: KDS-500]"
kill "$pid"; wait "$pid" 2>/dev/null

# 2. The amplifier vanishes while connected: one warning, then offline.
TESSARO_SIM_FAULTS="vanish=5000" start_editor
accept_connect
wait_title " Tessaro [Device: KDS-500]"
# The warning comes when the amplifier vanishes, up to 8 s after the connect.
wait_for_window "USB connection error!" 80 >/dev/null || fail "no connection warning"
answer_yes "USB connection error!"
wait_title " Tessaro [not connected!]"
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name 'USB connection error!' 2>/dev/null)" ] || fail "a second warning"
echo "vanished amplifier: warned once, offline"
kill "$pid"; wait "$pid" 2>/dev/null
exit 0
