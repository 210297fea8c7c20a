#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs a build directory with scripts/release --no-build and checks the
# tarball: its name carries the project version, it holds exactly the release
# files under one directory, its .sha256 file verifies, bin/vantrel is the
# build's static binary and runs, the documents (with the pictures that
# README.md shows) are the repository's, and a second run gives the same bytes.
#   release_test.sh SOURCE_DIR BUILD_DIR VERSION STATIC_BINARY
# Exits 77 (skipped) when the build has no static binary.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
static=$4
[ -n "$static" ] || { echo "this build links no static binary (see 'static:' in the configure summary)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

name="vantrel-$version-x86_64-linux"
"$source_dir/scripts/release" --no-build --build "$build_dir" --out "$work/out" >"$work/release.log" 2>&1 ||
  { cat "$work/release.log"; echo "scripts/release failed"; exit 1; }
[ "$(cd "$work/out" && ls)" = "$name.tar.gz
$name.tar.gz.sha256" ] || fail "scripts/release wrote $(cd "$work/out" && ls | tr '\n' ' '), not $name.tar.gz and its .sha256"
(cd "$work/out" && sha256sum --quiet -c "$name.tar.gz.sha256") || fail "$name.tar.gz.sha256 does not verify"

tar -tzf "$work/out/$name.tar.gz" | sed '/\/$/d' >"$work/files"
cat >"$work/expected" <<LIST
$name/CHANGELOG.md
$name/LICENSE
$name/README.md
$name/bin/vantrel
$name/doc/peers.svg
$name/doc/walk-frames.png
$name/doc/walk-strip.png
$name/share/bash-completion/completions/vantrel
$name/share/fish/vendor_completions.d/vantrel.fish
$name/share/man/man1/vantrel.1.gz
$name/share/zsh/vendor-completions/_vantrel
LIST
diff -u "$work/expected" "$work/files" >"$work/files.diff" ||
  fail "the tarball holds other files than expected: $(cat "$work/files.diff")"
tar -tvzf "$work/out/$name.tar.gz" | awk '$2 != "0/0" {print}' >"$work/owners"
[ ! -s "$work/owners" ] || fail "files not owned by 0/0: $(cat "$work/owners")"

mkdir "$work/x"
tar -xzf "$work/out/$name.tar.gz" -C "$work/x"
root="$work/x/$name"
cmp -s "$root/bin/vantrel" "$static" || fail "bin/vantrel is not the build's static binary"
[ -x "$root/bin/vantrel" ] || fail "bin/vantrel is not executable"
[ "$("$root/bin/vantrel" --version)" = "vantrel $version" ] || fail "bin/vantrel --version says '$("$root/bin/vantrel" --version)'"
for f in LICENSE README.md CHANGELOG.md doc/peers.svg doc/walk-frames.png doc/walk-strip.png; do
  cmp -s "$root/$f" "$source_dir/$f" || fail "$f differs from the repository's"
done
cmp -s "$root/share/zsh/vendor-completions/_vantrel" "$source_dir/completions/_vantrel" || fail "the zsh completion differs"
gzip -t "$root/share/man/man1/vantrel.1.gz" || fail "the manual page is not gzip data"
zcat "$root/share/man/man1/vantrel.1.gz" | grep -q "vantrel $version" || fail "the manual page does not name version $version"

# The same files give the same tarball.
"$source_dir/scripts/release" --no-build --build "$build_dir" --out "$work/again" >/dev/null 2>&1
cmp -s "$work/out/$name.tar.gz" "$work/again/$name.tar.gz" || fail "a second run packs different bytes"

[ "$failed" -eq 0 ] && echo "$name.tar.gz: $(wc -l <"$work/files") files as expected, checksum verifies"
exit "$failed"
