#!/usr/bin/env bash
# Peak resident memory of vantorix-calibrate against the number of frames it is given: a
# simulated camera's clip of 64 frames (and the same frame named 8 and 64 times as pictures),
# calibrated with --frames 8 and 64, at 1920 x 960 and 3840 x 1920 (and 7680 x 3840 with
# --large). The fit holds a bounded number of frames, so the peak is flat in the number asked
# for. Prints one table; takes a few minutes.
#   scripts/calibrate-memory.sh [--large] [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."

large=0
if [ "${1:-}" = "--large" ]; then
    large=1
    shift
fi
build=${1:-build}
calibrate=$build/vantorix-calibrate
simulate=$build/vantorix-simulate
for program in "$calibrate" "$simulate"; do
    if [ ! -x "$program" ]; then
        echo "calibrate-memory.sh: $program is not built (cmake --build $build)" >&2
        exit 2
    fi
done
# GNU time, the program on the PATH (bash's own time keyword has no -f or -o).
gnu_time=$(type -P time || true)
if [ -z "$gnu_time" ]; then
    echo "calibrate-memory.sh: GNU time is missing: apt-get install time" >&2
    exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

sizes=(1920x960 3840x1920)
if [ "$large" -eq 1 ]; then
    sizes+=(7680x3840)
fi

# One row: how the frames are given, their size, frames asked for, peak memory and time.
measure() {
    local label=$1 size=$2 asked=$3
    shift 3
    "$gnu_time" -f "%M %e" -o "$scratch/usage" "$calibrate" --lens-type 4 "$@" \
        >"$scratch/string" 2>"$scratch/messages" || true
    local used
    used=$(grep -o "[0-9]* of the [0-9]* frames" "$scratch/messages" | head -1 || true)
    read -r kilobytes seconds <"$scratch/usage"
    printf "%-8s %-10s %6s %8d %8.1f   %s\n" "$label" "$size" "$asked" $((kilobytes / 1024)) \
        "$seconds" "${used:-all frames used}"
}

printf "%-8s %-10s %6s %8s %8s   %s\n" input size frames "peak MB" seconds "frames held"
for size in "${sizes[@]}"; do
    width=${size%x*}
    height=${size#*x}
    # The sample camera of the simulator, scaled to the size.
    "$simulate" --sample -q -s "$size" -o "$scratch/frame.png" \
        -c 2_455.3_478.6_481.2_0_0_90_452.8_1441.7_476.9_1_-2_91_1920_960_4
    ffmpeg -loglevel error -y -loop 1 -i "$scratch/frame.png" -frames:v 64 -r 25 \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$scratch/clip.mp4"
    for asked in 8 64; do
        measure video "$size" "$asked" -i "$scratch/clip.mp4" --frames "$asked"
    done
    if [ "$width" -eq 1920 ] && [ "$height" -eq 960 ]; then
        for asked in 8 64; do
            pictures=()
            for _ in $(seq "$asked"); do
                pictures+=(-i "$scratch/frame.png")
            done
            measure pictures "$size" "$asked" "${pictures[@]}"
        done
    fi
done
