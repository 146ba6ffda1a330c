#!/usr/bin/env bash
# CPU of the rack window with eight simulated amplifiers online, streaming meters, the strips shown:
# the editor process's user+system time over a window of seconds, as a share of one core (target:
# 4 %). The simulated amplifiers run inside the process, so their share is counted too.
#   bench/rack_cpu.sh [seconds]   (needs a display: run under xvfb-run -a)
set -u
app="$(dirname "$0")/../build/Tessaro"
seconds="${1:-10}"
export HOME="$(mktemp -d)" TESSARO_DEVICE=simulator TESSARO_SIM_COUNT=${TESSARO_SIM_COUNT:-8}
trap 'rm -rf "$HOME"' EXIT
"$app" --rack & pid=$!
until xdotool search --onlyvisible --name "^Tessaro Rack$" >/dev/null 2>&1; do sleep 0.05; done
sleep 3 # connected, meters flowing
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks); sleep "$seconds"; after=$(ticks)
kill "$pid"; wait "$pid" 2>/dev/null
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v n="$TESSARO_SIM_COUNT" \
  'BEGIN { printf "rack window, %d amplifiers online: %.1f %% of one core over %d s (target 4 %%)\n", n, 100 * t / hz / s, s }'
