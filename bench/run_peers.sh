#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark of vantrel against general-purpose image tools that can build the same horizontal strip:
# ImageMagick (convert +append), libvips (vips arrayjoin / vips grid), ffmpeg (the tile filter) and a Pillow script.
#
# Usage: bench/run_peers.sh [--quick] [--runs N] [--only NAMES] [--work DIR] [--no-install] [--svg FILE]
#
#   --quick        smaller workloads and 3 runs per tool, for working on the harness itself
#   --runs N       timed runs per tool and thread setting (default 5, or 3 with --quick)
#   --only NAMES   only these workloads, comma-separated: sprites, photo, gif, large
#   --work DIR     where workloads, outputs and logs go (default $VANTREL_BENCH_DIR or /tmp/vantrel-bench)
#   --no-install   never call apt-get; peers that are missing are skipped
#   --svg FILE     also draw the measured median times as an SVG bar chart (bench/chart_peers.py), one panel per
#                  workload, naming the processor and the date
#
# The script installs missing peers from Debian when it runs as root, builds vantrel (Release) in build-bench/,
# generates the workloads with bench/peers/make_workloads.cpp (fixed seed, so every run sees the same files), runs each
# tool once untimed and then N times, and prints one Markdown table per workload: median wall time, peak RSS, page faults,
# output size, and vantrel's time and memory relative to each peer measured in the same run. The statically linked
# vantrel of the release tarball (build-bench/static/vantrel) is measured in the row after vantrel's. Every peer writes PNG
# at its fastest compressing setting (zlib level 1). vantrel's strip is checked to be a well-formed RGBA PNG and
# compared pixel by pixel with Pillow's strip.
#
# Not part of CI: it takes minutes, needs the peers, and its figures depend on the machine.
set -euo pipefail
export LC_ALL=C

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }

quick=0
runs=""
work="${VANTREL_BENCH_DIR:-/tmp/vantrel-bench}"
install=1
only=""
svg=""
while (($#)); do
    case "$1" in
    --quick) quick=1 ;;
    --runs) runs="${2:?--runs needs a number}"; shift ;;
    --only) only=",${2:?--only needs workload names},"; shift ;;
    --work) work="${2:?--work needs a directory}"; shift ;;
    --no-install) install=0 ;;
    --svg) svg="${2:?--svg needs a file name}"; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run_peers.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
    shift
done
[[ -n "$runs" ]] || runs=$((quick ? 3 : 5))
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "run_peers.sh: --runs needs a positive number" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
py=/usr/bin/python3 # Debian's interpreter, the one python3-pil belongs to
jobs="${BENCH_JOBS:-4}"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
note() { printf '%s\n' "$*" >&2; }

[[ -x "$py" ]] || { note "run_peers.sh: $py is needed (it measures the runs)"; exit 1; }

# --- Peers -------------------------------------------------------------------------------------------------------
# Binaries are called by their absolute Debian paths, so wrappers that happen to be earlier on PATH are not measured.
im_bin() { local b; for b in /usr/bin/convert-im6.q16 /usr/bin/convert; do [[ -x "$b" ]] && { echo "$b"; return; }; done; }
vips_bin() { [[ -x /usr/bin/vips ]] && echo /usr/bin/vips; }
ffmpeg_bin() { [[ -x /usr/bin/ffmpeg ]] && echo /usr/bin/ffmpeg; }
have_pillow() { "$py" -c 'import PIL' 2>/dev/null; }

missing_packages() {
    [[ -n "$(im_bin)" ]] || echo imagemagick
    [[ -n "$(vips_bin)" ]] || echo libvips-tools
    [[ -n "$(ffmpeg_bin)" ]] || echo ffmpeg
    have_pillow || echo python3-pil
    [[ -x /usr/bin/time ]] || echo time # GNU time: peak RSS without the measuring interpreter's pages
}

