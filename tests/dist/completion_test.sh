#!/usr/bin/env bash
# The bash completion as bash-completion runs it: bash_completion and the
# completion file sourced, COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT
# set for a typed line, _linkconv called, COMPREPLY read, in a throw-away
# folder of known files. File names after a redirection and nowhere else:
# never for an address, which a word that is no option is; after "--",
# nothing but after a redirection.
#   tests/dist/completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$(realpath "$1")
# shellcheck source=tests/dist/checks.sh
source "$(dirname "$0")/checks.sh"

cd "$work"
touch -- links.txt 'list two.txt' --raw-notes.txt
mkdir lists
all_files='--raw-notes.txt|links.txt|list two.txt|lists'
forms='all|aria2|flashget|original|qqdl|thunder|url'

# The typed line (the cursor at its end; words split at spaces, as bash
# splits these) and what must be offered, sorted and joined with "|".
cases=(
  'linkconv < '                   "$all_files"
  'linkconv < li'                 'links.txt|list two.txt|lists'
  'linkconv -t thunder > lin'     'links.txt'
  'linkconv >> --r'               '--raw-notes.txt'
  'linkconv 2 > list'             'list two.txt|lists'
  'linkconv '                     ''
  'linkconv li'                   ''
  'linkconv -r http://a.b/ lis'   ''
  'linkconv -t qqdl lin'          ''
  'linkconv -- '                  ''
  'linkconv -- --r'               ''
  'linkconv -r -- -t '            ''
  'linkconv -- x --'              ''
  'linkconv -- x < li'            'links.txt|list two.txt|lists'
  'linkconv --r'                  '--raw'
  'linkconv -t '                  "$forms"
  'linkconv nothing-like-this'    ''
)

# One bash for every line, read from standard input; prints one line of
# offers for each.
offers=$(
  for ((i = 0; i < ${#cases[@]}; i += 2)); do printf '%s\n' "${cases[i]}"; done |
    bash -c '
      source /usr/share/bash-completion/bash_completion
      source "$1"
      while IFS= read -r line; do
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line} COMPREPLY=()
        _linkconv linkconv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | sort | paste -sd "|"
      done' bash "$completion"
)
mapfile -t offered <<<"$offers"
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  line=${cases[i]} expected=${cases[i + 1]} actual=${offered[i / 2]-}
  [ "$actual" = "$expected" ] || fail "completion of '$line': offers '$actual', expected '$expected'"
done

finish completion_test
