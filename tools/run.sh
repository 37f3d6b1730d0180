#!/usr/bin/env bash
# Installs what running needs, builds the program alone (the "run" preset: a release build
# without the tests), then runs it here with the arguments given. It works from any directory
# and runs the program in the directory it was started from, since typed names are relative to
# it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Piped input is the program's: the installer must not read any of it.
if [ -t 0 ]; then
  "$here/tools/deps.sh" run >&2
else
  "$here/tools/deps.sh" run </dev/null >&2
fi
# The build's progress goes to standard error, so that standard output is the program's alone.
(
  cd "$here"
  cmake --preset run >/dev/null
  cmake --build --preset run
) >&2
exec "$here/build/run/vantorellis" "$@"
