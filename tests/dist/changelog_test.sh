#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks CHANGELOG.md: its newest entry is the project version, entries are
# "## [X.Y.Z] - YYYY-MM-DD", newest first, with Keep a Changelog's section
# names, and their lines fit the Debian changelog made from them.
#   changelog_test.sh CHANGELOG.md PROJECT_VERSION
set -euo pipefail
changelog=$1
version=$2
failed=0
fail() { echo "CHANGELOG.md: $*"; failed=1; }

mapfile -t headings < <(grep '^## ' "$changelog")
[ "${#headings[@]}" -gt 0 ] || { fail "no entries"; exit 1; }
top=${headings[0]}
[[ $top =~ ^##\ \[([^]]+)\]\ -\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "top entry '$top' is not '## [X.Y.Z] - YYYY-MM-DD'"
[ "${BASH_REMATCH[1]:-}" = "$version" ] ||
  fail "top entry is '${BASH_REMATCH[1]:-$top}', but project(VERSION) is $version"

previous_version=
previous_date=
for h in "${headings[@]}"; do
  if [[ ! $h =~ ^##\ \[([0-9]+\.[0-9]+\.[0-9]+)\]\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
    fail "entry heading '$h' is not '## [X.Y.Z] - YYYY-MM-DD'"
    continue
  fi
  v=${BASH_REMATCH[1]}
  d=${BASH_REMATCH[2]}
  date -u -d "$d" >/dev/null 2>&1 || fail "'$h': no such date"
  if [ -n "$previous_version" ]; then
    newer=$(printf '%s\n%s\n' "$v" "$previous_version" | sort -V | tail -1)
    [ "$newer" = "$previous_version" ] && [ "$v" != "$previous_version" ] ||
      fail "$v comes after $previous_version: the newest entry comes first"
    [[ ! $d > $previous_date ]] || fail "$v is dated $d, later than $previous_version ($previous_date)"
  fi
  previous_version=$v
  previous_date=$d
done

while IFS= read -r s; do
  case $s in
    '### Added' | '### Changed' | '### Deprecated' | '### Removed' | '### Fixed' | '### Security') ;;
    *) fail "section '$s' is not one of Added, Changed, Deprecated, Removed, Fixed, Security" ;;
  esac
done < <(grep '^### ' "$changelog")

# From the first entry on, lines end up in the Debian changelog indented by
# four characters, where lintian wants at most 80.
awk '/^## \[/ { on = 1 } on && length($0) > 76 { printf "line %d is longer than 76 characters\n", NR }' "$changelog" |
  while IFS= read -r m; do echo "CHANGELOG.md: $m"; done | grep . && failed=1
[ "$failed" -eq 0 ] && echo "CHANGELOG.md: ${#headings[@]} entries, the newest $version"
exit "$failed"
