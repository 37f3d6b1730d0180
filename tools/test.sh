#!/usr/bin/env bash
# Installs what the build and the tests need, then builds and runs every test: the release
# build, the sanitizer build (AddressSanitizer with UndefinedBehaviorSanitizer) and a clang
# build, each with the unit tests and the end-to-end tests of the real binary on a terminal
# emulator; the checks made on several threads under ThreadSanitizer; then clang-tidy on the
# sources, and every fuzz target for a bounded time.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/tools/deps.sh" run test
"$here/tools/clients.sh"
cd "$here"
# VANT_JOBS limits the parallel jobs on a shared machine (all processors by default).
jobs="${VANT_JOBS:-$(nproc 2>/dev/null || echo 2)}"
echo "== format =="
# The sources keep the layout of .clang-format.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
for preset in release sanitize clang; do
  echo "== $preset =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== threads =="
cmake --preset threads >/dev/null
cmake --build --preset threads -j "$jobs"
ctest --preset threads -j "$jobs"
echo "== bench =="
# The micro-benchmarks are built (not run: their figures come from bench/run.sh), so that a
# change to what they call is seen here.
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs"
echo "== tidy =="
# The checks of .clang-tidy on the program's sources, through the compile database of the clang
# build above; a finding fails the run. clang-tidy's count of what it left out is not shown.
run-clang-tidy -p build/clang -j "$jobs" -quiet "$here/(app|batch|checker|console|platform|support)/" \
  2>&1 | { grep -v -e ' warnings\? generated\.$' -e '^Suppressed ' -e '^Use -header-filter' \
  -e '^Running clang-tidy ' -e '^clang-tidy[-0-9]* ' || true; }
echo "== fuzz =="
tools/fuzz.sh "${VANT_FUZZ_SECONDS:-30}"
