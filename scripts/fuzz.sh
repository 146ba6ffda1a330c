#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang under AddressSanitizer and UBSan in build-asan/
# and runs each for SECONDS (60 by default), as many at a time as there are cores, on a copy of
# its seed corpus; new inputs stay in build-asan/fuzz-out/, never in fuzz/corpus/. Fails on any
# finding and leaves the input that caused it next to the target's log.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_received_report fuzz_preset_text fuzz_number_text fuzz_group_readtext
  fuzz_measurement_text fuzz_eq_text fuzz_web_message)

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARO_SANITIZE=ON -DTESSARO_FUZZ=ON > /dev/null
cmake --build build-asan -j "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
out="$PWD/build-asan/fuzz-out"

run_target() {
  local target="$1" dir="$out/$1"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$target"/* "$dir/corpus/"
  "build-asan/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/" "$dir/corpus" > "$dir/log" 2>&1
}

report() {
  local target="$1" status="$2" log="$out/$1/log"
  if [ "$status" -ne 0 ]; then
    echo "== $target FAILED (exit $status); input and log in $out/$target/"
    grep -av '^#[0-9]' "$log" | tail -n 60
    return 1
  fi
  local done execs
  done=$(grep -a 'DONE' "$log" | tail -n 1 | grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[^ ]*')
  execs=$(grep -a 'stat::number_of_executed_units' "$log" | grep -o '[0-9]*$')
  echo "== $target: $execs runs in ${seconds} s, $done"
}

failed=0
parallel=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += parallel)); do
  batch=("${targets[@]:i:parallel}")
  pids=()
  for target in "${batch[@]}"; do
    run_target "$target" & pids+=($!)
  done
  for k in "${!batch[@]}"; do
    status=0
    wait "${pids[$k]}" || status=$?
    report "${batch[$k]}" "$status" || failed=1
  done
done
exit $failed
