#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks scripts/add-spdx on files of every kind it knows and some it must
# leave alone: where the line goes, that an existing identifier is moved and
# kept rather than doubled, that a second run and --check find nothing to do,
# and that --check changes nothing.
#   add_spdx_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/add-spdx
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# file | contents before (printf format) | contents after ("=" for unchanged)
cases=(
  'a.cpp|int x;\n|// SPDX-License-Identifier: MIT\nint x;\n'
  'b.hpp|// SPDX-License-Identifier: MIT\n// Header.\n|='
  'empty.hpp||// SPDX-License-Identifier: MIT\n'
  'c.cpp|int last;|// SPDX-License-Identifier: MIT\nint last;\n'
  'run.sh|#!/bin/sh\necho hi\n|#!/bin/sh\n# SPDX-License-Identifier: MIT\necho hi\n'
  'tool|#!/usr/bin/env bash\ntrue\n|#!/usr/bin/env bash\n# SPDX-License-Identifier: MIT\ntrue\n'
  'check.py|#!/usr/bin/python3\n"""Doc."""\n|#!/usr/bin/python3\n# SPDX-License-Identifier: MIT\n"""Doc."""\n'
  'CMakeLists.txt|project(x)\n|# SPDX-License-Identifier: MIT\nproject(x)\n'
  'pack.cmake|set(a 1)\n|# SPDX-License-Identifier: MIT\nset(a 1)\n'
  '_tool|#compdef tool\n_arguments\n|#compdef tool\n# SPDX-License-Identifier: MIT\n_arguments\n'
  'tool.fish|complete -c tool\n|# SPDX-License-Identifier: MIT\ncomplete -c tool\n'
  'tool.1.in|.TH TOOL 1\n|.\\" SPDX-License-Identifier: MIT\n.TH TOOL 1\n'
  'late.cpp|// What it is.\n// SPDX-License-Identifier: MIT\nint y;\n|// SPDX-License-Identifier: MIT\n// What it is.\nint y;\n'
  'other.cpp|// Borrowed.\n/* SPDX-License-Identifier: Apache-2.0 */\n|// SPDX-License-Identifier: Apache-2.0\n// Borrowed.\n'
  'late.sh|#!/bin/sh\n# What it does.\n# SPDX-License-Identifier: MIT\n|#!/bin/sh\n# SPDX-License-Identifier: MIT\n# What it does.\n'
  'README.md|# Title\n|='
  'notes.txt|text\n|='
  'data|\x01\x02binary\n|='
  'crlf.cpp|int z;\r\n|='
)
for c in "${cases[@]}"; do
  IFS='|' read -r name before _ <<<"$c"
  printf -- "$before" >"$name"
done
chmod 755 run.sh
ln -s a.cpp link.cpp

"$script" "${cases[@]%%|*}" link.cpp >"$work/first.out" 2>&1 || { cat "$work/first.out"; echo "add-spdx failed"; exit 1; }
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name before after <<<"$c"
  [ "$after" = "=" ] && after=$before
  if ! cmp -s "$name" <(printf -- "$after"); then
    echo "$name became:"; cat -A "$name"; echo "expected:"; printf -- "$after" | cat -A
    failed=1
  fi
done
[ -x run.sh ] || { echo "run.sh lost its execute permission"; failed=1; }
[ -L link.cpp ] || { echo "the symbolic link was replaced"; failed=1; }
grep -q 'crlf.cpp' "$work/first.out" || { echo "the CRLF file was skipped silently"; failed=1; }

# A second run has nothing left to do, and --check agrees (but for CRLF).
files=("${cases[@]%%|*}")
files=("${files[@]/crlf.cpp/}")
second=$("$script" "${files[@]}" 2>&1)
[ -z "$second" ] || { echo "second run still changed: $second"; failed=1; }
"$script" --check "${files[@]}" >/dev/null 2>&1 || { echo "--check fails after the fix"; failed=1; }

# --check reports a file that lacks the line, and leaves it as it was.
printf 'int w;\n' >lacking.cpp
if "$script" --check lacking.cpp >"$work/check.out" 2>&1; then
  echo "--check passed a file without the line"; failed=1
fi
grep -q 'lacking.cpp' "$work/check.out" || { echo "--check did not name lacking.cpp"; failed=1; }
[ "$(cat lacking.cpp)" = "int w;" ] || { echo "--check changed lacking.cpp"; failed=1; }

[ "$failed" -eq 0 ] && echo "add-spdx: ${#cases[@]} kinds of file as expected"
exit "$failed"
