#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what scripts/build decides on a Debian machine, with dpkg, apt-get,
# id and cmake replaced by stand-ins that record their calls: which packages it
# installs as root, what it tells other users, and whether it goes on to build.
#   build_script_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
# dpkg -s PACKAGE: installed unless listed in $MISSING.
for m in $MISSING; do [ "$m" = "$2" ] && exit 1; done
exit 0
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$UID_IS"
STUB
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$LOG"
STUB
chmod +x "$work/bin"/*

# user | missing packages | exit status | calls made (";"-separated) | text on standard error
cases=(
  "0|||cmake -S . -B build;cmake --build build -j$(nproc)|"
  "0|libdeflate-dev pkg-config|0|apt-get update -qq;apt-get install -y -qq pkg-config libdeflate-dev;cmake -S . -B build;cmake --build build -j$(nproc)|"
  "1000|libdeflate-dev|0|cmake -S . -B build;cmake --build build -j$(nproc)|missing Debian packages: libdeflate-dev"
  "1000|libdeflate-dev|0|cmake -S . -B build;cmake --build build -j$(nproc)|about 2.5 times slower"
  "1000|cmake libdeflate-dev|1||install them with: sudo apt-get install cmake libdeflate-dev"
  "1000|zlib1g-dev|1||vantrel cannot be built without zlib1g-dev"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r uid missing want_status want_calls want_err <<<"$c"
  : >"$work/log"
  status=0
  PATH="$work/bin:$PATH" LOG="$work/log" MISSING="$missing" UID_IS="$uid" \
    bash "$source_dir/scripts/build" >"$work/out" 2>"$work/err" || status=$?
  calls=$(paste -sd';' "$work/log")
  if [ "$status" != "${want_status:-0}" ] || [ "$calls" != "$want_calls" ] ||
     { [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/err"; }; then
    echo "user $uid, missing '$missing': status $status, calls [$calls], stderr:"
    cat "$work/err"
    echo "expected status ${want_status:-0}, calls [$want_calls], stderr containing '$want_err'"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "scripts/build: ${#cases[@]} situations as expected"
exit "$failed"
