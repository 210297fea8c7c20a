# SPDX-License-Identifier: MIT
# Completes command lines in an interactive zsh on a pseudo-terminal, with
# the completion functions of a directory on fpath, and prints each line's
# matches followed by a line "--end--".
#   zsh zsh_complete.zsh COMPLETION_DIR LINE...
# Every match that completion adds passes through a wrapper of compadd, which
# writes it to a file; a completion widget bound to ^T runs the completion and
# then writes the end marker.
zmodload zsh/zpty || exit 77
compdir=$1
shift
out=$(mktemp)
trap 'zpty -d vt 2>/dev/null; rm -f $out' EXIT

zpty vt zsh -f -i
zpty -w vt "PS1='> '; fpath=(${(q)compdir} \$fpath); autoload -Uz compinit; compinit -u -D; bindkey -e"
zpty -w vt "vt_out=${(q)out}"
zpty -w vt 'compadd() {
  if [[ " $* " == *" -"[OAD]* ]]; then builtin compadd "$@"; return; fi
  local -a vt_hits
  builtin compadd -O vt_hits "$@"
  (( $#vt_hits )) && print -rl -- $vt_hits >> $vt_out
  builtin compadd "$@"
}'
zpty -w vt '_vt_complete() { _main_complete "$@"; print -r -- --end-- >> $vt_out }'
zpty -w vt 'zle -C vt-complete .complete-word _vt_complete; bindkey "^T" vt-complete'
zpty -w vt 'print -r -- --end-- >> $vt_out'

# Waits until the file holds N end markers.
wait_for() {
  local i
  for i in {1..200}; do
    (( $(grep -c -- '^--end--$' $out) >= $1 )) && return 0
    sleep 0.05
  done
  print -u2 "zsh did not finish completing (line $(( $1 - 1 )))"
  exit 1
}
wait_for 1
n=1
for line in "$@"; do
  # The line, ^T to complete it, ^U to clear it again.
  zpty -w -n vt "$line"$'\x14\x15'
  wait_for $(( ++n ))
done
sed 1d $out
