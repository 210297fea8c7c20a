#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the statically linked binary against the dynamic one: it needs no
# program interpreter and no shared library, and on every example, written in
# every output format and with each processor level's loops, it prints the
# same text, exits with the same status and writes the same bytes. A fatal
# error with VANTREL_BACKTRACE=1 still prints its report and a backtrace of
# bare addresses that addr2line resolves with the binary's symbol table.
#   static_binary_test.sh STATIC_BINARY DYNAMIC_BINARY SOURCE_DIR CORE_ARCHIVE
# Exits 77 (skipped) when the build has no static binary.
set -euo pipefail
static=$1
dynamic=$2
source_dir=$3
core=$4
[ -n "$static" ] || { echo "this build links no static binary (see 'static:' in the configure summary)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

readelf -lW "$static" >"$work/segments.txt"
readelf -dW "$static" >"$work/dynamic.txt"
grep -q 'INTERP' "$work/segments.txt" && fail "$static asks for a program interpreter"
grep -q 'NEEDED' "$work/dynamic.txt" && fail "$static needs shared libraries: $(grep NEEDED "$work/dynamic.txt")"
# Functions that a static glibc serves by loading shared objects or reading
# the name-service configuration. glibc's own message translation links some
# of them in, unused while no locale is set; the program itself calls none.
nm -u "$core" >"$work/undefined.txt"
for symbol in getpwnam getpwuid getgrnam getgrgid getaddrinfo gethostbyname getservbyname iconv_open setlocale newlocale dlopen; do
  grep -qE " U $symbol\$" "$work/undefined.txt" && fail "the program calls $symbol, which a static binary cannot serve on its own"
done

# run NAME BINARY DIR ARGS...: runs the binary in DIR, keeping its standard
# output, standard error and status in $work/NAME.*.
run() {
  local name=$1 binary=$2 dir=$3
  shift 3
  local status=0
  (cd "$dir" && "$binary" "$@") >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
}

# The same command in two copies of the examples, one per binary.
for side in static dynamic; do
  mkdir -p "$work/$side"
  cp -r "$source_dir/examples/walk.gif" "$source_dir/examples/ball_frames" "$work/$side/"
  printf 'GIF89a' >"$work/$side/truncated.gif"
done
# Each processor level's loops.
for level in portable x86-64-v2 x86-64-v3; do
  for c in "gif walk.gif -o ./walk-$level.png" "png_folder ball_frames -o ./frames-$level.png"; do
    read -r -a args <<<"$c"
    (cd "$work/static" && VANTREL_CPU=$level "$static" "${args[@]}" >/dev/null) ||
      fail "VANTREL_CPU=$level vantrel $c fails in the static binary"
    (cd "$work/dynamic" && VANTREL_CPU=$level "$dynamic" "${args[@]}" >/dev/null) ||
      fail "VANTREL_CPU=$level vantrel $c fails in the dynamic binary"
  done
done
formats=(png jpg gif pam tif tga bmp ppm webp)
cases=()
for f in "${formats[@]}"; do
  cases+=("gif walk.gif -o ./walk.$f" "png_folder ball_frames -o ./frames.$f")
done
cases+=("gif walk.gif" "png_folder ball_frames" "gif truncated.gif -o ./bad.png" "gif absent.gif" "--version" "--help"
  "strip walk.gif")
i=0
for c in "${cases[@]}"; do
  read -r -a args <<<"$c"
  run "s$i" "$static" "$work/static" "${args[@]}"
  run "d$i" "$dynamic" "$work/dynamic" "${args[@]}"
  for part in out err status; do
    cmp -s "$work/s$i.$part" "$work/d$i.$part" ||
      fail "vantrel $c: the static binary's $part differs: '$(head -c 200 "$work/s$i.$part")' against '$(head -c 200 "$work/d$i.$part")'"
  done
  i=$((i + 1))
done
# The files the runs wrote, byte for byte (ball_frames/animation.png included).
diff -r "$work/static" "$work/dynamic" >"$work/files.diff" || fail "the two binaries wrote different files: $(cat "$work/files.diff")"
[ -s "$work/static/walk.png" ] && [ -s "$work/static/ball_frames/animation.png" ] || fail "the example strips were not written"

# A fatal error's backtrace in the static binary: report, then addresses.
status=0
VANTREL_BACKTRACE=1 "$static" gif "$work/static/truncated.gif" -o "$work/bt.png" 2>"$work/bt.err" || status=$?
[ "$status" = 101 ] || fail "a truncated GIF ends with status $status, not 101"
[[ "$(sed -n 1p "$work/bt.err")" == "thread 'main' stopped at '"* ]] || fail "the fatal report is missing: $(cat "$work/bt.err")"
[ "$(sed -n 2p "$work/bt.err")" = "stack backtrace:" ] || fail "no backtrace heading: $(cat "$work/bt.err")"
address=$(sed -n '3s/^.*\[\(0x[0-9a-f]*\)\]$/\1/p' "$work/bt.err")
if [ -z "$address" ]; then
  fail "the backtrace does not start with an address: $(cat "$work/bt.err")"
elif command -v addr2line >/dev/null; then
  function=$(addr2line -fCe "$static" "$address" | sed -n 1p)
  [[ "$function" == vantrel::* ]] || fail "addr2line names the first backtrace address $address '$function'"
fi

[ "$failed" -eq 0 ] && echo "static and dynamic binaries agree on ${#cases[@]} commands; the static one loads nothing"
exit "$failed"
