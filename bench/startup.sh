#!/usr/bin/env bash
# Time from process start to a visible main window, and resident memory once started.
#   bench/startup.sh [runs]   (needs a display: run under xvfb-run -a)
set -u
app="$(dirname "$0")/../build/Tessaro"
runs="${1:-5}"
export HOME="$(mktemp -d)"
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$app" & pid=$!
  until xdotool search --onlyvisible --name "^ Tessaro " >/dev/null 2>&1; do sleep 0.002; done
  shown=$(date +%s%N)
  sleep 1
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  echo "window visible after $(( (shown - start) / 1000000 )) ms, resident memory $(( rss / 1024 )) MB"
  kill "$pid"; wait "$pid" 2>/dev/null
done
