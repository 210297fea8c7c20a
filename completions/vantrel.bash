# SPDX-License-Identifier: MIT
# bash completion for vantrel, installed as
# share/bash-completion/completions/vantrel. The first word is a mode (gif or
# png_folder); the second a .gif file for gif, a directory for png_folder;
# after -o/--output a file name. Words beginning with "-" complete to the
# options. It needs only bash itself, not the bash-completion package.

_vantrel() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The value of -o/--output. bash splits "--output=x" at the "=" into
  # "--output" "=" "x" (unless "=" was taken out of COMP_WORDBREAKS).
  if [[ $cur == --output=* ]]; then
    cur=${cur#--output=}
    prev=--output
  elif [[ $cur == = && $prev == --output ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)) && [[ ${COMP_WORDS[COMP_CWORD - 2]} == --output ]]; then
    prev=--output
  fi
  if [[ $prev == -o || $prev == --output ]]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
  fi

  # What the words before the cursor already hold: the positional values
  # (mode first), whether -o/--output was given, and whether "--" ended the
  # options. An option's value is the next word unless that one starts a new
  # option, as the program reads it.
  local i word positionals=0 mode= output=0 end_of_options=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((end_of_options)) || [[ $word != -?* ]]; then
      ((positionals++ == 0)) && mode=$word
    elif [[ $word == -- ]]; then
      end_of_options=1
    elif [[ $word == -o || $word == --output ]]; then
      output=1
      local next=${COMP_WORDS[i + 1]-}
      if [[ $next == = ]]; then
        ((i += 2))
      elif ((i + 1 < COMP_CWORD)) && [[ $next != -?* ]]; then
        ((i++))
      fi
    elif [[ $word == -o?* || $word == --output=* ]]; then
      output=1
    fi
  done

  local options=(-h --help -V --version)
  ((output)) || options+=(-o --output)
  if ((!end_of_options)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${options[*]} --" -- "$cur")
    return 0
  fi

  case $positionals in
    0)
      mapfile -t COMPREPLY < <(compgen -W "gif png_folder" -- "$cur")
      ;;
    1)
      compopt -o filenames 2>/dev/null
      case $mode in
        gif)
          # .gif files, and directories to look for them in.
          mapfile -t COMPREPLY < <({ compgen -f -X '!*.gif' -- "$cur"; compgen -d -- "$cur"; } | sort -u)
          ;;
        png_folder)
          mapfile -t COMPREPLY < <(compgen -d -- "$cur")
          ;;
        *)
          mapfile -t COMPREPLY < <(compgen -f -- "$cur")
          ;;
      esac
      ;;
    *)
      # Both positionals are there: only an option can follow.
      if ((!end_of_options)); then
        mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
      fi
      ;;
  esac
  return 0
}
complete -F _vantrel vantrel
