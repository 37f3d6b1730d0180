#!/usr/bin/env bash
# completion_test.sh BUILD: the shell completions as `cmake --install` lays them out (as the
# package does, under a prefix of their own), run by the shells themselves: bash with the real
# bash-completion, which loads the file by itself on the first completion, in an interactive
# bash on tmux, its Tab typed; zsh's completion system in an interactive zsh on tmux, its
# Tab typed, with what it adds recorded; fish's own completion engine (`complete -C`). Each is
# asked the same cases, and the options are those of the program's own --help.
set -euo pipefail
build="$(realpath "$1")"
work="$(mktemp -d)"
sock="$work/tmux.sock"
trap 'tmux -S "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cmake --install "$build" --prefix "$work/usr" >/dev/null
program="$work/usr/bin/vantorellis"
share="$work/usr/share"

# The folders the package installs into are those the shells search.
zsh -fc 'print -rl -- $fpath' | grep -qx /usr/share/zsh/vendor-completions ||
  fail "zsh does not search /usr/share/zsh/vendor-completions"
# fish with its own start-up (which sets its search paths) and no user's configuration.
fish() {
  env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    PATH="$work/usr/bin:/usr/bin:/bin" fish "$@"
}
fish -c 'printf "%s\n" $fish_complete_path' | grep -qx /usr/share/fish/vendor_completions.d ||
  fail "fish does not search /usr/share/fish/vendor_completions.d"
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || fail "no bash-completion"

# The options, from the program's --help: the option column of each line that starts with one.
mapfile -t help_options < <("$program" --help | sed -n 's/^  *\(-.*\)/\1/p' |
  sed 's/   *.*//' | grep -o -e '--[a-z][a-z-]*' -e '\(^\| \)-[a-zA-Z]' | tr -d ' ' | sort -u)
[ "${#help_options[@]}" -ge 5 ] || fail "--help names too few options: ${help_options[*]}"
names() { printf '%s\n' "${help_options[@]}" | grep -qx -- "$1"; }
# The options the completions offer that --help may not name yet: those being added beside
# them. An option offered beyond these and --help is one the program does not have.
coming=(--format --color --count --max-count -c -m)

mkdir -p "$work/files/dir"
cd "$work/files"
: >a.cat
: >b.csv
: >'name with blanks.cat'
: >-dash.cat
: >dir/inner.cat
: >dir/other.cat

# Each shell's answers, one a line: what was offered, reduced to the part that the cases name
# (a value without its --option=, a file without its folder or its trailing slash).
reduce() {
  local word="$1"
  sed -e "s|^${word%%=*}=||;t" -e 's|/$||; s|.*/||' | sed '/^$/d' | sort -u
}

