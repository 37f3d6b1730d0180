#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default
# 30), starting from the seed corpora in fuzz/corpus; what the run finds stays in build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
seconds="${1:-${VANT_FUZZ_SECONDS:-30}}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${VANT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
total=0
# The targets are the ones fuzz/targets lists, one a line.
mapfile -t targets <fuzz/targets
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  log="build/fuzz/$target.log"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "$target: FAILED (see $log)"
    tail -40 "$log"
    exit 1
  fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
  total=$((total + runs))
  echo "$target: $runs executions in ${seconds}s, no failure"
done
echo "fuzzing: $total executions in all"
