#!/usr/bin/env bash
# Times vantorix-stitch against ffmpeg's v360 filter on the same raw BGR24 clip, both writing
# the same panorama size to a null sink, and prints frames per second and their ratios. The
# clip is the built-in sample scene seen through the sample camera (vantorix-simulate), its
# hue turned a little from frame to frame so that no two frames are alike. The programs run
# alternately, round after round, and every figure is the median over the rounds.
#
# Each program is timed twice per round: on the whole clip and on its first half alone. The
# difference is the time of the second half's frames, free of each program's start-up (ffmpeg
# builds its remap table, vantorix-stitch starts its engines and builds their lookups, its
# first engine stitching while the others start), which is the sustained rate; end to end
# is the whole clip over the whole time. vantorix-stitch is timed with its default (auto: the
# pipeline its look at the machine's OpenGL chooses) and with each pipeline named: cpu (no
# OpenGL, one engine over every core), direct and two-pass (OpenGL). ffmpeg keeps its
# defaults, which use every core. Its dual-fisheye input is given the sample lens's 236
# degree field of view; it cannot turn each lens on its own as the sample calibration does,
# so its panorama is oriented differently, at the same cost. --cores N holds both programs to
# the first N cores (taskset; llvmpipe's LP_NUM_THREADS too). The largest resident size of
# each run is GNU time's.
#
# Like ffmpeg, vantorix-stitch runs without a display by default, on the library's EGL road
# (where its engines also start at once, each on a thread of its own); --road glfw times its
# OpenGL pipelines through GLFW's hidden windows on a display instead (a virtual one when none
# is set).
set -euo pipefail
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
source scripts/setup.sh

size=3840x1920
frames=60
rounds=5
mode=blended
road=egl
extra_engines=()
pipelines_timed=(auto cpu direct two-pass)
cores=""

usage() {
    cat <<USAGE
usage: scripts/compare.sh [-s WxH] [-n FRAMES] [-r ROUNDS] [-m blended|separate] [-e "N ..."]
                         [-p "PIPELINE ..."] [-c CORES] [--road egl|glfw]
Times ffmpeg -vf v360 and vantorix-stitch on one clip: its default (auto) and each pipeline
named with its default engines and with --engines 1.
  -s, --size WxH       camera frame size, 2:1 (default $size); the panorama is as wide
  -n, --frames N       frames in the clip (default $frames)
  -r, --rounds N       alternating rounds, medians reported (default $rounds)
  -m, --mode MODE      blended (default) or separate; ffmpeg has no counterpart of separate,
                       so only vantorix-stitch is timed then
  -e, --engines "N.."  also time vantorix-stitch with these engine counts, e.g. "2 4 8"
  -p, --pipelines "P.." the tool's pipelines timed, of auto cpu direct two-pass (default
                       "${pipelines_timed[*]}"); auto runs without --pipeline
  -c, --cores N        hold both programs to cores 0 to N-1 (default: every core)
      --road ROAD      the library's context road: egl (default, no display) or glfw (a
                       display; a virtual one when none is set)
USAGE
}

report_error() {
    echo "compare.sh: $*" >&2
}

while [ $# -gt 0 ]; do
    case $1 in
        -h | --help)
            usage
            exit 0
            ;;
        -s | --size | -n | --frames | -r | --rounds | -m | --mode | -e | --engines | --road | \
            -p | --pipelines | -c | --cores)
            if [ $# -lt 2 ]; then
                report_error "$1 needs a value"
                exit 2
            fi
            case $1 in
                -s | --size) size=$2 ;;
                -n | --frames) frames=$2 ;;
                -r | --rounds) rounds=$2 ;;
                -m | --mode) mode=$2 ;;
                -e | --engines) read -r -a extra_engines <<<"$2" ;;
                --road) road=$2 ;;
                -p | --pipelines) read -r -a pipelines_timed <<<"$2" ;;
                -c | --cores) cores=$2 ;;
            esac
            shift 2
            ;;
        *)
            report_error "unknown option: $1"
            usage >&2
            exit 2
            ;;
    esac
