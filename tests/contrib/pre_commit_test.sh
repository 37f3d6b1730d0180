#!/usr/bin/env bash
# pre_commit_test.sh HOOK PROGRAM README: the pre-commit hook installed in a scratch Git
# repository, with commits that it must let through and commits that it must refuse; then
# installed and set up by the README's lines as pasted, in a repository whose .git is a file.
set -euo pipefail
hook="$(realpath "$1")"
VANTORELLIS="$(realpath "$2")"
readme="$(realpath "$3")"
export VANTORELLIS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# No configuration of the user's or the system's.
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org \
  GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
git init -q "$work/repo"
cd "$work/repo"
cp "$hook" .git/hooks/pre-commit
chmod +x .git/hooks/pre-commit

good=$'a,b,c\r\nd,e,f\r\n'
bad=$'a,b,c\r\nd,e\r\n'
heads=0
# commits WHAT ARGS...: the commit must go through.
commits() {
  local what="$1"
  shift
  git commit -q -m "$what" "$@" >"$work/out" 2>&1 || { cat "$work/out"; fail "$what: refused"; }
  heads=$((heads + 1))
  [ "$(git rev-list --count HEAD)" = "$heads" ] || fail "$what: no commit"
}
# refused WHAT REPORT ARGS...: the commit must be refused, with REPORT among its output.
refused() {
  local what="$1" report="$2"
  shift 2
  if git commit -q -m "$what" "$@" >"$work/out" 2>&1; then
    cat "$work/out"
    fail "$what: let through"
  fi
  [ "$(git rev-list --count HEAD 2>/dev/null || echo 0)" = "$heads" ] || fail "$what: committed"
  grep -qF -- "$report" "$work/out" || { cat "$work/out"; fail "$what: no '$report'"; }
  grep -q 'pre-commit: commit refused' "$work/out" || { cat "$work/out"; fail "$what: no word"; }
}

# The first commit, good catalogues in the top folder and below, any case of the suffix.
mkdir sub
printf %s "$good" >DIR.CAT
printf %s "$good" >sub/dir.cat
git add DIR.CAT sub/dir.cat
commits "good catalogues"

# A bad one is refused, named by its path, and the good ones beside it are reported too.
printf %s "$bad" >sub/bad.cat
printf %s "$good" >sub/dir.cat
printf 'x\r\n' >>sub/dir.cat
git add sub
refused "a bad catalogue" "sub/bad.cat:2: 1 comma: add 1"
grep -qF "sub/dir.cat:3: 0 commas: add 2" "$work/out" || fail "the second catalogue's report"

# What is staged counts, not the working tree.
printf %s "$good" >sub/bad.cat
refused "bad as staged, good in the working tree" "sub/bad.cat:2: 1 comma: add 1"
git add sub/bad.cat
git checkout -q HEAD -- sub/dir.cat
printf %s "$bad" >sub/bad.cat
commits "good as staged, bad in the working tree"
git checkout -q -- sub/bad.cat

# `git commit -a` stages into an index of its own: that is what is checked.
printf %s "$bad" >DIR.CAT
refused "commit -a of a bad catalogue" "DIR.CAT:2: 1 comma: add 1" -a
git checkout -q -- DIR.CAT

# Files that are not catalogues are not checked; the pattern can be set.
printf %s "$bad" >notes.txt
git add notes.txt
commits "a bad file that is no catalogue"
printf 'x\r\n' >>notes.txt
git add notes.txt
git config vantorellis.catalogues '*.txt'
refused "a bad catalogue by the pattern set" "notes.txt:2: 1 comma: add 1"
git config --unset vantorellis.catalogues
commits "the pattern unset"

# Every value of the setting is a pattern of its own, and together they replace the default.
printf %s "$bad" >list.csv
git add list.csv
commits "a bad .csv, which the default does not name"
git config --add vantorellis.catalogues ':(icase)*.cat'
git config --add vantorellis.catalogues '*.csv'
printf 'x\r\n' >>list.csv
git add list.csv
refused "a bad .csv by the second value" "list.csv:2: 1 comma: add 1"
git reset -q list.csv
printf %s "$bad" >sub/third.CAT
git add sub/third.CAT
refused "a bad .cat by the first value" "sub/third.CAT:2: 1 comma: add 1"
grep -qF list.csv "$work/out" && fail "a file that is not staged was checked"
git rm -q --cached sub/third.CAT
git config --unset-all vantorellis.catalogues
# One value that holds two patterns names no file: the hook says so, and checks what it names.
git config vantorellis.catalogues '*.csv *.cat'
git add sub/third.CAT
commits "two patterns in one value, a bad catalogue let through"
grep -qF "vantorellis.catalogues '*.csv *.cat' names no file" "$work/out" ||
  { cat "$work/out"; fail "two patterns in one value: no word"; }
git config --unset-all vantorellis.catalogues

# Names with a blank, a quote, a line end; removing a bad catalogue is no problem.
odd=$'odd \'name\'\n.Cat'
printf %s "$bad" >"$odd"
git add -- "$odd"
refused "an odd name" "2: 1 comma: add 1"
commits "an odd name, let through" --no-verify
git rm -q -- "$odd"
commits "a bad catalogue removed"

# Without the program, nothing is let through.
printf %s "$good" >new.cat
git add new.cat
VANTORELLIS="$work/no-such-program" git commit -q -m "no program" >"$work/out" 2>&1 &&
  fail "committed without the program"
grep -q 'no-such-program not found' "$work/out" || { cat "$work/out"; fail "no program: no word"; }
commits "the program back"

# The README's lines as pasted, the packaged hook's path being the hook under test's: in a
# repository whose .git is a file (a submodule's, a worktree's), from a folder below its top.
packaged=/usr/share/vantorellis/pre-commit
mapfile -t pasted < <(sed -n -e "s|^ *\(install .*$packaged.*\)|\1|p" \
  -e 's/^ *\(git config --add vantorellis\.catalogues .*\)/\1/p' "$readme")
[ "${#pasted[@]}" = 3 ] || fail "the README's recipe: ${pasted[*]}"
git init -q --separate-git-dir="$work/pasted.git" "$work/pasted"
mkdir "$work/pasted/data"
cd "$work/pasted/data"
for line in "${pasted[@]}"; do
  eval "${line//"$packaged"/"$hook"}"
done
[ -x "$work/pasted.git/hooks/pre-commit" ] || fail "the README's recipe installed no hook"
heads=0
printf %s "$good" >good.cat
printf %s "$good" >good.csv
git add good.cat good.csv
commits "the README's recipe: good catalogues"
printf %s "$bad" >bad.csv
git add bad.csv
refused "the README's recipe: a bad .csv" "data/bad.csv:2: 1 comma: add 1"
echo "pre-commit hook ok"
