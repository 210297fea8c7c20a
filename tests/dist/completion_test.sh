#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a shell's completion script for vantrel against the table in
# completion_cases.txt, in that shell itself:
#   completion_test.sh bash|zsh|fish SOURCE_DIR
# bash: the script is sourced, `complete -p vantrel` must name its function,
# and the function runs with COMP_WORDS/COMP_CWORD set as bash would set them.
# zsh: an interactive zsh on a pseudo-terminal completes each line
# (zsh_complete.zsh). fish: `complete -C LINE`.
# Exits 77 (skipped) when the shell is not installed.
set -euo pipefail
shell=$1
source_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v "$shell" >/dev/null || { echo "$shell is not installed: its completion is not tested"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cd "$work/files"
mkdir clips frames dir.gif
touch a.gif b.png notes.txt "sp ace.gif" clips/x.gif

rows=()
lines=()
while IFS= read -r row; do
  [[ -z $row || $row == '#'* ]] && continue
  IFS='|' read -r shells line _ <<<"$row"
  [[ $shells == all || ,$shells, == *,$shell,* ]] || continue
  rows+=("$row")
  lines+=("$line")
done <"$here/completion_cases.txt"

# Each line's matches, one line of comma-separated matches per command line.
case $shell in
  bash)
    script=$source_dir/completions/vantrel.bash
    bash --norc --noprofile -c '
      source "$1"; shift
      registration=$(complete -p vantrel) || exit 1
      [[ $registration == "complete -F _vantrel vantrel" ]] || { echo "complete -p vantrel: $registration" >&2; exit 1; }
      for line in "$@"; do
        # Split as bash does with its default COMP_WORDBREAKS: at blanks,
        # and "=" as a word of its own.
        read -ra COMP_WORDS <<<"${line//=/ = }"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        COMPREPLY=()
        _vantrel vantrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        (IFS=,; echo "${COMPREPLY[*]}")
      done' bash "$script" "${lines[@]}" >"$work/got"
    ;;
  zsh)
    zsh -f "$here/zsh_complete.zsh" "$source_dir/completions" "${lines[@]}" |
      sed 's/\\//g' | awk '$0 == "--end--" { print m; m = ""; next } { m = m (m == "" ? "" : ",") $0 }' >"$work/got"
    ;;
  fish)
    fish --no-config -c '
      source $argv[1]
      for line in $argv[2..-1]
        set -l matches (complete -C "$line" | string replace -r "\t.*" "")
        echo (string join , -- $matches)
      end' "$source_dir/completions/vantrel.fish" "${lines[@]}" >"$work/got"
    ;;
  *) echo "unknown shell $shell"; exit 2 ;;
esac

# As sets: sorted, without duplicates, directories without their "/".
normalise() { tr ',' '\n' | sed -e 's:/$::' -e '/^$/d' | LC_ALL=C sort -u | paste -sd, -; }
failed=0
i=0
while IFS= read -r got; do
  IFS='|' read -r _ line want <<<"${rows[i]}"
  got=$(normalise <<<"$got")
  want=$(normalise <<<"$want")
  if [[ $got != "$want" ]]; then
    echo "$shell: '$line' completes to [$got], expected [$want]"
    failed=1
  fi
  ((++i))
done <"$work/got"
if ((i != ${#rows[@]})); then
  echo "$shell: $i answers for ${#rows[@]} command lines"
  failed=1
fi
((failed == 0)) && echo "$shell completion: ${#rows[@]} command lines as expected"
exit $failed