done

if ! [[ $size =~ ^([0-9]+)x([0-9]+)$ ]]; then
    report_error "--size: \"$size\" is not WIDTHxHEIGHT"
    exit 2
fi
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
if [ $((width % 2)) -ne 0 ] || [ "$width" -ne $((2 * height)) ]; then
    report_error "--size: the dual-fisheye frame must be twice as wide as high, with an even width"
    exit 2
fi
for number in "$frames" "$rounds" "${extra_engines[@]}" ${cores:+"$cores"}; do
    if ! [[ $number =~ ^[1-9][0-9]*$ ]]; then
        report_error "\"$number\" is not a positive whole number"
        exit 2
    fi
done
if [ "$frames" -lt 4 ]; then
    report_error "--frames: at least 4, the first half is timed on its own"
    exit 2
fi
half=$((frames / 2))
case $mode in
    blended | separate) ;;
    *)
        report_error "--mode: \"$mode\" is not blended or separate"
        exit 2
        ;;
esac
for pipeline in "${pipelines_timed[@]}"; do
    case $pipeline in
        auto | cpu | direct | two-pass) ;;
        *)
            report_error "--pipelines: \"$pipeline\" is not auto, cpu, direct or two-pass"
            exit 2
            ;;
    esac
done
if [ -n "$cores" ] && [ "$cores" -gt "$(nproc --all)" ]; then
    report_error "--cores: this machine has $(nproc --all)"
    exit 2
fi
case $road in
    egl | glfw) ;;
    *)
        report_error "--road: \"$road\" is not egl or glfw"
        exit 2
        ;;
esac

# Installing and building happen once, before a virtual display is started for the timing.
if [ -z "${VANTORIX_COMPARE_READY:-}" ]; then
    ensure_packages
    configure_and_build build-compare -DVANTORIX_BUILD_TESTS=OFF -DVANTORIX_BUILD_BENCH=OFF \
        >/dev/null
    if [ "$road" = glfw ] && [ -z "${DISPLAY:-}" ]; then
        VANTORIX_COMPARE_READY=1 run_with_display "$script" --size "$size" --frames "$frames" \
            --rounds "$rounds" --mode "$mode" --engines "${extra_engines[*]}" \
            --pipelines "${pipelines_timed[*]}" ${cores:+--cores "$cores"} --road glfw
        exit
    fi
fi

stitch_program=$PWD/build-compare/vantorix-stitch
# On the EGL road the tool runs as on a server without a display; on the GLFW road its OpenGL
# pipelines are sent there, since the tool itself starts them on EGL first.
stitch_env=(env)
[ "$road" = egl ] && stitch_env=(env -u DISPLAY)
[ "$road" = glfw ] && stitch_env=(env VANTORIX_PLATFORM=glfw)
# Both programs on the same cores.
held=()
if [ -n "$cores" ]; then
    held=(taskset -c "0-$((cores - 1))")
    stitch_env+=("LP_NUM_THREADS=$cores")
fi
simulate_program=$PWD/build-compare/vantorix-simulate
# The simulator's sample camera: each lens circle fills its half of the frame.
calibration="2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4"
lens_fov=236
panorama_width=$width
panorama_height=$((width / 2))
[ "$mode" = separate ] && panorama_height=$width
frame_bytes=$((width * height * 3))

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "Making the clip: $frames frames of ${width}x${height} ..."
"$simulate_program" --sample -s "$size" -c "$calibration" -o "$work/frame.png" -q
ffmpeg -nostdin -v error -loop 1 -i "$work/frame.png" -frames:v "$frames" \
    -vf "hue=h=360*n/$frames" -pix_fmt bgr24 -f rawvideo "$work/clip.bgr"
