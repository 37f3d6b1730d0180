#!/usr/bin/env bash
# Builds the program and runs the benchmark side by side with wc, cat, grep and mawk.
# Needs python3, mawk and strace. The data files (about 9.5 GiB, 1.5 GiB with
# VANT_BENCH_SHAPES=0) go to bench/data. VANT_BENCH_BASE may name a build to compare with.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake --preset release -S "$here" >/dev/null
cmake --build --preset release >/dev/null
python3 "$here/bench/gen.py" "$here/bench/data"
python3 "$here/bench/run.py" "$here/build/release/vantorellis" "$here/bench/data" "${1:-5}"
