#!/usr/bin/env bash
# package_test.sh SOURCE BUILD [hardened]: the Debian package of a build directory, made as a
# packager makes it (cpack -G DEB). package_test.sh SOURCE --program-only hardened: the package
# made as the README's "Install" section makes it, from the program-only build, in a copy of the
# sources that a distributor first configured with a Maintainer of their own.
# Either way the package is listed, checked by lintian, unpacked into a folder of its own and
# its program run from there; its copyright file is held to LICENSE, its documents to their
# sources; and `cmake --install` into a prefix of its own gives the same files.
set -euo pipefail
src="$1"
# The third argument, "hardened" for a build with the release build's hardening, asks for no
# lintian tag at all and a clean hardening-check.
hardened="${3:-plain}"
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
  # The README's lines that install it, as a user with sudo and in a root shell; the second is
  # run as pasted, from the top of the source, in apt's simulation (this one installs nothing).
  mapfile -t lines < <(grep -E '^(sudo )?apt install ' "$src/README.md")
  { [ "${#lines[@]}" = 2 ] && [ "${lines[0]}" = "sudo ${lines[1]}" ]; } ||
    fail "the README's install lines: ${lines[*]}"
  if [ "$(id -u)" = 0 ]; then
    (cd "$work/src" && eval "${lines[1]} --simulate") >"$work/apt.log" 2>&1 ||
      { cat "$work/apt.log"; fail "${lines[1]}"; }
    grep -q '^Inst vantorellis ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt installs nothing"; }
  fi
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
  "$doc/dir.cat" "$doc/vantorellis-report.schema.json" "$doc/contrib/vantorellis-matcher.json"
  usr/share/vantorellis/pre-commit usr/share/bash-completion/completions/vantorellis
  usr/share/zsh/vendor-completions/_vantorellis usr/share/fish/vendor_completions.d/vantorellis.fish)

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

# lintian at its most demanding (pedantic, informational and experimental tags): the package of
# a hardened build gets no tag at all; that of another build (the sanitizers') no error and no
# warning. Its notice about running as root is no finding about the package.
lintian_status=0
lintian --pedantic -I -E "${deb[0]}" >"$work/lintian.log" 2>&1 || lintian_status=$?
sed -i '/^running with root privileges is not recommended!$/d' "$work/lintian.log"
cat "$work/lintian.log"
[ "$lintian_status" = 0 ] || fail "lintian"
if [ "$hardened" = hardened ]; then
  [ ! -s "$work/lintian.log" ] || fail "lintian: tags on the package of a hardened build"
else
  ! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian: an error or a warning"
fi

dpkg-deb -x "${deb[0]}" "$work/root"
bin="$work/root/usr/bin/vantorellis"
[ "$(stat -c %a "$work/root/usr/share/vantorellis/pre-commit")" = 755 ] ||
  fail "the hook is not executable"
cmp -s "$work/root/usr/share/vantorellis/pre-commit" "$src/contrib/pre-commit" ||
  fail "the hook is not contrib/pre-commit"
# The completions, where each shell looks (their behaviour is the completion test's).
for f in bash-completion/completions/vantorellis=vantorellis.bash \
  zsh/vendor-completions/_vantorellis=_vantorellis fish/vendor_completions.d/vantorellis.fish=vantorellis.fish; do
  cmp -s "$work/root/usr/share/${f%%=*}" "$src/contrib/completion/${f#*=}" ||
    fail "usr/share/${f%%=*} is not contrib/completion/${f#*=}"
done

if [ "$hardened" = hardened ]; then
  # hardening-check as a user runs it, without options: every protection it knows is there.
  check_status=0
  hardening-check "$bin" >"$work/hardening.log" 2>&1 || check_status=$?
  cat "$work/hardening.log"
  for line in "Position Independent Executable: yes" "Stack protected: yes" \
    "Fortify Source functions: yes" "Read-only relocations: yes" "Immediate binding: yes"; do
    grep -q "^ $line" "$work/hardening.log" || fail "hardening-check: no '$line'"
  done
  # Control flow protection marks a program only when every object linked into it carries the
  # mark. Where the C library's own start files carry none (as on Debian 12, whose _init and
  # _fini begin without an ENDBR64 and are called indirectly by the loader), no program built
  # here can honestly be marked, and -z ibt would claim what is not so: there the program's
  # own objects must each carry the mark, and hardening-check's "no" is the start files'.
  compiler="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")"
  printf 'int main() { return 0; }\n' >"$work/probe.cpp"
  "$compiler" -fcf-protection "$work/probe.cpp" -o "$work/probe"
  if readelf -n "$work/probe" | grep -q 'x86 feature: IBT, SHSTK'; then
    grep -q '^ Control flow integrity: yes' "$work/hardening.log" ||
      fail "hardening-check: no control flow protection"
    [ "$check_status" = 0 ] || fail "hardening-check: status $check_status"
  else
    echo "hardening-check: this system's start files are not marked for control flow protection"
    for object in "$build"/libvant_*.a "$build"/CMakeFiles/vantorellis.dir/app/main.cpp.o; do
      # One "File:" per member of an archive; an object alone has none.
      unmarked="$(readelf -n "$object" | awk -v name="$object" '
        /^File: / { if (seen && !marked) print file; file = $2; seen = 1; marked = 0; next }
        /x86 feature: IBT, SHSTK/ { marked = 1 }
        END { if (!seen) file = name; if (!marked) print file }')"
      [ -z "$unmarked" ] || fail "not built for control flow protection: $unmarked"
    done
    [ "$(grep -c ': no\b' "$work/hardening.log")" = 1 ] || fail "hardening-check: another 'no'"
  fi
fi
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
