#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the statically linked binary in an empty root: a folder holding only
# the binary and the example inputs, entered with chroot, so that no shared
# library, /proc, /etc or /dev is there. Each command must print the exact
# text, exit with the status, and write the same bytes that the dynamic binary
# gives for the same command outside.
#   chroot_test.sh STATIC_BINARY DYNAMIC_BINARY SOURCE_DIR
# Exits 77 (skipped) when not run as root, without chroot, or when the build
# has no static binary.
set -euo pipefail
static=$1
dynamic=$2
source_dir=$3
[ -n "$static" ] || { echo "this build links no static binary (see 'static:' in the configure summary)"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "not run as root: the static binary is not tried in an empty root (chroot needs root)"; exit 77; }
chroot_bin=$(command -v chroot || echo /usr/sbin/chroot)
[ -x "$chroot_bin" ] || { echo "no chroot command (coreutils): the static binary is not tried in an empty root"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

mkdir "$work/root" "$work/outside"
cp "$static" "$work/root/vantrel"
for d in root outside; do
  cp -r "$source_dir/examples/walk.gif" "$source_dir/examples/ball_frames" "$work/$d/"
  printf 'GIF89a' >"$work/$d/truncated.gif"
done

# arguments | exit status | standard output (both binaries must agree on
# standard error too; chroot starts the program in the new root's /)
cases=(
  "gif walk.gif -o ./strip.png|0|Animation frames exported to file at ./strip.png"
  "gif /walk.gif|0|Animation frames exported to file at /animation.png"
  "png_folder ball_frames -o ./frames.png|0|Animation frames exported to file at ./frames.png"
  "gif walk.gif -o ./strip.gif|0|Animation frames exported to file at ./strip.gif"
  "gif absent.gif -o ./absent.png|1|"
  "gif truncated.gif -o ./truncated.png|101|"
  "--version|0|vantrel $("$dynamic" --version | sed 's/^vantrel //')"
)
i=0
for c in "${cases[@]}"; do
  IFS='|' read -r arguments want_status want_out <<<"$c"
  read -r -a args <<<"$arguments"
  status=0
  "$chroot_bin" "$work/root" /vantrel "${args[@]}" >"$work/in.out" 2>"$work/in.err" || status=$?
  outside=0
  # The dynamic binary in a copy of the root's files: paths rooted at / there
  # mean the copy.
  outside_args=("${args[@]/#\//$work/outside/}")
  (cd "$work/outside" && "$dynamic" "${outside_args[@]}") >"$work/out.out" 2>"$work/out.err" || outside=$?
  [ "$status" = "$want_status" ] || fail "vantrel $arguments in an empty root: status $status, not $want_status: $(cat "$work/in.err")"
  [ "$outside" = "$want_status" ] || fail "vantrel $arguments, dynamic: status $outside, not $want_status"
  if [ -n "$want_out" ] || [ "$want_status" = 0 ]; then
    [ "$(cat "$work/in.out")" = "$want_out" ] || fail "vantrel $arguments in an empty root printed '$(cat "$work/in.out")'"
  else
    [ ! -s "$work/in.out" ] || fail "vantrel $arguments in an empty root printed '$(cat "$work/in.out")' on standard output"
    [ -s "$work/in.err" ] || fail "vantrel $arguments in an empty root failed without a message"
    # The dynamic run names the same relative paths, so the messages agree.
    cmp -s "$work/in.err" "$work/out.err" ||
      fail "vantrel $arguments: '$(cat "$work/in.err")' in an empty root, '$(cat "$work/out.err")' outside"
  fi
  i=$((i + 1))
done

# Only what the commands wrote was added, and it is what the dynamic binary
# wrote.
rm "$work/root/vantrel"
diff -r "$work/root" "$work/outside" >"$work/files.diff" ||
  fail "the files written in the empty root differ from the dynamic binary's: $(cat "$work/files.diff")"
for f in strip.png animation.png frames.png strip.gif; do
  [ -s "$work/root/$f" ] || fail "$f was not written in the empty root"
done
# The strip decodes to the frames: its PNG header says 6 frames of 32 x 32 side by side.
header=$(od -An -tx1 -j16 -N8 "$work/root/strip.png" | tr -d ' \n')
[ "$header" = 000000c000000020 ] || fail "strip.png is not 192 x 32 pixels (IHDR size bytes $header)"

[ "$failed" -eq 0 ] && echo "the static binary ran ${#cases[@]} commands in an empty root, as the dynamic one does outside"
exit "$failed"
