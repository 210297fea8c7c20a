#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the strips bench_deflate compresses besides its own: the peer
# benchmark's workloads (bench/peers/make_workloads.cpp), each turned into a
# strip by vantrel.
#   bench/deflate_strips.sh <vantrel binary> <directory>
# Then: VANTREL_BENCH_STRIPS=<directory> build/bench/bench_deflate
set -euo pipefail
vantrel=${1:?usage: deflate_strips.sh <vantrel binary> <directory>}
dir=${2:?usage: deflate_strips.sh <vantrel binary> <directory>}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$dir"
g++ -std=c++23 -O2 "$here/peers/make_workloads.cpp" -lz -o "$dir/make_workloads"
"$dir/make_workloads" "$dir/data"
for w in sprites photo large; do "$vantrel" png_folder "$dir/data/$w" -o "$dir/$w.png"; done
"$vantrel" gif "$dir/data/anim.gif" -o "$dir/gif.png"
