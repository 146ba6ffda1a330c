#!/usr/bin/env bash
# Ctrl+C during `measure` stops the sweep as Stop does (faded out, not cut), says so, exits 14 and
# writes nothing; before, the process simply died mid-sweep.
set -u
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'the old measurement\n' >"$work/m.txt"
TESSARO_DEVICE=simulator "$tool" measure --out "$work/m.txt" --length 3 >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
for _ in $(seq 100); do grep -q "sweeping" "$work/err.txt" 2>/dev/null && break; sleep 0.05; done
sleep 0.5
kill -INT "$pid"
wait "$pid"; code=$?
failures=0
[ "$code" = 14 ] || { echo "FAIL: exit $code, not 14"; cat "$work/err.txt"; failures=1; }
grep -q "Stopped: nothing was measured" "$work/err.txt" || { echo "FAIL: the stop is not said"; failures=1; }
[ "$(cat "$work/m.txt")" = "the old measurement" ] || { echo "FAIL: m.txt changed"; failures=1; }
[ ! -e "$work/m.wav" ] || { echo "FAIL: a WAV was written"; failures=1; }
[ "$failures" = 0 ] && echo "Ctrl+C: stopped, exit 14, nothing written"
exit $failures
