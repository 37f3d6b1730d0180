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
# The targets are the ones fuzz/targets lists, one a line, each with the options of its own
# after its name. The two that read whole catalogues at every execution (fuzz_reading,
# fuzz_pieces) are guided by the edges their runs reach, not by how often each is taken
# (-use_counters=0) and without the entropic schedule's bookkeeping (-entropic=0): that
# bookkeeping, done for every execution, cost them more than the readings themselves, and they
# reach at least as many edges without it. Their harness is built without coverage guidance
# (fuzz/harness_ignorelist.txt) for the same reason.
while read -r target options; do
  [ -n "$target" ] || continue
  read -r -a extra <<<"${options:-}"
  work="build/fuzz/corpus/$target"
  mkdir -p "$work"
  log="build/fuzz/$target.log"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      "${extra[@]}" "$work" "fuzz/corpus/$target" </dev/null >"$log" 2>&1; then
    echo "$target: FAILED (see $log)"
    tail -40 "$log"
    exit 1
  fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)"
  if [ "$runs" -eq 0 ]; then
    echo "$target: no execution (see $log)"
    tail -40 "$log"
    exit 1
  fi
  total=$((total + runs))
  echo "$target: $runs executions in ${seconds}s, no failure"
done <fuzz/targets
echo "fuzzing: $total executions in all"
