#!/usr/bin/env bash
# Camera video to 360 video, end to end, at 1920x960 and 3840x1920: three ways of doing the
# same job on the same clip, all encoding H.264 with the same settings (libx264, CRF 23,
# preset medium, yuv420p) and copying the sound:
#   file   vantorix-stitch -i camera.mp4 -o panorama.mp4, one process;
#   pipe   ffmpeg decoding to raw BGR24 | vantorix-stitch --raw | ffmpeg encoding;
#   v360   ffmpeg -vf v360=dfisheye:e, file to file (ffmpeg's own projection change, which
#          knows nothing of the lenses' calibration: a speed reference, not the same picture).
# Frames per second of wall time over the whole clip, and the stitch tool's own share of
# each stage (busy time of the decode, convert, stitch, convert back and encode threads).
# The clip is the sample scene panning 1.8 degrees a frame, simulated through the sample
# camera, encoded at CRF 18 with an AAC tone. Runs with no display (EGL); takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/setup.sh
source scripts/setup.sh

seconds=${VANTORIX_BENCH_SECONDS:-4}
read -r -a sizes <<<"${VANTORIX_BENCH_SIZES:-1920x960 3840x1920}"
calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4
encoder=(-c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p)

ensure_packages
configure_and_build build-bench-video -DVANTORIX_BUILD_TESTS=OFF -DVANTORIX_BUILD_BENCH=OFF \
    -DVANTORIX_BUILD_TOOLS=ON >/dev/null
stitch=$PWD/build-bench-video/vantorix-stitch
simulate=$PWD/build-bench-video/vantorix-simulate

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY

now() { date +%s.%N; }
rate() { awk -v f="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%6.1f fps (%.1f s)", f / (b - a), b - a }'; }

echo "date:         $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "cores:        $(nproc)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "clip:         ${seconds} s at 25 fps; encoder ${encoder[*]}"
echo

for size in "${sizes[@]}"; do
    width=${size%x*}
    height=${size#*x}
    frames=$((seconds * 25))
    clip=$work/$size
    mkdir -p "$clip"
    "$simulate" --sample -o "$clip/sample.png" --size "$size" --save-scene "$clip/scene.png" -q
    ffmpeg -nostdin -v error -loop 1 -i "$clip/scene.png" -vf scroll=horizontal=0.005 \
        -frames:v 16 "$clip/scene-%02d.png"
    for n in $(seq -w 1 16); do echo "$n"; done |
        xargs -P "$(jobs_for_machine)" -I{} "$simulate" -i "$clip/scene-{}.png" \
            -o "$clip/camera-{}.png" -c "$calibration" --size "$size" -q
    ffmpeg -nostdin -v error -stream_loop -1 -framerate 25 -i "$clip/camera-%02d.png" \
        -f lavfi -i sine=frequency=440:sample_rate=48000 -t "$seconds" -c:v libx264 -crf 18 \
        -preset fast -pix_fmt yuv420p -c:a aac "$clip/camera.mp4"

    echo "== $size camera clip to ${size} panorama, $frames frames"
    start=$(now)
    "$stitch" -i "$clip/camera.mp4" -o "$clip/file.mp4" -c "$calibration" --crf 23 \
        --preset medium >"$clip/file.out" 2>"$clip/file.log"
    end=$(now)
    echo "file  $(rate "$frames" "$start" "$end")  $(grep -o '[0-9]* engines\?$' "$clip/file.log")"
    grep 'busy time per stage' "$clip/file.log" | sed 's/^vantorix-stitch: /      /'

    start=$(now)
    ffmpeg -nostdin -v error -i "$clip/camera.mp4" -f rawvideo -pix_fmt bgr24 - |
        "$stitch" --raw "$size" -i - -o - -c "$calibration" -q |
        ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgr24 -s "$size" -r 25 -i - \
            -i "$clip/camera.mp4" -map 0:v -map 1:a "${encoder[@]}" -c:a copy "$clip/pipe.mp4"
    end=$(now)
    echo "pipe  $(rate "$frames" "$start" "$end")"

    start=$(now)
    ffmpeg -nostdin -v error -i "$clip/camera.mp4" \
        -vf "v360=input=dfisheye:output=e:w=$width:h=$height" "${encoder[@]}" -c:a copy \
        "$clip/v360.mp4"
    end=$(now)
    echo "v360  $(rate "$frames" "$start" "$end")"
    echo
done
