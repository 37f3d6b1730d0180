#!/usr/bin/env bash
# The Debian package of a build directory, made as a packager makes it (cpack -G DEB), listed,
# unpacked into a folder of its own, and its program run from there; and `cmake --install` into
# a prefix of its own, with the same files.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=("$work"/out/vantorellis_*.deb)
[ -f "${deb[0]}" ] || fail "no package in $work/out"

listing="$(dpkg-deb -c "${deb[0]}")"
echo "$listing"
for f in ./usr/bin/vantorellis ./usr/share/man/man1/vantorellis.1.gz \
  ./usr/share/doc/vantorellis/README.md ./usr/share/doc/vantorellis/decisions.md \
  ./usr/share/doc/vantorellis/dir.cat; do
  grep -q " $f\$" <<<"$listing" || fail "$f is not in the package"
done

[ "$(dpkg-deb -f "${deb[0]}" Version)" = 1.0 ] || fail "version"
[ "$(dpkg-deb -f "${deb[0]}" Package)" = vantorellis ] || fail "package name"
depends="$(dpkg-deb -f "${deb[0]}" Depends)"
for lib in libc6 libasound2 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -n "$(dpkg-deb -f "${deb[0]}" Description | sed -n 2p)" ] || fail "no long description"

dpkg-deb -x "${deb[0]}" "$work/root"
bin="$work/root/usr/bin/vantorellis"
[ "$("$bin" --version)" = "vantorellis 1.0" ] || fail "--version"
status=0
report="$(cd "$work/root/usr/share/doc/vantorellis" && "$bin" dir.cat)" || status=$?
expected='dir.cat:2: 3 commas: remove 1
dir.cat:4: 0 commas: add 2
dir.cat:5: 1 comma: add 1
dir.cat: 5 lines, 3 problem lines'
[ "$report" = "$expected" ] || fail "batch report: $report"
[ "$status" = 1 ] || fail "batch status $status"

# The manual page as installed reads without a warning.
warnings="$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/vantorellis.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man --warnings: $warnings"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/vantorellis share/man/man1/vantorellis.1.gz share/doc/vantorellis/README.md \
  share/doc/vantorellis/decisions.md share/doc/vantorellis/dir.cat; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install left out $f"
done
echo "package ok"
