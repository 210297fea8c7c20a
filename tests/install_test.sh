#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed binary on the
# example GIF, and checks that the manual page is installed and renders
# without warnings.
set -euo pipefail
build_dir=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
bin="$prefix/bin/vantrel"
page="$prefix/share/man/man1/vantrel.1"
test -x "$bin" || { echo "binary not installed at $bin"; exit 1; }
test -f "$page" || { echo "manual page not installed at $page"; exit 1; }

version=$("$bin" -V)
grep -q "vantrel ${version#vantrel }" "$page" || { echo "manual page version differs from '$version'"; exit 1; }

out="$prefix/strip.png"
line=$("$bin" gif "$source_dir/examples/walk.gif" -o "$out")
[ "$line" = "Animation frames exported to file at $out" ] || { echo "unexpected output: $line"; exit 1; }
head -c 8 "$out" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || { echo "not a PNG"; exit 1; }

if command -v groff >/dev/null; then
  warnings=$(groff -wall -man -Tutf8 "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "groff warnings: $warnings"; exit 1; }
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | (! grep .) || { echo "man reported problems"; exit 1; }
fi
echo "installed binary and manual page work"