head -c "$frame_bytes" "$work/clip.bgr" >"$work/first.bgr"
head -c $((half * frame_bytes)) "$work/clip.bgr" >"$work/half.bgr"
if [ "$(stat -c %s "$work/clip.bgr")" -ne $((frames * frame_bytes)) ]; then
    report_error "ffmpeg made a clip of the wrong length"
    exit 1
fi

# The programs timed: a name each, and for vantorix-stitch the engine count ("" for its own
# default; ffmpeg has none) and the pipeline ("" for auto).
names=()
engine_counts=()
pipelines=()
add_program() {
    names+=("$1")
    engine_counts+=("$2")
    pipelines+=("$3")
}
if [ "$mode" = blended ]; then
    add_program "ffmpeg v360" ffmpeg ""
fi
# engines_text COUNT: "1 engine", "4 engines", "? engines" when the tool did not say.
engines_text() {
    if [ "$1" = 1 ]; then echo "1 engine"; else echo "${1:-?} engines"; fi
}
for pipeline in "${pipelines_timed[@]}"; do
    choice=()
    [ "$pipeline" = auto ] || choice=(--pipeline "$pipeline")
    trial=$("${held[@]}" "${stitch_env[@]}" "$stitch_program" --raw "$size" -i "$work/first.bgr" \
        -o - -c "$calibration" -m "$mode" "${choice[@]}" --verbose 2>&1 >"$work/trial.bgr")
    default_engines=$(sed -n 's/.* fps, \([0-9]*\) engines*$/\1/p' <<<"$trial")
    if [ "$pipeline" = auto ]; then
        chosen=$(sed -n 's/.*--pipeline auto: \([a-z-]*\) pipeline.*/\1/p' <<<"$trial")
        add_program "vantorix-stitch (auto: ${chosen:-?}, $(engines_text "$default_engines"))" "" ""
        continue
    fi
    add_program "vantorix-stitch $pipeline ($(engines_text "$default_engines"))" "" "$pipeline"
    [ "${default_engines:-}" = 1 ] ||
        add_program "vantorix-stitch $pipeline --engines 1" 1 "$pipeline"
    for count in "${extra_engines[@]}"; do
        [ "$count" -eq 1 ] && continue
        add_program "vantorix-stitch $pipeline --engines $count" "$count" "$pipeline"
    done
done

# GNU time (the program on the PATH, not bash's keyword) notes each run's largest resident
# size, in KiB.
gnu_time=$(type -P time || true)
[ -n "$gnu_time" ] || { echo "compare.sh: GNU time is missing: apt-get install time" >&2; exit 2; }
measured=("$gnu_time" -f %M -o "$work/memory")

# run_program INDEX INPUT: program INDEX on the clip INPUT, panoramas to standard output.
run_program() {
    local engines=${engine_counts[$1]}
    if [ "$engines" = ffmpeg ]; then
        "${measured[@]}" "${held[@]}" ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgr24 -s "$size" -i "$2" \
            -vf "v360=dfisheye:e:ih_fov=$lens_fov:iv_fov=$lens_fov:w=$panorama_width:h=$panorama_height" \
            -f rawvideo -pix_fmt bgr24 -
    else
        "${measured[@]}" "${held[@]}" "${stitch_env[@]}" "$stitch_program" --raw "$size" -i "$2" -o - \
            -c "$calibration" -m "$mode" -q ${pipelines[$1]:+--pipeline "${pipelines[$1]}"} \
            ${engines:+--engines "$engines"}
    fi
}

# time_program INDEX INPUT: prints "wall user system" seconds and the largest resident KiB of
# one run into the null sink.
time_program() {
    local TIMEFORMAT='%R %U %S'
    local status=0
    { time run_program "$1" "$2" >/dev/null 2>"$work/errors"; } 2>"$work/timing" || status=$?
    if [ "$status" -ne 0 ]; then
        # A program killed by a signal says nothing itself: the status tells (128 + signal).
        report_error "${names[$1]} failed with exit status $status on $(basename "$2"):"
        cat "$work/errors" "$work/timing" >&2
        exit 1
    fi
    echo "$(cat "$work/timing") $(cat "$work/memory")"
}