mapfile -t wanted < <(missing_packages)
if ((${#wanted[@]})); then
    if ((install)) && [[ $EUID -eq 0 ]] && command -v apt-get >/dev/null; then
        note "installing ${wanted[*]} (log: $work/apt.log)"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y --no-install-recommends "${wanted[@]}" >"$work/apt.log" 2>&1 ||
            { apt-get update >>"$work/apt.log" 2>&1 &&
                apt-get install -y --no-install-recommends "${wanted[@]}" >>"$work/apt.log" 2>&1; } ||
            note "apt-get could not install everything; see $work/apt.log"
    else
        note "not installing ${wanted[*]} (needs root, apt-get and no --no-install)"
    fi
fi
IM="$(im_bin || true)"
VIPS="$(vips_bin || true)"
FFMPEG="$(ffmpeg_bin || true)"
PILLOW=""
have_pillow && PILLOW=yes
[[ -n "$IM" ]] || note "skipping ImageMagick: not installed (Debian package imagemagick)"
[[ -n "$VIPS" ]] || note "skipping libvips: not installed (Debian package libvips-tools)"
[[ -n "$FFMPEG" ]] || note "skipping ffmpeg: not installed (Debian package ffmpeg)"
[[ -n "$PILLOW" ]] || note "skipping Pillow: not installed for $py (Debian package python3-pil)"
[[ -x /usr/bin/time ]] || note "no GNU time (Debian package time): peak RSS figures include about 10 MiB of the measuring script"

# ImageMagick's stock policy refuses images wider than 16K pixels and keeps only 256 MiB of pixels in memory; the
# strips are up to 153,600 pixels wide. This policy, found through MAGICK_CONFIGURE_PATH, raises those limits.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
EOF

# --- vantrel -----------------------------------------------------------------------------------------------------
VANTREL=""
VANTREL_STATIC=""
note "building vantrel (Release) in $repo/build-bench (log: $work/build.log)"
if cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF -DVANTREL_STATIC=ON >"$work/build.log" 2>&1 &&
    cmake --build "$repo/build-bench" -j"$jobs" --target vantrel >>"$work/build.log" 2>&1; then
    VANTREL="$repo/build-bench/vantrel"
    # The static link needs libz.a and libdeflate.a; without them the row says so.
    if cmake --build "$repo/build-bench" -j"$jobs" --target vantrel_static >>"$work/build.log" 2>&1; then
        VANTREL_STATIC="$repo/build-bench/static/vantrel"
    fi
else
    note "vantrel did not build; its rows show the failure (see $work/build.log)"
fi

# --- Workloads ---------------------------------------------------------------------------------------------------
size_name=$([[ $quick == 1 ]] && echo quick || echo full)
data="$work/workloads-$size_name"
stamp="$(sha256sum "$here/peers/make_workloads.cpp" | cut -d' ' -f1) $size_name"
if [[ ! -f "$data/manifest.txt" || "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]]; then
    note "generating the $size_name workloads in $data"
    g++ -std=c++23 -O2 "$here/peers/make_workloads.cpp" -lz -o "$work/make_workloads"
    rm -rf "$data"
    size_flag=()
    [[ $quick == 1 ]] && size_flag=(--quick)
    "$work/make_workloads" "$data" "${size_flag[@]}"
    echo "$stamp" >"$data/stamp"
fi

# --- Measuring ---------------------------------------------------------------------------------------------------
threads_all="$(nproc)"
chart_rows="$work/chart-rows.tsv"
: >"$chart_rows"
row_tool=() row_threads=() row_time=() row_rss=() row_bytes=() row_note=() row_faults=()

# measure TOOL THREADS OUTPUT COMMAND...: one untimed run, then $runs timed runs; appends a row.
measure() {
    local tool="$1" threads="$2" out="$3"
    shift 3
    local log="$out.log" times=() rss_max=0 faults_min="" i result wall rss status faults
    for ((i = 0; i <= runs; i++)); do
        rm -f "$out"
        result="$("$py" "$here/measure.py" "$log" -- "$@")"
        read -r wall rss status faults <<<"$result"
        if [[ "$status" != 0 || ! -s "$out" ]]; then
            local why
            # The last line that says something: a Python traceback ends with the error, a vantrel report with a
            # note on backtraces after the message.
            why="$(grep -v -e '^[[:space:]]*$' -e '^note: ' "$log" | tail -n 1 | cut -c1-100 | tr '|' '/')"
            [[ "$status" != 0 ]] || why="no output written"
            row_tool+=("$tool") row_threads+=("$threads") row_time+=("") row_rss+=("") row_bytes+=("") row_faults+=("")
            row_note+=("failed (status $status): ${why:-no message}")
            return 0
        fi
        ((i == 0)) && continue # warm-up run
        times+=("$wall")
        ((rss > rss_max)) && rss_max=$rss
        if [[ -z "$faults_min" ]] || ((faults < faults_min)); then faults_min=$faults; fi
    done
    row_tool+=("$tool") row_threads+=("$threads")
    row_time+=("$(printf '%s\n' "${times[@]}" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}')")
    row_rss+=("$rss_max") row_bytes+=("$(stat -c %s "$out")") row_note+=("") row_faults+=("$faults_min")
}

skip() { # TOOL REASON
    row_tool+=("$1") row_threads+=("-") row_time+=("") row_rss+=("") row_bytes+=("") row_note+=("$2") row_faults+=("")
}

print_table() { # TITLE
    local title="$1" i base_t="" base_r=""
    [[ -n "${row_time[0]}" ]] && base_t="${row_time[0]}" base_r="${row_rss[0]}"
    printf '\n### %s\n\n' "$title"
    printf '| tool | threads | median wall (s) | peak RSS (MiB) | page faults | output (bytes) | vantrel/tool time | vantrel/tool RSS |\n'
    printf '|---|---|---:|---:|---:|---:|---:|---:|\n'
    for i in "${!row_tool[@]}"; do
        if [[ -z "${row_time[i]}" ]]; then
            printf '| %s | %s | %s | | | | | |\n' "${row_tool[i]}" "${row_threads[i]}" "${row_note[i]}"
            continue
        fi
        awk -v tool="${row_tool[i]}" -v th="${row_threads[i]}" -v t="${row_time[i]}" -v r="${row_rss[i]}" \
            -v f="${row_faults[i]}" -v b="${row_bytes[i]}" -v bt="$base_t" -v br="$base_r" 'BEGIN {
                rt = (bt == "") ? "-" : sprintf("%.2f", bt / t)
                rr = (br == "") ? "-" : sprintf("%.2f", br / r)
                printf "| %s | %s | %.3f | %.1f | %d | %d | %s | %s |\n", tool, th, t, r / 1024, f, b, rt, rr }'
    done
    # The fastest peer, single-threaded and over all thread settings.
    if [[ -n "$base_t" ]]; then
        local best1="" best1_t="" bestn="" bestn_t=""
        for i in "${!row_tool[@]}"; do
            ((i == 0)) || [[ -z "${row_time[i]}" || "${row_tool[i]}" == vantrel* ]] && continue
            if [[ "${row_threads[i]}" == 1 ]] && { [[ -z "$best1_t" ]] || awk -v a="${row_time[i]}" -v b="$best1_t" 'BEGIN {exit !(a < b)}'; }; then
                best1="${row_tool[i]}" best1_t="${row_time[i]}"
            fi
            if [[ -z "$bestn_t" ]] || awk -v a="${row_time[i]}" -v b="$bestn_t" 'BEGIN {exit !(a < b)}'; then
                bestn="${row_tool[i]}, ${row_threads[i]} thread$([[ ${row_threads[i]} == 1 ]] || echo s)"
                bestn_t="${row_time[i]}"
            fi
        done
        printf '\n'
        [[ -n "$best1" ]] && awk -v p="$best1" -v a="$base_t" -v b="$best1_t" \
            'BEGIN {printf "vantrel vs the fastest single-threaded peer (%s): %.2f× its time\n", p, a / b}'
        [[ -n "$bestn" ]] && awk -v p="$bestn" -v a="$base_t" -v b="$bestn_t" \
            'BEGIN {printf "vantrel vs the fastest peer at any thread setting (%s): %.2f× its time\n", p, a / b}'
    fi
    return 0
}

# The fastest PNG settings, measured on the large workload: zlib level 1 everywhere; the Sub row filter for libvips
# and ffmpeg (less for zlib to chew on than unfiltered rows); for ImageMagick 6, -quality 11, which writes level 1 with
# unfiltered rows (its -quality 10 picks a filter per row, which costs more).
vips_png="[compression=1,filter=sub]"
im_png=(-quality 11)
ff_png=(-compression_level 1 -pred sub)

printf '## vantrel against its peers\n\n'
printf 'Machine: %s, %s logical CPUs. %s timed run(s) per row after one untimed run; median wall time, the largest peak RSS of the runs.\n' \
    "$(uname -srm)" "$threads_all" "$runs"
vantrel_version="not built"
[[ -n "$VANTREL" ]] && vantrel_version="$("$VANTREL" --version 2>/dev/null || echo 'version unknown')"
printf "Ratios are vantrel's figure divided by the tool's: below 1, vantrel is faster or uses less memory.\n"
printf 'vantrel: %s, built from %s.\n' "$vantrel_version" \
    "$(git -C "$repo" describe --always --dirty 2>/dev/null || echo 'an unknown revision')"
# The process's own pages (code, libraries, the C++ runtime): the peak RSS of a
# run that does nothing but print the version, the baseline of every run.
baseline_kib=0
if [[ -n "$VANTREL" && -x /usr/bin/time ]]; then
    baseline_kib="$(/usr/bin/time -f '%M' "$VANTREL" --version 2>&1 >/dev/null | tail -n 1)"
    printf 'vantrel baseline: peak RSS of `vantrel --version` %.1f MiB.\n' "$(awk -v k="$baseline_kib" 'BEGIN {print k / 1024}')"
fi
printf 'Peers: %s; %s; %s; Pillow %s.\n' \
    "$([[ -n "$IM" ]] && "$IM" -version | head -n 1 | cut -d' ' -f2-3 || echo 'ImageMagick absent')" \
    "$([[ -n "$VIPS" ]] && "$VIPS" --version || echo 'libvips absent')" \
    "$([[ -n "$FFMPEG" ]] && "$FFMPEG" -version | head -n 1 | cut -d' ' -f1-3 || echo 'ffmpeg absent')" \
    "$([[ -n "$PILLOW" ]] && "$py" -c 'import PIL; print(PIL.__version__)' || echo absent)"

while read -r name kind path frames width height; do
    [[ -n "$name" ]] || continue
    [[ -z "$only" || "$only" == *",$name,"* ]] || continue
    input="$data/$path"
    out="$work/out/$name"
    rm -rf "$out"
    mkdir -p "$out"
    row_tool=() row_threads=() row_time=() row_rss=() row_bytes=() row_note=() row_faults=()
    if [[ $kind == folder ]]; then
        files=("$input"/*.png)
        mode=png_folder
    else
        files=("$input")
        mode=gif
    fi

    if [[ -n "$VANTREL" ]]; then
        measure vantrel 1 "$out/vantrel.png" "$VANTREL" "$mode" "$input" -o "$out/vantrel.png"
    else
        skip vantrel "build failed"
    fi
    if [[ -n "$VANTREL_STATIC" ]]; then
        measure "vantrel static" 1 "$out/vantrel-static.png" "$VANTREL_STATIC" "$mode" "$input" -o "$out/vantrel-static.png"
    else
        skip "vantrel static" "not linked (needs libz.a and libdeflate.a)"
    fi

    for th in 1 "$threads_all"; do
        if [[ -z "$IM" ]]; then
            [[ $th == 1 ]] && skip ImageMagick "not installed"
        elif [[ $kind == folder ]]; then
            measure ImageMagick "$th" "$out/im-$th.png" env MAGICK_CONFIGURE_PATH="$work/magick" \
                MAGICK_THREAD_LIMIT="$th" OMP_NUM_THREADS="$th" "$IM" "${files[@]}" +append "${im_png[@]}" "$out/im-$th.png"
        else
            measure ImageMagick "$th" "$out/im-$th.png" env MAGICK_CONFIGURE_PATH="$work/magick" \
                MAGICK_THREAD_LIMIT="$th" OMP_NUM_THREADS="$th" "$IM" "$input" -coalesce +append "${im_png[@]}" "$out/im-$th.png"
        fi
    done
    for th in 1 "$threads_all"; do
        if [[ -z "$VIPS" ]]; then
            [[ $th == 1 ]] && skip libvips "not installed"
        elif [[ $kind == folder ]]; then
            measure libvips "$th" "$out/vips-$th.png" env VIPS_CONCURRENCY="$th" "$VIPS" arrayjoin "${files[*]}" "$out/vips-$th.png$vips_png" --across "$frames"
        else
            measure libvips "$th" "$out/vips-$th.png" env VIPS_CONCURRENCY="$th" "$VIPS" grid "${input}[n=-1]" "$out/vips-$th.png$vips_png" "$height" "$frames" 1
        fi
    done
    for th in 1 "$threads_all"; do
        if [[ -z "$FFMPEG" ]]; then
            [[ $th == 1 ]] && skip ffmpeg "not installed"
            continue
        fi
        # -threads before -i sets the decoder's threads, after it the encoder's; 0 lets ffmpeg choose.
        t=$([[ $th == 1 ]] && echo 1 || echo 0)
        if [[ $kind == folder ]]; then
            source_args=(-framerate 25 -start_number 0 -i "$input/frame_%04d.png")
        else
            source_args=(-i "$input")
        fi
        measure ffmpeg "$th" "$out/ffmpeg-$th.png" "$FFMPEG" -nostdin -hide_banner -loglevel error -y -threads "$t" \
            "${source_args[@]}" -filter_threads "$t" -vf "tile=${frames}x1" -frames:v 1 -update 1 \
            -threads "$t" "${ff_png[@]}" "$out/ffmpeg-$th.png"
    done
    if [[ -n "$PILLOW" ]]; then
        measure Pillow 1 "$out/pillow.png" "$py" "$here/pillow_strip.py" "$kind" "$input" "$out/pillow.png"
    else
        skip Pillow "not installed"
    fi

    case $name in
    sprites) title="sprites: $frames frames of $width × $height RGBA, cartoon shapes with alpha" ;;
    photo) title="photo: $frames frames of $width × $height RGB, gradients and noise" ;;
    gif) title="gif: animated GIF, $frames full frames of $width × $height, 256 colours" ;;
    large) title="large: $frames frames of $width × $height RGBA" ;;
    *) title="$name" ;;
    esac
    print_table "$title (strip $((width * frames)) × $height)"
    # The chart's rows: vantrel and the peers (the static build is in the table).
    for i in "${!row_tool[@]}"; do
        [[ "${row_tool[i]}" == "vantrel static" ]] && continue
        printf '%s\t%s\t%s\t%s\t%s\n' "$title" "${row_tool[i]}" "${row_threads[i]}" "${row_time[i]}" \
            "${row_note[i]%%:*}" >>"$chart_rows"
    done
    if [[ -s "$out/vantrel.png" && -s "$out/vantrel-static.png" ]]; then
        if cmp -s "$out/vantrel.png" "$out/vantrel-static.png"; then
            printf 'vantrel static: the same bytes as vantrel\n'
        else
            printf 'vantrel static: DIFFERENT bytes from vantrel\n'
        fi
    fi
    # vantrel's peak RSS against the strip and the PNG it writes, both of which are held whole.
    if [[ -n "${row_time[0]}" && -s "$out/vantrel.png" ]]; then
        awk -v r="${row_rss[0]}" -v s=$((width * frames * height * 4)) -v o="$(stat -c %s "$out/vantrel.png")" \
            -v b="$baseline_kib" \
            'BEGIN {printf "vantrel peak RSS / (strip + output): %.2f; less the baseline: %.2f\n", r * 1024 / (s + o),
                    (r - b) * 1024 / (s + o)}'
    fi
    if [[ -s "$out/vantrel.png" ]]; then
        reference=()
        [[ -s "$out/pillow.png" ]] && reference=("$out/pillow.png")
        printf 'vantrel output check: %s\n' \
            "$("$py" "$here/check_png.py" "$out/vantrel.png" $((width * frames)) "$height" "${reference[@]}" || true)"
    else
        printf 'vantrel output check: no output to check\n'
    fi
done <"$data/manifest.txt"

if [[ -n "$svg" ]]; then
    processor="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
    note_text="$threads_all logical CPUs · bench/run_peers.sh$([[ $quick == 1 ]] && echo ' --quick') ($([[ $quick == 1 ]] && echo 'small' || echo 'full') workloads), median of $runs runs"
    "$py" "$here/chart_peers.py" "$chart_rows" "$svg" "${processor:-unknown processor}" "$(date -u +%Y-%m-%d)" "$note_text"
    printf '\nChart: %s\n' "$svg"
fi
printf '\nWorkloads, outputs and logs: %s\n' "$work"
