#!/usr/bin/env bash
# Builds the program (release) if needed, then runs it in this terminal.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake --preset release -S "$here" >/dev/null
cmake --build --preset release >/dev/null
exec "$here/build/release/vantorellis"
