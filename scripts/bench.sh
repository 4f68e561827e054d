#!/usr/bin/env bash
# Builds the benchmarks in two Release trees and runs them on a display (a virtual one when
# none is set), printing one table per program. build-bench holds the plain library: frame
# rate, initRenderer time, resident memory and multi-engine scaling. build-bench-stages holds
# the library built with VANTORIX_STAGE_TIMING, whose glFinish between the stages of a frame
# gives the breakdown of where a frame's time goes. Frame rate, initRenderer time and memory
# are measured on both context roads: GLFW's hidden window on the display, and EGL with no
# display at all. The whole run takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
source scripts/setup.sh

programs_all=(frame stages memory engines element calibrate tool)

usage() {
    cat <<USAGE
usage: scripts/bench.sh [-h] [PROGRAM...] [-- BENCHMARK_OPTION...]
Runs the named benchmark programs (default: all of ${programs_all[*]}):
  frame    steady-state setData + render and initRenderer, both pipelines and render types,
           identity and per-frame rotation, heights 960/1920/2880
  stages   per-stage milliseconds of a frame (upload, mipmaps, passes, readback, rasteriser)
  memory   resident memory of one engine per size, and of 1/2/4/8 engines
  engines  throughput of 1/2/4/8 engines at 3840x1920 Blended, one thread each, both pipelines
  element  the GStreamer element in appsrc ! vantorixstitch ! fakesink against the library's
           own loop, 1920x960 and 3840x1920 Blended (when the plugin is built)
  calibrate  vantorix-calibrate's search on the sample frame, 1920x960 and 3840x1920, with
           the lens type given and with three types ranked
  tool     vantorix-stitch (its default and the cpu pipeline) against ffmpeg v360 through
           scripts/compare.sh on 2, 4, 8 and all cores, 1920x960 and 3840x1920 Blended
Options after -- go to every program, e.g. -- --benchmark_filter=Blended
USAGE
}

report_error() {
    echo "bench.sh: $*" >&2
}

programs=()
benchmark_options=()
while [ $# -gt 0 ]; do
    case $1 in
        -h | --help)
            usage
            exit 0
            ;;
        --)
            shift
            benchmark_options=("$@")
            break
            ;;
        frame | stages | memory | engines | element | calibrate | tool)
            programs+=("$1")
            ;;
        *)
            report_error "unknown program or option: $1"
            usage >&2
            exit 2
            ;;
    esac
    shift
done
[ ${#programs[@]} -gt 0 ] || programs=("${programs_all[@]}")

wants() {
    local program
    for program in "${programs[@]}"; do
        [ "$program" = "$1" ] && return 0
    done
    return 1
}

ensure_packages
# Tests and tools are not needed to measure the library; leaving them out keeps the build short.
plain_options=(-DVANTORIX_BUILD_TESTS=OFF -DVANTORIX_BUILD_TOOLS=OFF -DVANTORIX_BUILD_BENCH=ON)
if wants frame || wants memory || wants engines || wants element; then
    configure_and_build build-bench "${plain_options[@]}" -DVANTORIX_STAGE_TIMING=OFF
fi
if wants stages; then
    configure_and_build build-bench-stages "${plain_options[@]}" -DVANTORIX_STAGE_TIMING=ON
fi

# Figures only mean something next to the machine and its load.
echo "date:         $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cores:        $(nproc)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

run_program() {
    local title=$1 binary=$2
    echo "== $title"
    run_with_display "$binary" --benchmark_counters_tabular=true "${benchmark_options[@]}"
    echo
}

# run_on_both_roads TITLE BINARY
run_on_both_roads() {
    local title=$1 binary=$2
    echo "== $title; GLFW road (hidden window on the display)"
    VANTORIX_PLATFORM=glfw run_with_display "$binary" --benchmark_counters_tabular=true \
        "${benchmark_options[@]}"
    echo
    echo "== $title; EGL road (no display)"
    env -u DISPLAY -u WAYLAND_DISPLAY VANTORIX_PLATFORM=egl "$binary" \
        --benchmark_counters_tabular=true "${benchmark_options[@]}"
    echo
}

if wants frame; then
    run_on_both_roads "Frame rate (fps, output Mpx/s; CPU = whole process) and initRenderer time" \
        build-bench/bench/vantorix_bench_frame
fi
if wants stages; then
    run_program "Stages of a frame, ms each (glFinish between stages)" \
        build-bench-stages/bench/vantorix_bench_stages
fi
if wants memory; then
    run_on_both_roads "Resident memory (MiB): before construction, after init, after frames" \
        build-bench/bench/vantorix_bench_memory
fi
if wants engines; then
    run_program "Independent engines, one thread each (frames per second)" \
        build-bench/bench/vantorix_bench_engines
fi
if wants calibrate; then
    run_program "Calibration of the sample camera's frame (seconds)" \
        build-bench/bench/vantorix_bench_calibrate
fi
if wants tool; then
    for cores in 2 4 8 "$(nproc)"; do
        for size in 1920x960 3840x1920; do
            echo "== vantorix-stitch against ffmpeg v360, $size Blended, $cores cores"
            frames=60
            [ "$size" = 1920x960 ] && frames=120
            scripts/compare.sh --size "$size" --frames "$frames" --rounds 3 --cores "$cores" \
                --pipelines "auto cpu"
            echo
        done
    done
fi
if wants element; then
    if [ -x build-bench/bench/vantorix_bench_element ]; then
        run_on_both_roads "GStreamer element in a pipeline against the library's loop (fps)" \
            build-bench/bench/vantorix_bench_element
    else
        report_error "no vantorix_bench_element: GStreamer's development files were not found"
    fi
fi
