#!/usr/bin/env bash
# package_test.sh SOURCE BUILD: the Debian package of a build directory, made as a packager makes
# it (cpack -G DEB). package_test.sh SOURCE --program-only: the package made as the README's
# "Install" section makes it, from the program-only build, in a copy of the sources that a
# distributor first configured with a Maintainer of their own.
# Either way the package is listed, checked by lintian, unpacked into a folder of its own and
# its program run from there; its copyright file is held to LICENSE, its documents to their
# sources; and `cmake --install` into a prefix of its own gives the same files.
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$2" = --program-only ]; then
  mkdir "$work/src"
  tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
  maintainer="A Distributor <distributor@example.org>"
  export CMAKE_BUILD_PARALLEL_LEVEL="${VANT_JOBS:-$(nproc)}"
  # The README's words: the distributor's configure once, then the one command.
  grep -q '^cmake --workflow --preset package' "$src/README.md" || fail "README lacks the command"
  (
    cd "$work/src"
    cmake --preset run -DVANT_MAINTAINER="$maintainer" >/dev/null
    cmake --workflow --preset package
  ) >"$work/workflow.log" 2>&1 || { cat "$work/workflow.log"; fail "the workflow"; }
  build="$work/src/build/run"
  deb=("$build"/vantorellis_*.deb)
else
  build="$2"
  maintainer="$(sed -n 's/^VANT_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
  deb=("$work"/out/vantorellis_*.deb)
fi
[ -f "${deb[0]}" ] || fail "no package"
doc=usr/share/doc/vantorellis
docs=("$doc/README.md.gz" "$doc/decisions.md.gz" "$doc/changelog.gz" "$doc/copyright"
  "$doc/dir.cat" "$doc/vantorellis-report.schema.json" "$doc/contrib/pre-commit"
  "$doc/contrib/vantorellis-matcher.json")

listing="$(dpkg-deb -c "${deb[0]}")"
echo "$listing"
for f in usr/bin/vantorellis usr/share/man/man1/vantorellis.1.gz "${docs[@]}"; do
  grep -q " ./$f\$" <<<"$listing" || fail "$f is not in the package"
done

version="$(dpkg-deb -f "${deb[0]}" Version)"
[ "$version" = 1.0 ] || fail "version"
[ "$(dpkg-deb -f "${deb[0]}" Package)" = vantorellis ] || fail "package name"
[ "$(dpkg-deb -f "${deb[0]}" Maintainer)" = "$maintainer" ] ||
  fail "Maintainer $(dpkg-deb -f "${deb[0]}" Maintainer), not $maintainer"
depends="$(dpkg-deb -f "${deb[0]}" Depends)"
for lib in libc6 libasound2 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -n "$(dpkg-deb -f "${deb[0]}" Description | sed -n 2p)" ] || fail "no long description"

# lintian finds no error and no warning; what it only notes is shown.
lintian_status=0
lintian --fail-on error,warning --display-info "${deb[0]}" >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
cat "$work/lintian.log"
[ "$lintian_status" = 0 ] || fail "lintian"
! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian: an error or a warning"

dpkg-deb -x "${deb[0]}" "$work/root"
bin="$work/root/usr/bin/vantorellis"
[ "$("$bin" --version | head -1)" = "vantorellis 1.0" ] || fail "--version"
status=0
report="$(cd "$work/root/$doc" && "$bin" dir.cat)" || status=$?
expected='dir.cat:2: 3 commas: remove 1
dir.cat:4: 0 commas: add 2
dir.cat:5: 1 comma: add 1
dir.cat: 5 lines, 3 problem lines'
[ "$report" = "$expected" ] || fail "batch report: $report"
[ "$status" = 1 ] || fail "batch status $status"

# The copyright file, in Debian's machine-readable format, holds LICENSE: its copyright line and
# its text, one blank in, each empty line a ".".
copyright="$work/root/$doc/copyright"
[ "$(head -1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright: format line"
holder="$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")"
grep -qx "Copyright: $holder" "$copyright" || fail "copyright: no 'Copyright: $holder'"
grep -qx "License: Expat" "$copyright" || fail "copyright: licence name"
diff <(sed '1,/^License: /d; s/^ //; s/^\.$//' "$copyright") \
  <(sed '1,/^Copyright (c) /d' "$src/LICENSE" | sed '/./,$!d') || fail "copyright: licence text"

# The documents compressed by gzip -9n (no name, no time stamp), each its source's text; the
# changelog is Debian's format, its entry the package's version.
for f in "$doc/README.md.gz=README.md" "$doc/decisions.md.gz=docs/decisions.md" \
  "$doc/changelog.gz=docs/changelog" "usr/share/man/man1/vantorellis.1.gz=docs/vantorellis.1"; do
  packed="$work/root/${f%%=*}"
  zcat "$packed" | cmp -s - "$src/${f#*=}" || fail "$packed is not ${f#*=}"
  [ "$(od -An -tx1 -j3 -N5 "$packed" | tr -d ' ')" = 0000000000 ] || fail "$packed: name or time"
done
zcat "$work/root/$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "changelog version"

# The manual page as installed reads without a warning.
warnings="$(MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/vantorellis.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man --warnings: $warnings"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/vantorellis share/man/man1/vantorellis.1.gz "${docs[@]#usr/}"; do
  [ -f "$work/prefix/$f" ] || fail "cmake --install left out $f"
done
echo "package ok"
