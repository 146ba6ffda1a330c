#!/usr/bin/env bash
# The rack window with eight simulated amplifiers: every one connects (the event log says so), a
# click on a group's "+1 dB" moves the output gains of exactly its members (the amplifiers' own state
# files), a click on a scene recalls it on its amplifiers, and the log records both.
# TESSARO_E2E_SHOTS=FOLDER keeps a screenshot of the whole screen at each step.
set -u
app=$(realpath "$1")
tool=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; shot failed; kill "${pid:-0}" 2>/dev/null; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no display: skipping"; exit 0; }
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator TESSARO_SIM_COUNT=8
export TESSARO_SIM_STATE="$HOME/state"
trap 'rm -rf "$HOME"' EXIT
. "$(dirname "$0")/window-helpers.sh"
log="$HOME/.config/Tessaro/events.log"

cd "$HOME"
"$tool" system pull venue.kdr >/dev/null || fail "system pull"
printf '\r\n[group]\r\nname=Mains\r\ngain=+0.0\r\ndelay=+0.00\r\nmember=SIM0001 A\r\nmember=SIM0001 B\r\nmember=SIM0002 A\r\nmember=SIM0002 B\r\n\r\n[group]\r\nname=Subs\r\ngain=+0.0\r\ndelay=+0.00\r\nmember=SIM0003 A\r\nmember=SIM0003 B\r\n\r\n[scene]\r\nname=Show\r\nrecall=2 SIM0004\r\n' >> venue.kdr

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$app" --rack --osc-port "$port" venue.kdr & pid=$!
rack=$(wait_for_window "^Tessaro Rack$" 150) || fail "no rack window"
for _ in $(seq 50); do [ "$(grep -c 'connected$' "$log" 2>/dev/null)" = 8 ] && break; sleep 0.1; done
[ "$(grep -c 'connected$' "$log")" = 8 ] || fail "not eight amplifiers connected: $(cat "$log")"
sleep 1
shot rack-opened
eval "$(xdotool getwindowgeometry --shell "$rack")"
sums() { for k in 1 2 3 4 5 6 7 8; do f="$HOME/state/SIM000$k.txt"; [ -f "$f" ] && md5sum < "$f" || echo missing; done; }
before=$(sums)

# Mains "+1 dB": the fourth step button of the first group's row.
xdotool mousemove $((X + 685)) $((Y + 427)) click 1
for _ in $(seq 50); do grep -q 'Group "Mains" set to +1.0 dB' "$log" && break; sleep 0.1; done
grep -q 'Group "Mains" set to +1.0 dB' "$log" || fail "the click moved no group: $(tail -3 "$log")"
sleep 1 # the simulators write their state files a moment after a change
shot rack-mains-moved
after=$(sums)
for k in 1 2; do
  [ "$(sed -n '1,40p' "$HOME/state/SIM000$k.txt" | grep -c 'xover/gain f  +1.0')" = 2 ] || fail "SIM000$k does not hold +1.0 dB on both channels"
done
for k in 3 4 5 6 7 8; do
  [ "$(sed -n "${k}p" <<<"$before")" = "$(sed -n "${k}p" <<<"$after")" ] || fail "the group move reached SIM000$k"
done

# The rack's OSC remote over loopback (liblo): the group to +2.0 dB, told back; a refusal named.
/usr/bin/python3 - "$port" <<'PY' || fail "the rack's OSC remote"
import sys, time, liblo
port = int(sys.argv[1])
server = liblo.Server()
heard = []
server.add_method(None, None, lambda path, args: heard.append((path, args)))
def ask(path, *args):
    heard.clear()
    server.send(("127.0.0.1", port), path, *args)
    end = time.time() + 5
    while not heard and time.time() < end:
        server.recv(50)
    return heard[0] if heard else None
got = ask("/rack/group/gain", ("s", "Mains"), ("f", 2.0))
assert got and got[0] == "/rack/group" and got[1][0] == "Mains" and abs(got[1][1] - 2.0) < 1e-6, got
got = ask("/rack/group/gain", ("s", "Mains"), ("f", 12.5))
assert got and got[0] == "/error" and "SIM0001 A" in got[1][0], got
strips = []
server.send(("127.0.0.1", port), "/rack/strips")
end = time.time() + 5
while len(heard) < 9 and time.time() < end:
    server.recv(50)
assert len([h for h in heard if h[0] == "/rack/strip"]) == 8, heard
PY
sleep 1
for k in 1 2; do
  [ "$(sed -n '1,40p' "$HOME/state/SIM000$k.txt" | grep -c 'xover/gain f  +2.0')" = 2 ] || fail "SIM000$k does not hold the remote's +2.0 dB"
done

# "Recall Show": slot 2 on amplifier 4, verified.
xdotool mousemove $((X + 78)) $((Y + 495)) click 1
for _ in $(seq 50); do grep -q '1 of 1 recalled' "$log" && break; sleep 0.1; done
grep -q 'SIM0004	window	scene "Show": done' "$log" || fail "the scene was not recalled on SIM0004: $(tail -3 "$log")"
kill "$pid"; wait "$pid" 2>/dev/null
echo "rack window: eight amplifiers, a group move on exactly its members, the OSC remote, a scene recalled"
