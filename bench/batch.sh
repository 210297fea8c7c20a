#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the README's command for converting many animations side by side:
# conversions per second for a folder of small GIFs, with one process at a
# time and with one per logical CPU (xargs -P). The folder holds COUNT
# variants of the example walk animation, 6 frames of 64 x 64 each
# (bench/make_batch_gifs.cpp), and one truncated GIF, which must be reported
# while every other file is converted. Each setting runs ROUNDS times, taking
# turns; the best round counts, as other work on the machine only ever slows
# a round down.
#
# Usage: bench/batch.sh [--count N] [--rounds R] [--processes LIST] [--work DIR] [VANTREL_BINARY]
#   --count N         GIFs in the folder (default 500)
#   --rounds R        timed rounds per setting (default 10)
#   --processes LIST  the numbers of processes side by side, blank-separated (default "1 $(nproc)")
#   --work DIR   where the GIFs and strips go (default /tmp/vantrel-batch)
#   VANTREL_BINARY defaults to build/vantrel
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

count=500
rounds=10
processes_list="1 $(nproc)"
work=/tmp/vantrel-batch
binary=build/vantrel
while (($#)); do
  case "$1" in
  --count) count="${2:?--count needs a number}"; shift ;;
  --rounds) rounds="${2:?--rounds needs a number}"; shift ;;
  --processes) processes_list="${2:?--processes needs numbers}"; shift ;;
  --work) work="${2:?--work needs a directory}"; shift ;;
  -h | --help) sed -n '3,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
  -*) echo "batch.sh: unknown option '$1'" >&2; exit 2 ;;
  *) binary=$1 ;;
  esac
  shift
done
[ -x "$binary" ] || { echo "batch.sh: no $binary; build first (scripts/build)" >&2; exit 1; }
[ "$(basename "$binary")" = vantrel ] || { echo "batch.sh: the binary must be called vantrel" >&2; exit 1; }
binary="$(cd "$(dirname "$binary")" && pwd)/vantrel"
PATH="$(dirname "$binary"):$PATH"
export PATH

mkdir -p "$work"
work=$(cd "$work" && pwd)
g++ -std=c++23 -O2 -Itests bench/make_batch_gifs.cpp tests/support/walk_animation.cpp tests/support/gif_builder.cpp \
  -o "$work/make_batch_gifs"
rm -rf "$work/clips"
mkdir "$work/clips"
"$work/make_batch_gifs" "$work/clips" "$count"
printf 'GIF89a\100\0' >"$work/clips/clip_broken.gif"

# The README's command, run in $work: every clips/NAME.gif becomes strips/NAME.png.
convert_all() { # PROCESSES
  mkdir -p strips
  find clips -name '*.gif' -print0 | xargs -0 -n 8 -P "$1" sh -c '
    for f; do
      n=${f##*/}
      msg=$(vantrel gif "$f" -o "strips/${n%.gif}.png" 2>&1 >/dev/null) ||
        { printf "%s: %s\n" "$f" "$msg" >&2; failed=1; }
    done
    exit ${failed:-0}' sh
}

cd "$work"
# The settings take turns within each round, so a busy spell on the machine
# slows all of them alike; each setting's best round counts.
declare -A best_time times
for ((r = 0; r < rounds; r++)); do
  for processes in $processes_list; do
    rm -rf strips
    status=0
    start=$(date +%s.%N)
    convert_all "$processes" 2>"$work/failures.txt" || status=$?
    end=$(date +%s.%N)
    made=$(find strips -name '*.png' -size +0 | wc -l)
    [ "$status" = 123 ] || { echo "batch.sh: xargs ended with status $status, not 123 (one file failed)" >&2; exit 1; }
    [ "$made" = "$count" ] || { echo "batch.sh: $made strips written, not $count" >&2; exit 1; }
    grep -q '^clips/clip_broken.gif: ' "$work/failures.txt" && [ "$(grep -c '^clips/' "$work/failures.txt")" = 1 ] ||
      { echo "batch.sh: the broken file was not reported once:" >&2; cat "$work/failures.txt" >&2; exit 1; }
    t=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", b - a}')
    times[$processes]+="$t "
    if [ -z "${best_time[$processes]:-}" ] || awk -v a="$t" -v b="${best_time[$processes]}" 'BEGIN {exit !(a < b)}'; then
      best_time[$processes]=$t
    fi
  done
done
for processes in $processes_list; do
  echo "$processes process(es): rounds ${times[$processes]}s"
done

processor="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo
echo "$count GIFs of 6 frames of 64 x 64 and one broken GIF, best of $rounds rounds, $processor, $(nproc) logical CPUs,"
echo "$("$binary" --version) ($(readelf -lW "$binary" | grep -q INTERP && echo dynamically || echo statically) linked):"
first=""
echo "| processes | time (s) | conversions per second | against the first row |"
echo "|---:|---:|---:|---:|"
for processes in $processes_list; do
  t=${best_time[$processes]}
  [ -n "$first" ] || first=$t
  awk -v p="$processes" -v t="$t" -v c="$count" -v f="$first" \
    'BEGIN {printf "| %d | %.3f | %.0f | %.2f× |\n", p, t, c / t, f / t}'
done
echo "failure report of the last round: $(cat "$work/failures.txt")"
