#!/usr/bin/env bash
# Fails when a documented screenshot is older than what it shows: its sources (scripts/screenshot-sources)
# changed since scripts/update-screenshots made it.
#   tests/screenshots_current.sh SOURCE_DIR
set -u
cd "$1"
source scripts/screenshot-sources
status=0
for image in "${!screenshot_sources[@]}"; do
  recorded=$(awk -v i="$image" '$1 == i { print $2 }' docs/screenshots.sha256)
  [ -f "$image" ] || { echo "FAIL: $image is missing" >&2; status=1; continue; }
  [ -n "$recorded" ] || { echo "FAIL: $image has no record in docs/screenshots.sha256" >&2; status=1; continue; }
  [ "$recorded" = "$(sources_hash . "${screenshot_sources[$image]}")" ] \
    || { echo "FAIL: $image is older than what it shows (${screenshot_sources[$image]}): run scripts/update-screenshots" >&2; status=1; }
done
[ $status = 0 ] && echo "every documented screenshot shows today's sources"
exit $status
