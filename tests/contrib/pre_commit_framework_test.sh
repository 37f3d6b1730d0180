#!/usr/bin/env bash
# pre_commit_framework_test.sh SOURCE PROGRAM: the hook of SOURCE/.pre-commit-hooks.yaml run by
# the real pre-commit on a scratch repository: with `try-repo`, then with the README's
# .pre-commit-config.yaml installed as a Git hook. Bad catalogues are refused with the report,
# good ones pass, names with blanks included.
set -euo pipefail
src="$(realpath "$1")"
program="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# No configuration and no cache of the user's; the program as installed, by its name.
export HOME="$work" GIT_CONFIG_NOSYSTEM=1 PRE_COMMIT_HOME="$work/cache" \
  GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org GIT_COMMITTER_NAME=test \
  GIT_COMMITTER_EMAIL=test@example.org PRE_COMMIT_COLOR=never
mkdir "$work/bin"
ln -s "$program" "$work/bin/vantorellis"
export PATH="$work/bin:$PATH"

# The hook's repository, as a user's clone of the source holds the file.
git init -q "$work/hooks"
cp "$src/.pre-commit-hooks.yaml" "$work/hooks/"
git -C "$work/hooks" add .pre-commit-hooks.yaml
git -C "$work/hooks" commit -q -m hooks
rev="$(git -C "$work/hooks" rev-parse HEAD)"

good=$'a,b,c\r\nd,e,f\r\n'
bad=$'a,b,c\r\nd,e\r\n'
git init -q "$work/repo"
cd "$work/repo"
mkdir 'two words'
printf %s "$good" >good.cat
printf %s "$good" >'two words/good one.CAT'
printf %s "$bad" >'two words/bad one.cat'
printf %s "$bad" >-dash.cat
printf %s "$bad" >list.csv
git add -- .

# try FILE... expecting STATUS: pre-commit try-repo on the files named; its output in out.
try() {
  local expected="${*: -1}" status=0
  pre-commit try-repo "$work/hooks" vantorellis --files "${@:1:$#-1}" >"$work/out" 2>&1 ||
    status=$?
  [ "$status" = "$expected" ] || { cat "$work/out"; fail "try-repo $*: status $status"; }
}
try good.cat 'two words/good one.CAT' 0
grep -q '^vantorellis\.*Passed$' "$work/out" || { cat "$work/out"; fail "good catalogues: no pass"; }
# pre-commit's own command line takes -dash.cat for an option (it hands on ./-dash.cat as
# -dash.cat, after "--").
try good.cat 'two words/bad one.cat' ./-dash.cat 1
grep -q '^vantorellis\.*Failed$' "$work/out" || { cat "$work/out"; fail "bad catalogues: no fail"; }
for line in "two words/bad one.cat:2: 1 comma: add 1" "two words/bad one.cat: 2 lines, 1 problem line" \
  "-dash.cat:2: 1 comma: add 1" "good.cat: 2 lines, OK"; do
  grep -qxF -- "$line" "$work/out" || { cat "$work/out"; fail "bad catalogues: no '$line'"; }
done
# The files of the Git hook's default only: a bad .csv is not a catalogue there either.
try list.csv 0
grep -q '^vantorellis\.*(no files to check)Skipped$' "$work/out" ||
  { cat "$work/out"; fail "a .csv: not skipped"; }

# The README's configuration, its repository and revision filled in, installed as the hook.
# The block sits in a list item: its fence's indent is taken off every line.
sed -n '/^ *```yaml$/,/^ *```$/p' "$src/README.md" >"$work/block"
indent="$(head -1 "$work/block" | sed 's/[^ ].*//')"
sed '1d;$d' "$work/block" | sed "s/^$indent//" >.pre-commit-config.yaml
grep -q 'id: vantorellis' .pre-commit-config.yaml || fail "the README has no configuration"
sed -i "s|^\( *- repo: \).*|\1$work/hooks|; s|^\( *rev: \).*|\1$rev|" .pre-commit-config.yaml
git add .pre-commit-config.yaml
pre-commit install >/dev/null
if git commit -q -m "bad" >"$work/out" 2>&1; then
  cat "$work/out"
  fail "the installed hook let bad catalogues through"
fi
for line in "two words/bad one.cat:2: 1 comma: add 1" "-dash.cat:2: 1 comma: add 1"; do
  grep -qxF -- "$line" "$work/out" || { cat "$work/out"; fail "the installed hook: no '$line'"; }
done
git rm -q --cached -- 'two words/bad one.cat' -dash.cat
git commit -q -m "good" >"$work/out" 2>&1 || { cat "$work/out"; fail "good catalogues refused"; }
[ "$(git rev-list --count HEAD)" = 1 ] || fail "no commit"
echo "pre-commit framework ok"
