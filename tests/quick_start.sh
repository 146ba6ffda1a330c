#!/usr/bin/env bash
# The guide's quick start, run as written: the command block under "quick start commands" in
# docs/guide.md, with the example files (EXAMPLES, default docs/examples) and the given tool first on
# PATH, in an empty folder. Every line must succeed and leave what it says it writes, with no other
# file than the examples.
#   tests/quick_start.sh TOOL SOURCE_DIR [EXAMPLES]
set -u
tool=$(realpath "$1") source=$(realpath "$2") examples=$(realpath "${3:-$2/docs/examples}")
fail() { echo "FAIL: $*" >&2; exit 1; }

block=$(awk '/<!-- quick start commands/ { found = 1; next } found && /^```sh/ { inside = 1; next }
             inside && /^```/ { exit } inside { print }' "$source/docs/guide.md")
[ "$(grep -c '^tessaro-preset\|tessaro-preset ' <<<"$block")" -ge 5 ] || fail "no quick start block in docs/guide.md"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
ln -s "$tool" "$work/bin/tessaro-preset"
cd "$work/run"
# The block's first line names the installed folder; the examples given here stand in for it.
while IFS= read -r line; do
  [ -n "$line" ] || continue
  case "$line" in ex=*) line="ex=$examples" ;; esac
  echo "+ $line"
  PATH="$work/bin:$PATH" bash -c "ex=\"$examples\"; $line" >"$work/out.txt" 2>&1 \
    || { cat "$work/out.txt"; fail "the quick start's line failed: $line"; }
done <<<"$block"

for written in woofer-fitted.kdp fitted.kdp aligned.kdp room-eq.kdp measured.txt measured.wav aligned.html; do
  [ -s "$written" ] || fail "the quick start did not write $written"
done
grep -q "^/channel/2/xover/gain f  -" aligned.kdp || fail "--match-levels did not lower the tweeter's output gain"
grep -q "Both ways together" aligned.html || fail "the report has no section of both ways"
grep -q "calibration: $examples/mic-calibration.txt" measured.txt || fail "the measurement does not name the calibration"
echo "the quick start ran from the example files alone"
