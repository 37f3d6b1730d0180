#!/usr/bin/env bash
# Installs what running needs, builds the program alone (the "run" preset: a release build
# without the tests), then runs it here with the arguments given. It works from any directory
# and runs the program in the directory it was started from, since typed names are relative to
# it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/tools/deps.sh" run
(
  cd "$here"
  cmake --preset run >/dev/null
  cmake --build --preset run
)
exec "$here/build/run/vantorellis" "$@"
