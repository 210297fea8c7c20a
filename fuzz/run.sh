#!/usr/bin/env bash
# Builds the fuzz harnesses and runs each for a given time.
#   fuzz/run.sh [seconds-per-harness] [harness...]
# Seeds come from fuzz/corpus/<harness>/ (kept small, in the repository); what
# the fuzzer finds goes to a work directory outside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${VANTREL_FUZZ_BUILD:-build-fuzz}
work=${VANTREL_FUZZ_WORK:-/tmp/vantrel-fuzz}

cmake -S . -B "$build" -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}"

status=0
for h in "${harnesses[@]}"; do
  mkdir -p "$work/$h/corpus" "$work/$h/artifacts"
  seeds=()
  [ -d "fuzz/corpus/$h" ] && seeds=("fuzz/corpus/$h")
  echo "== $h for ${seconds}s"
  if ! "$build/fuzz/$h" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$h/artifacts/" "$work/$h/corpus" "${seeds[@]}" 2>"$work/$h/log"; then
    status=1
    echo "   finding: see $work/$h/log and $work/$h/artifacts/"
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE|stat::' "$work/$h/log" | tail -8 || true
done
exit $status
