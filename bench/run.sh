#!/usr/bin/env bash
# Builds the program and runs the benchmark side by side with wc, cat, grep and mawk.
# Installs what it needs (the "run", "test" and "bench" sets of tools/packages). The data files
# (about 9.5 GiB, 1.5 GiB with VANT_BENCH_SHAPES=0) go to bench/data. VANT_BENCH_BASE may name a
# build to compare with.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/tools/deps.sh" run test bench
cd "$here"
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
python3 "$here/bench/gen.py" "$here/bench/data"
python3 "$here/bench/run.py" "$here/build/release/vantorellis" "$here/bench/data" "${1:-5}"
