#!/usr/bin/env bash
# The long run for several engines at once, not part of the test suite: the stitch tool with
# four EGL engines over a raw stream of 3840 x 1920 frames, 200 runs shared between the two
# pipelines, and a pipeline of two vantorixstitch elements on a tee, 50 runs, every run with
# freed memory filled (MALLOC_PERTURB_), which turns a read of freed driver memory into a crash
# instead of a read of stale bytes. Counts the runs that died of a signal, the runs that failed
# otherwise (a run that outlives its time limit is stopped and counted as hung), and the tool's
# runs whose panoramas differ from one engine's.
#
# usage: scripts/stress.sh [--runs N] [--element-runs N] [--size WxH] [--element-size WxH]
#                          [--frames N] [--engines N] [--limit S] [--no-lock] [--build DIR]
#   --limit    seconds a run may take before it counts as hung (default 120)
#   --no-lock  runs with VANTORIX_RENDERER_LOCK=off: the engines on a racing Mesa draw at
#              once, unguarded, to show what the lock prevents (a diagnostic; crashes expected)
#   --build    a build folder that holds vantorix-stitch and the plugin (default: build-rel,
#              configured and built here)
# Exit status 0 when no run crashed, hung, failed or differed; 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=200
element_runs=50
size=3840x1920
element_size=1920x960
frames=16
engines=4
limit=120
lock=on
build=""
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --element-runs) element_runs=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --element-size) element_size=$2; shift 2 ;;
        --frames) frames=$2; shift 2 ;;
        --engines) engines=$2; shift 2 ;;
        --limit) limit=$2; shift 2 ;;
        --no-lock) lock=off; shift ;;
        --build) build=$2; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
        *) echo "stress.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

if [ -z "$build" ]; then
    source scripts/setup.sh
    ensure_packages
    configure_and_build build-rel -DVANTORIX_BUILD_BENCH=OFF
    build=build-rel
fi
stitch="$build/vantorix-stitch"
plugin_dir="$build/gst"
[ -x "$stitch" ] || { echo "stress.sh: $stitch not built" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export GST_REGISTRY="$scratch/registry.bin"

# Any 2:1 frame: the calibration's positions are fractions of its frame.
calibration=2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_4
width=${size%x*}
height=${size#*x}
ffmpeg -v error -f lavfi -i "testsrc2=size=${size}:rate=30" -frames:v "$frames" \
    -f rawvideo -pix_fmt bgr24 "$scratch/frames.raw"

# Every run on the EGL road without a display, as on a server; the lock as asked.
run_env=(timeout -k 10 "$limit" env -u DISPLAY -u WAYLAND_DISPLAY VANTORIX_PLATFORM=egl)
if [ "$lock" = off ]; then
    run_env+=(VANTORIX_RENDERER_LOCK=off)
fi

# The panoramas' digest from one engine, unperturbed: what every run must give.
declare -A expected
for pipeline in two-pass direct; do
    expected[$pipeline]=$("${run_env[@]}" "$stitch" --raw "$size" -i "$scratch/frames.raw" \
        -o - -c "$calibration" --engines 1 --pipeline "$pipeline" -q | md5sum | cut -d' ' -f1)
done

crashes=0
hangs=0
failures=0
differing=0
declare -A case_crashes case_runs
started=$(date +%s)
for ((run = 0; run < runs; ++run)); do
    pipeline=$([ $((run % 2)) -eq 0 ] && echo two-pass || echo direct)
    set +e
    digest=$("${run_env[@]}" MALLOC_PERTURB_=165 "$stitch" --raw "$size" -i "$scratch/frames.raw" \
        -o - -c "$calibration" --engines "$engines" --pipeline "$pipeline" -q \
        2>"$scratch/stderr" | md5sum | cut -d' ' -f1; exit "${PIPESTATUS[0]}")
    status=$?
    set -e
    key="tool $pipeline"
    case_runs[$key]=$((${case_runs[$key]:-0} + 1))
    if [ $status -ge 128 ]; then
        crashes=$((crashes + 1))
        case_crashes[$key]=$((${case_crashes[$key]:-0} + 1))
        echo "run $run ($pipeline): signal $((status - 128))"
    elif [ $status -eq 124 ]; then
        hangs=$((hangs + 1))
        echo "run $run ($pipeline): hung, stopped after $limit s"
    elif [ $status -ne 0 ]; then
        failures=$((failures + 1))
        echo "run $run ($pipeline): exit $status: $(tail -n 1 "$scratch/stderr")"
    elif [ "$digest" != "${expected[$pipeline]}" ]; then
        differing=$((differing + 1))
        echo "run $run ($pipeline): panoramas differ from one engine's"
    fi
done

stitch_element() {
    echo "vantorixstitch calibration=$calibration pipeline=$1"
}
for ((run = 0; run < element_runs; ++run)); do
    pipeline=$([ $((run % 2)) -eq 0 ] && echo two-pass || echo direct)
    set +e
    "${run_env[@]}" MALLOC_PERTURB_=165 GST_PLUGIN_PATH="$plugin_dir" gst-launch-1.0 -q \
        videotestsrc num-buffers="$frames" pattern=ball \
        ! "video/x-raw,format=BGR,width=${element_size%x*},height=${element_size#*x}" \
        ! tee name=split split. ! queue ! $(stitch_element "$pipeline") ! fakesink \
        split. ! queue ! $(stitch_element "$pipeline") ! fakesink \
        >"$scratch/stdout" 2>"$scratch/stderr"
    status=$?
    set -e
    key="elements $pipeline"
    case_runs[$key]=$((${case_runs[$key]:-0} + 1))
    if [ $status -ge 128 ]; then
        crashes=$((crashes + 1))
        case_crashes[$key]=$((${case_crashes[$key]:-0} + 1))
        echo "element run $run ($pipeline): signal $((status - 128))"
    elif [ $status -eq 124 ]; then
        hangs=$((hangs + 1))
        echo "element run $run ($pipeline): hung, stopped after $limit s"
    elif [ $status -ne 0 ]; then
        failures=$((failures + 1))
        echo "element run $run ($pipeline): exit $status: $(tail -n 1 "$scratch/stderr")"
    fi
done

echo "stress.sh: lock $lock, $engines engines at ${width}x${height}, $frames frames a run," \
    "elements at $element_size; $(( $(date +%s) - started )) s"
for key in "tool two-pass" "tool direct" "elements two-pass" "elements direct"; do
    [ -n "${case_runs[$key]:-}" ] || continue
    echo "  $key: ${case_crashes[$key]:-0} crashes in ${case_runs[$key]} runs"
done
echo "  crashes $crashes, hung $hangs, other failures $failures, differing panoramas $differing"
[ $((crashes + hangs + failures + differing)) -eq 0 ]
