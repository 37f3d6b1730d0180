#!/usr/bin/env bash
# tools/clients.sh: installs the test set's clients that come from the npm registry (the
# "npm-test" line of tools/packages, each at a pinned version) into build/npm, where the tests
# look for them; kept between runs, and installed again only when the pins change.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/build/npm"
read -r -a pins <<<"$(sed -n 's/^npm-test: *//p' "$here/tools/packages")"
[ "${#pins[@]}" -gt 0 ] || exit 0
if [ -f "$dest/pins" ] && [ "$(cat "$dest/pins")" = "${pins[*]}" ]; then exit 0; fi
if ! command -v npm >/dev/null 2>&1; then
  echo "clients: the tests need npm (with Node.js) to install ${pins[*]}" >&2
  exit 1
fi
echo "clients: installing ${pins[*]}"
rm -rf "$dest"
mkdir -p "$dest"
(cd "$dest" && npm install --no-audit --no-fund --save-exact "${pins[@]}" >/dev/null)
# npm may run no package's install scripts, and the SARIF Multitool's only sets its program's
# mode: that is done here.
find "$dest/node_modules/@microsoft" -name Sarif.Multitool -type f -exec chmod u+x {} + 2>/dev/null || true
printf '%s\n' "${pins[*]}" >"$dest/pins"
