#!/usr/bin/env bash
# The real audio path: JACK's dummy backend, a room client with a known response (tests/jack_room.py), and
# tessaro-preset measure through JUCE's JACK device. Checks the level within 0.5 dB over 50 Hz - 16 kHz, the
# arrival within one sample of the room's delay, the exit codes of a silent, clipped and noisy room and of a
# server stopped in the middle of a sweep, and (given the GUI tests) JACK chosen and measured in the window.
set -u
tool="$1"
gui_tests="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
command -v jackd >/dev/null && /usr/bin/python3 -c "import jack" 2>/dev/null || { echo "jackd or python3-jack-client missing"; exit 77; }
work="$(mktemp -d)"
export JACK_DEFAULT_SERVER="tessaro-test-$$"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done

failures=0
room() {
  /usr/bin/python3 "$here/jack_room.py" "$1" >"$work/room.log" 2>&1 &
  room_pid=$!
  for _ in $(seq 100); do grep -q ready "$work/room.log" 2>/dev/null && break; sleep 0.1; done
  # Under load the server may still hold the last room's name, and JACK then renames the new one.
  jack_lsp 2>/dev/null | grep -q '^room:' || echo "the room client did not register as \"room\": $(jack_lsp 2>/dev/null | tr '\n' ' ')"
}
# Kills the room and waits until the server has dropped its ports.
room_gone() {
  kill $room_pid; wait $room_pid 2>/dev/null
  for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^room:' || break; sleep 0.1; done
}
measure() { "$tool" measure --device JACK:room --input 1 --reference 2 --length 1 --out "$work/m.txt" >"$work/out.txt" 2>"$work/err.txt"; }

room normal
measure; code=$?
room_gone
if [ $code -ne 0 ]; then echo "normal room: exit $code"; cat "$work/err.txt"; failures=1
else
  cat "$work/out.txt"
  /usr/bin/python3 - "$work/m.txt" "$work/out.txt" "$here" <<'PY' || failures=1
import sys, re
sys.path.insert(0, sys.argv[3])
import jack_room
worst, at = 0.0, 0.0
for line in open(sys.argv[1]):
    f = line.split()
    try:
        hz, db = float(f[0]), float(f[1])
    except (ValueError, IndexError):
        continue
    if 50 <= hz <= 16000:
        e = abs(db - jack_room.response_db(hz))
        if e > worst:
            worst, at = e, hz
delay = float(re.search(r"direct sound: (-?[0-9.]+) samples after the reference", open(sys.argv[2]).read()).group(1))
print(f"JACK: level within {worst:.3f} dB over 50 Hz - 16 kHz (worst at {at:.0f} Hz); arrival {delay:.2f} samples after the reference (room: {jack_room.DELAY})")
ok = worst <= 0.5 and abs(delay - jack_room.DELAY) <= 1.0
sys.exit(0 if ok else 1)
PY
fi

for case in "silent 11" "clipped 10" "noisy 12"; do
  set -- $case
  rm -f "$work/m.txt"
  room "$1"
  measure; code=$?
  room_gone
  echo "$1 room: exit $code: $(tail -1 "$work/err.txt")"
  [ "$code" -eq "$2" ] || { echo "  expected $2"; failures=1; }
  [ ! -e "$work/m.txt" ] || { echo "  a measurement was written"; failures=1; }
done

# The window: JACK chosen in its boxes, the room client offered and measured through (a GUI test).
if [ -n "$gui_tests" ]; then
  room normal
  TESSARO_JACK_ROOM=1 xvfb-run -a -s "-screen 0 1280x800x24" "$gui_tests" --gtest_brief=1 \
      --gtest_filter='MeasureDialogJack.*' >"$work/gui.txt" 2>&1; code=$?
  room_gone
  grep -q "1 test.*PASSED\|PASSED.*1 test" "$work/gui.txt" && [ $code -eq 0 ] && echo "window: JACK client chosen and measured through" \
    || { echo "window: exit $code"; cat "$work/gui.txt"; failures=1; }
fi

# The sound server stopped (SIGTERM) in the middle of a sweep: told as a device gone (14), not a crash.
rm -f "$work/m.txt"
room normal
"$tool" measure --device JACK:room --input 1 --reference 2 --length 3 --out "$work/m.txt" >"$work/out.txt" 2>"$work/err.txt" &
measuring=$!
for _ in $(seq 100); do grep -q "10%" "$work/err.txt" 2>/dev/null && break; sleep 0.05; done
kill -TERM "${pids[0]}"; wait "${pids[0]}" 2>/dev/null
wait $measuring; code=$?
kill $room_pid 2>/dev/null
echo "server stopped mid-sweep: exit $code: $(tail -1 "$work/err.txt")"
[ "$code" -eq 14 ] || { echo "  expected 14"; failures=1; }
[ ! -e "$work/m.txt" ] || { echo "  a measurement was written"; failures=1; }
exit $failures
