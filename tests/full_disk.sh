#!/usr/bin/env bash
# Every command that writes a file, on a real file system that is full: each must fail with exit 2
# and the reason, keep the file that was there whole, and leave no temporary file behind. Runs in a
# mount namespace of its own with a small tmpfs (as root, as CI runs); skipped (77) where that is
# impossible.
set -u
tool=$(realpath "$1")
data=$(cd "$(dirname "$0")/data" && pwd)
if [ "${TESSARO_IN_NAMESPACE:-}" != 1 ]; then
  if ! unshare -m true 2>/dev/null; then echo "skipped: no mount namespace here (needs root)"; exit 77; fi
  exec env TESSARO_IN_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi
disk=$(mktemp -d)
logs=$(mktemp -d) # off the full disk, where the messages can be written
trap 'cd /; umount "$disk" 2>/dev/null; rmdir "$disk"; rm -rf "$logs"' EXIT
mount -t tmpfs -o size=512k tmpfs "$disk" || { echo "skipped: cannot mount a tmpfs"; exit 77; }
cd "$disk" || exit 1

export TESSARO_DEVICE=simulator TESSARO_SIM_ROOM_NOISE=-110
failures=0
# The files as they were, then the disk filled to its last byte.
for f in M.txt M.wav report.html fit.kdp eq.kdp; do printf 'the old %s, whole\n' "$f" >"$f"; done
dd if=/dev/zero of=filler bs=1k 2>/dev/null
before=$(md5sum M.txt M.wav report.html fit.kdp eq.kdp)
check() { # name, expected exit, then the command
  local name=$1 want=$2; shift 2
  "$@" >"$logs/out.txt" 2>"$logs/err.txt"
  local code=$?
  if [ "$code" != "$want" ]; then echo "FAIL: $name: exit $code, not $want"; cat "$logs/err.txt"; failures=1; return; fi
  grep -q "No space left on device" "$logs/err.txt" || { echo "FAIL: $name: the reason is not said: $(cat "$logs/err.txt")"; failures=1; }
  echo "$name: exit $code: $(grep -o "Couldn't write.*" "$logs/err.txt" | head -n 1)"
}
# Some room left: a measurement's text (about 40 KB) and its WAV (over 100 KB) and a report are
# written in part before the disk is full: the old file must stay.
truncate -s -16K filler
check "measure --out M.txt" 2 "$tool" measure --out M.txt --length 1
check "report -o" 2 "$tool" report "$data/every-block.kdp" -o report.html
dd if=/dev/zero of=filler2 bs=1k 2>/dev/null
check "fit --out" 2 "$tool" fit "$data/measurements/peakdip.txt" --channel A --out fit.kdp
check "import-eq --out" 2 "$tool" import-eq "$data/eq/rew-generic.txt" --channel A --into "$data/every-block.kdp" --out eq.kdp
if [ "$(md5sum M.txt M.wav report.html fit.kdp eq.kdp)" != "$before" ]; then
  echo "FAIL: a file that was there changed"; md5sum M.txt M.wav report.html fit.kdp eq.kdp; failures=1
fi
left=$(ls -A | grep -v -x -e M.txt -e M.wav -e report.html -e fit.kdp -e eq.kdp -e filler -e filler2)
[ -z "$left" ] || { echo "FAIL: temporary files left behind: $left"; failures=1; }

# With room again, the same measurement is written whole: the check above was of the full disk.
rm filler filler2
"$tool" measure --out M.txt --length 1 >"$logs/out.txt" 2>"$logs/err.txt" || { echo "FAIL: measure with room: $(cat "$logs/err.txt")"; failures=1; }
grep -q "^20000\|^19[0-9][0-9][0-9]" M.txt || { echo "FAIL: the measurement with room is not whole"; failures=1; }
[ "$failures" = 0 ] && echo "full disk: every writer failed cleanly and kept the old file"
exit $failures
