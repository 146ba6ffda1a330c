#!/usr/bin/env bash
# The manual pages say what --help says: every option either prints is in its page and every option
# a page names is one the program prints; `tessaro-preset CMD --help` answers for every command the
# full help lists, and the README names every command.
set -u
editor="$1" tool="$2" source="$3"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

options() { grep -oE -- '--[a-z][a-z0-9-]*[a-z0-9]' | sort -u; }
page_options() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1" | options; }

compare() { # what, help text, manual page
  local from_help from_page
  from_help=$(options <<<"$2")
  from_page=$(page_options "$3")
  for o in $(comm -23 <(echo "$from_help") <(echo "$from_page")); do fail "$1: $o is in --help but not in $(basename "$3")"; done
  for o in $(comm -13 <(echo "$from_help") <(echo "$from_page")); do fail "$1: $o is in $(basename "$3") but not in --help"; done
}

compare tessaro "$(env -u DISPLAY "$editor" --help)" "$source/packaging/linux/tessaro.1.in"

help=$("$tool" --help) || fail "tessaro-preset --help"
commands=$(sed -n '/^commands:/,/^$/p' <<<"$help" | grep -oE '^  [a-z][a-z-]+' | tr -d ' ' | sort -u)
[ -n "$commands" ] || fail "no commands in tessaro-preset --help"
all="$help"
for c in $commands; do
  text=$("$tool" "$c" --help) || fail "tessaro-preset $c --help: exit status $?"
  grep -q "^usage: tessaro-preset $c" <<<"$text" || fail "tessaro-preset $c --help does not start with its usage"
  all+=$'\n'"$text"
  sed 's/\\-/-/g' "$source/packaging/linux/tessaro-preset.1.in" | grep -qE "^\.BI? $c( |\$)" || fail "tessaro-preset(1) does not name $c"
  grep -qE "tessaro-preset $c\b" "$source/README.md" || fail "README does not show tessaro-preset $c"
done
compare tessaro-preset "$all" "$source/packaging/linux/tessaro-preset.1.in"
[ "$status" -eq 0 ] && echo "manual pages agree with --help"
exit "$status"