echo "date:          $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cores:         $(nproc)${cores:+, both programs held to $cores (taskset)}"
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) (before)"
echo "ffmpeg:        $(ffmpeg -version | head -n 1)"
echo "context road:  $road"
echo "clip:          $frames frames ${width}x${height} -> ${panorama_width}x${panorama_height} $mode, $rounds rounds"
echo

results=$work/results
: >"$results"
program_count=${#names[@]}
for ((round = 0; round < rounds; ++round)); do
    # A different program leads each round, so that a drifting load falls on all alike.
    for ((step = 0; step < program_count; ++step)); do
        index=$(((round + step) % program_count))
        whole=$(time_program "$index" "$work/clip.bgr")
        first=$(time_program "$index" "$work/half.bgr")
        read -r whole_wall whole_user whole_system whole_memory <<<"$whole"
        read -r first_wall _ _ _ <<<"$first"
        echo "$index $whole_wall $whole_user $whole_system $first_wall $whole_memory" >>"$results"
    done
    echo "round $((round + 1)) of $rounds timed"
done
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg) (after)"
echo

# Medians per program of: sustained fps, end-to-end fps, start-up seconds, cores busy, largest
# resident MiB.
summary=$work/summary
for ((index = 0; index < program_count; ++index)); do
    awk -v index_wanted="$index" -v frames="$frames" -v half="$half" '
        function median(values, count,    i, j, swap) {
            for (i = 2; i <= count; ++i)
                for (j = i; j > 1 && values[j - 1] > values[j]; --j) {
                    swap = values[j]; values[j] = values[j - 1]; values[j - 1] = swap
                }
            return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
        }
        $1 == index_wanted {
            ++count
            per_frame = ($2 - $5) / (frames - half)
            sustained[count] = per_frame > 0 ? 1 / per_frame : 0
            whole[count] = frames / $2
            startup[count] = $5 - half * per_frame
            busy[count] = ($3 + $4) / $2
            memory[count] = $6 / 1024
        }
        END {
            # A clip too short to time beyond its first half has no sustained rate.
            rate = median(sustained, count)
            printf "%s %.2f %.2f %.1f %.0f\n", (rate > 0 ? sprintf("%.2f", rate) : "-"),
                   median(whole, count), median(startup, count), median(busy, count),
                   median(memory, count)
        }' "$results"
done >"$summary"

printf '%-44s %10s %11s %9s %6s %7s\n' "program" "sustained" "end to end" "start-up" "cores" \
    "memory"
printf '%-44s %10s %11s %9s %6s %7s\n' "" "fps" "fps" "s" "busy" "MiB"
index=0
while read -r sustained whole startup busy memory; do
    printf '%-44s %10s %11s %9s %6s %7s\n' "${names[$index]}" "$sustained" "$whole" "$startup" \
        "$busy" "$memory"
    index=$((index + 1))
done <"$summary"

if [ "$mode" = blended ]; then
    echo
    printf '%-44s %10s %11s\n' "ratio to ffmpeg v360" "sustained" "end to end"
    index=0
    read -r base_sustained base_whole _ _ _ <"$summary"
    while read -r sustained whole _ _ _; do
        if [ "$index" -gt 0 ]; then
            awk -v name="${names[$index]}" -v s="$sustained" -v w="$whole" \
                -v bs="$base_sustained" -v bw="$base_whole" \
                'BEGIN {
                    sustained = s == "-" || bs == "-" ? "-" : sprintf("%.2f", s / bs)
                    printf "%-44s %10s %11.2f\n", name, sustained, w / bw
                }'
        fi
        index=$((index + 1))
    done <"$summary"
fi
