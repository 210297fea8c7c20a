#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of a build directory with CPack and checks it:
# lintian reports no error and no warning, the files are exactly the expected
# ones, and the binary is stripped.
#   package_test.sh BUILD_DIR
# Exits 77 (skipped) when lintian or dpkg-deb is not installed.
set -euo pipefail
build_dir=$1
for tool in lintian dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: the Debian package is not checked"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
debs=("$work"/vantrel_*.deb)
[ -f "${debs[0]}" ] || { cat "$work/cpack.log"; echo "cpack made no vantrel_*.deb"; exit 1; }
deb=${debs[0]}
failed=0

# lintian complains on standard error that it runs as root; only its tags count.
lintian --display-level '>=warning' "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || true
if grep -qE '^[EW]: ' "$work/lintian.out"; then
  echo "lintian reports on ${deb##*/}:"
  cat "$work/lintian.out"
  failed=1
elif grep -qvE 'running with root privileges is not recommended' "$work/lintian.err"; then
  cat "$work/lintian.err"
  echo "lintian did not run cleanly"
  failed=1
fi

dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's:^\./::' -e '/\/$/d' -e '/^$/d' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
usr/bin/vantrel
usr/share/bash-completion/completions/vantrel
usr/share/doc/vantrel/changelog.gz
usr/share/doc/vantrel/copyright
usr/share/fish/vendor_completions.d/vantrel.fish
usr/share/man/man1/vantrel.1.gz
usr/share/zsh/vendor-completions/_vantrel
LIST
if ! diff -u "$work/expected" "$work/files" >"$work/files.diff"; then
  echo "the package holds other files than expected:"
  cat "$work/files.diff"
  failed=1
fi

dpkg-deb -x "$deb" "$work/root"
sections=$(readelf -S -W "$work/root/usr/bin/vantrel")
if grep -qE '\.(symtab|debug_info) ' <<<"$sections"; then
  echo "usr/bin/vantrel is not stripped"
  failed=1
fi
# The symbols a fatal-error backtrace names are the dynamic ones, which stay.
grep -q ' _ZN7vantrel' <<<"$(readelf --dyn-syms -W "$work/root/usr/bin/vantrel")" ||
  { echo "usr/bin/vantrel lost its exported symbols"; failed=1; }
# The changelog starts with the package's version.
version=$(dpkg-deb -f "$deb" Version)
first=$(zcat "$work/root/usr/share/doc/vantrel/changelog.gz" | sed -n 1p)
[[ $first == "vantrel ($version) "* ]] || { echo "changelog.gz starts with '$first', not version $version"; failed=1; }

if [ "$failed" -eq 0 ]; then
  echo "${deb##*/}: lintian clean, files as expected"
  [ -s "$work/lintian.out" ] && cat "$work/lintian.out"
fi
exit "$failed"
