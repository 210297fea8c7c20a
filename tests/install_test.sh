#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, runs the installed binary on the
# example GIF, and checks that the gzipped manual page is installed and renders
# without warnings, and that the shell completions, the changelog and the
# copyright file are installed.
set -euo pipefail
build_dir=$1
source_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
bin="$prefix/bin/vantrel"
page="$prefix/share/man/man1/vantrel.1.gz"
test -x "$bin" || { echo "binary not installed at $bin"; exit 1; }
test -f "$page" || { echo "manual page not installed at $page"; exit 1; }
gzip -t "$page" || { echo "$page is not gzip data"; exit 1; }
for f in share/bash-completion/completions/vantrel share/zsh/vendor-completions/_vantrel \
         share/fish/vendor_completions.d/vantrel.fish share/doc/vantrel/copyright share/doc/vantrel/changelog.gz; do
  test -s "$prefix/$f" || { echo "$f not installed"; exit 1; }
done
# The installed bash completion is the one that completes vantrel.
bash --norc -c 'source "$1" && complete -p vantrel' bash "$prefix/share/bash-completion/completions/vantrel" >/dev/null ||
  { echo "the installed bash completion does not register for vantrel"; exit 1; }

version=$("$bin" -V)
grep -q "vantrel ${version#vantrel }" <<<"$(zcat "$page")" || { echo "manual page version differs from '$version'"; exit 1; }

out="$prefix/strip.png"
line=$("$bin" gif "$source_dir/examples/walk.gif" -o "$out")
[ "$line" = "Animation frames exported to file at $out" ] || { echo "unexpected output: $line"; exit 1; }
head -c 8 "$out" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || { echo "not a PNG"; exit 1; }

if command -v groff >/dev/null; then
  warnings=$(zcat "$page" | groff -wall -man -Tutf8 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "groff warnings: $warnings"; exit 1; }
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$page" 2>&1 >/dev/null | (! grep .) || { echo "man reported problems"; exit 1; }
fi
echo "installed binary, manual page, completions and documents are in place"
