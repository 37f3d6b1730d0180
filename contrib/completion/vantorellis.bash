# bash completion for vantorellis (loaded by bash-completion when the command is first completed):
# the options, the values of --format and --color, and file names; after "--", file names only.

_vantorellis() {
  local cur prev words cword split
  _init_completion -s || return

  local i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      _filedir
      return
    fi
  done

  case $prev in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'gnu json sarif github' -- "$cur")
      return
      ;;
    -m | -[!-]*m | --max-count)
      # A number.
      return
      ;;
  esac
  if $split; then
    # --color takes its value only in the same word: --color=WHEN.
    [[ $prev == --color ]] && mapfile -t COMPREPLY < <(compgen -W 'auto always never' -- "$cur")
    return
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-q --quiet --silent -c --count -m --max-count=
      --format= --color= --help --version' -- "$cur")
    [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace
    return
  fi
  _filedir
} &&
  complete -F _vantorellis vantorellis
