# zsh_complete.zsh COMPLETIONS_DIR DUMP LINE: prints, one a line, each match zsh offers when Tab
# is pressed at the end of LINE, in an interactive zsh with the completions of COMPLETIONS_DIR
# loaded. DUMP is compinit's dump file: made by the first call, read by the next.
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1= RPS1= fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -d ${(q)2}"
zpty -w z 'zstyle ":completion:*" insert-tab false'
# compadd as the completion functions call it, printing the matches it is given; calls that
# only ask (-O, -A, -D) are left alone.
zpty -w z 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; local ret=$?
  (( $#hits )) && print -rl -- "<ma""tch>"${^hits}
  builtin compadd "$@"
  return ret
}'
zpty -w z 'comppostfuncs=(done_marker); done_marker() { print -r -- "<do""ne>" }'
zpty -n -w z "$3"$'\t'
typeset line
while zpty -r z line; do
  line=${line%$'\n'}
  line=${line%$'\r'}
  [[ $line == *"<done>"* ]] && break
  [[ $line == *"<match>"* ]] && print -r -- "${line##*<match>}"
done
zpty -d z
