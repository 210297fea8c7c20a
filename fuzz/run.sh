#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz harnesses and runs each for a given time.
#   fuzz/run.sh [seconds-per-harness] [harness...]
# Seeds come from fuzz/corpus/<harness>/ (kept small, in the repository); what
# the fuzzer finds goes to a work directory outside the repository. The
# hand-made seeds are written by build/tests/write_fuzz_seeds (built with the
# tests; it takes another corpus directory as its argument).
# VANTREL_FUZZ_PARALLEL=1 runs the harnesses at the same time, one process
# each, instead of one after the other.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
# VANTREL_FUZZ_SKIP_CHECKSUMS=1 (passed on to the harnesses) has the PNG
# decoder harnesses check no CRC-32 or Adler-32, so that mutated bytes reach
# the pixels; what they find goes to a work directory of its own.
build=${VANTREL_FUZZ_BUILD:-build-fuzz}
if [ "${VANTREL_FUZZ_SKIP_CHECKSUMS:-0}" = 1 ]; then
  export VANTREL_FUZZ_SKIP_CHECKSUMS=1
  work=${VANTREL_FUZZ_WORK:-/tmp/vantrel-fuzz-nochecksums}
else
  unset VANTREL_FUZZ_SKIP_CHECKSUMS
  work=${VANTREL_FUZZ_WORK:-/tmp/vantrel-fuzz}
fi
parallel=${VANTREL_FUZZ_PARALLEL:-0}

cmake -S . -B "$build" -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}"

# One harness: per-input limits of 1 s (10 s for fuzz_deflate) and 2 GiB; exit status 0 without a finding.
# The decoders get inputs long enough to cross their 16 and 64 KiB buffers.
# The vector loops run at the processor's level; VANTREL_CPU=portable or
# x86-64-v2 in the environment lowers it.
run_one() {
  local h=$1 seeds=() options=() timeout=1
  mkdir -p "$work/$h/corpus" "$work/$h/artifacts"
  [ -d "fuzz/corpus/$h" ] && seeds=("fuzz/corpus/$h")
  case $h in
    fuzz_gif_decoder | fuzz_png_decoder | fuzz_png_decoder_paths) options=(-max_len=140000) ;;
    # Inputs of several MiB, compressed twice under the sanitizers.
    fuzz_deflate) timeout=10 ;;
  esac
  "$build/fuzz/$h" "${options[@]}" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$h/artifacts/" "$work/$h/corpus" "${seeds[@]}" 2>"$work/$h/log"
}

report() {
  local h=$1 rc=$2
  echo "== $h for ${seconds}s"
  if [ "$rc" -ne 0 ]; then
    echo "   finding: see $work/$h/log and $work/$h/artifacts/"
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::' "$work/$h/log" | tail -8 || true
}

status=0
if [ "$parallel" = 1 ]; then
  pids=()
  for h in "${harnesses[@]}"; do
    run_one "$h" &
    pids+=($!)
  done
  for i in "${!harnesses[@]}"; do
    rc=0
    wait "${pids[$i]}" || rc=$?
    [ "$rc" -eq 0 ] || status=1
    report "${harnesses[$i]}" "$rc"
  done
else
  for h in "${harnesses[@]}"; do
    rc=0
    run_one "$h" || rc=$?
    [ "$rc" -eq 0 ] || status=1
    report "$h" "$rc"
  done
fi
exit $status