tmux_start() {
  tmux -S "$sock" -f /dev/null new-session -d -s "$1" -x 250 -y 60 -c "$work/files" \
    env -i HOME="$work" HISTFILE= PATH="$work/usr/bin:/usr/bin:/bin" TERM=xterm LANG=C.UTF-8 \
    "${@:2}"
  tmux -S "$sock" set-option -t "$1" escape-time 0 >/dev/null
}
# tmux_wait SESSION PATTERN: until a line of the pane matches, at most 10 s.
tmux_wait() {
  local deadline=$((SECONDS + 10))
  until tmux -S "$sock" capture-pane -p -t "$1" | grep -q -- "$2"; do
    [ "$SECONDS" -lt "$deadline" ] ||
      { tmux -S "$sock" capture-pane -p -t "$1"; fail "$1: waited for $2"; }
    sleep 0.05
  done
}
# tmux_type SESSION LINE: a fresh screen that shows "ready N" above the prompt, LINE typed, Tab,
# then " #END" at the end of the line. (Ctrl-U empties the line: Ctrl-C would make zsh drop
# what is typed after it.)
typed=0
tmux_type() {
  typed=$((typed + 1))
  tmux -S "$sock" send-keys -t "$1" C-e C-u
  tmux -S "$sock" send-keys -t "$1" -l "clear; echo ready $typed"
  tmux -S "$sock" send-keys -t "$1" Enter
  local deadline=$((SECONDS + 10))
  until [ "$(tmux -S "$sock" capture-pane -p -t "$1" | sed '/^$/d')" = "ready $typed"$'\n@@' ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$1: no clear screen"
    sleep 0.05
  done
  tmux -S "$sock" send-keys -t "$1" -l "$2"
  tmux -S "$sock" send-keys -t "$1" Tab
  tmux -S "$sock" send-keys -t "$1" C-e
  tmux -S "$sock" send-keys -t "$1" -l ' #END'
  tmux_wait "$1" ' #END$'
}

# bash: readline lists the matches one a line; where there is one, it puts it in the line.
cat >"$work/inputrc" <<'EOF'
set show-all-if-ambiguous on
set completion-display-width 0
set completion-query-items 0
set page-completions off
set bell-style none
set colored-stats off
set mark-directories on
EOF
tmux_start bash INPUTRC="$work/inputrc" XDG_DATA_DIRS="$share" bash --norc --noprofile -i
tmux -S "$sock" send-keys -t bash -l ". $bash_completion; PS1='@@ '"
tmux -S "$sock" send-keys -t bash Enter
bash_offers() {
  tmux_type bash "$1"
  local pane lines
  pane="$(tmux -S "$sock" capture-pane -p -t bash | sed '1d; /^$/d')"
  lines="$(wc -l <<<"$pane")"
  if [ "$lines" -gt 1 ]; then
    sed '1d;$d' <<<"$pane"
  else
    # The line as bash quotes it, read back by bash; the comment is the end marker.
    local typed=() now=()
    eval "typed=($1)"
    eval "now=(${pane#@@ }"$'\n'")"
    if [ "${#now[@]}" != "${#typed[@]}" ] || [ "${now[-1]}" != "${typed[-1]}" ]; then
      printf '%s\n' "${now[-1]}"
    fi
  fi | reduce "${1##* }"
}

# zsh: its completion system as compinit sets it up, with compadd recording every match that
# it adds (queries, which store matches instead of adding them, are left alone).
cat >"$work/.zshrc" <<EOF
PS1='@@ '
fpath=($share/zsh/vendor-completions \$fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  # The letters of the options before the words, bundled or not (-Qf).
  local word letters=
  for word in "\${@[1,(i)(-|--)]}"; do
    [[ \$word == -[a-zA-Z]* && \$word != -*[^a-zA-Z]* ]] && letters+=\${word#-}
  done
  if [[ \$letters == *[OAD]* ]]; then
    builtin compadd "\$@"
    return
  fi
  local -a added
  builtin compadd -O added "\$@"
  # -Q: words handed over already quoted for the command line, as file names are.
  [[ \$letters == *Q* ]] && added=("\${(Q)added[@]}")
  print -rl -- "\${added[@]}" >>| $work/zsh-matches
  builtin compadd "\$@"
}
EOF
# -d: none of the system's start-up files but zshenv; ZDOTDIR's .zshrc above.
tmux_start zsh ZDOTDIR="$work" zsh -d -i
zsh_offers() {
  : >"$work/zsh-matches"
  tmux_type zsh "$1"
  reduce "${1##* }" <"$work/zsh-matches"
}

fish_offers() {
  fish -c "set -p fish_complete_path $share/fish/vendor_completions.d
    complete -C \$argv[1]" "$1" | cut -f1 | reduce "${1##* }"
}

echo "options of --help: ${help_options[*]}"

# The cases: the option that --help must name for the case to be asked (- for none), the line
# typed before Tab, then what must be offered, every one of it and nothing else.
cases=(
  "-|vantorellis |-dash.cat|a.cat|b.csv|dir|name with blanks.cat"
  "-|vantorellis n|name with blanks.cat"
  "-|vantorellis -q a|a.cat"
  "-|vantorellis dir/|inner.cat|other.cat"
  "-|vantorellis -- -|-dash.cat"
  "-|vantorellis -q -- |-dash.cat|a.cat|b.csv|dir|name with blanks.cat"
  "--format|vantorellis --format=|github|gnu|json|sarif"
  "--format|vantorellis --format |github|gnu|json|sarif"
  "--format|vantorellis --format=j|json"
  "--color|vantorellis --color=|always|auto|never"
  "--color|vantorellis --color |-dash.cat|a.cat|b.csv|dir|name with blanks.cat"
  "-m|vantorellis -m |"
  "--max-count|vantorellis --max-count=|"
)
asked=0
for row in "${cases[@]}"; do
  IFS='|' read -r -a field <<<"$row"
  need="${field[0]}" line="${field[1]}"
  if [ "$need" != - ] && ! names "$need"; then
    echo "not asked until --help names $need: '$line'"
    continue
  fi
  expected="$(printf '%s\n' "${field[@]:2}" | sed '/^$/d' | sort -u)"
  for shell in bash zsh fish; do
    got="$("${shell}_offers" "$line")"
    [ "$got" = "$expected" ] ||
      fail "$shell, '$line': offered [${got//$'\n'/|}], not [${expected//$'\n'/|}]"
  done
  asked=$((asked + 1))
done

# The options: every one that --help names is offered, by every shell alike, and none that the
# program neither has nor is being given.
offered=""
for shell in bash zsh fish; do
  long="$("${shell}_offers" 'vantorellis --' | sed 's/=$//' | sort -u)"
  short="$("${shell}_offers" 'vantorellis -' | grep -x -e '-[a-zA-Z]' || true)"
  for option in "${help_options[@]}"; do
    grep -qx -- "$option" <<<"$long"$'\n'"$short" || fail "$shell does not offer $option"
  done
  for option in $long $short; do
    names "$option" || printf '%s\n' "${coming[@]}" | grep -qx -- "$option" ||
      fail "$shell offers $option, which --help does not name"
  done
  [ -z "$offered" ] || [ "$offered" = "$long $short" ] ||
    fail "$shell offers other options than bash: $long $short"
  offered="$long $short"
done
echo "completions ok: $((asked + 2)) cases in bash, zsh and fish"
