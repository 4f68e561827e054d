#!/usr/bin/env bash
# The README's exposure pictures, from the real city frame read in place from
# ../shared/real-frames (or VANTORIX_REAL_FRAMES): out/readme/exposure-city-off.jpg and
# exposure-city-auto.jpg (the panorama without and with exposure matching) and
# exposure-city-bands.png (both blend bands, before above after, twice the size). Copy them to
# docs/images/ when they change.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
build=${BUILD_DIR:-build}
configure_and_build "$build" >/dev/null
frames=${VANTORIX_REAL_FRAMES:-../shared/real-frames}
city="$frames/city-1280x640.png"
[ -r "$city" ] || { echo "no $city: set VANTORIX_REAL_FRAMES" >&2; exit 1; }
out=out/readme
mkdir -p "$out"
# As vantorix-calibrate finds it with no option: equisolid, 191.4 degrees, levelled upright.
calibration=2_323.36_319.6_319.65_-0.99_4.83_89.565_320.46_961.53_320.41_1.539_-0.005_90.175_1280_640_17_191.4
for exposure in off auto; do
    run_with_display "$build/vantorix-stitch" -i "$city" -o "$out/exposure-city-$exposure.png" \
        -c "$calibration" --exposure "$exposure" -q
    ffmpeg -loglevel error -y -i "$out/exposure-city-$exposure.png" -vf scale=960:480 -q:v 3 \
        "$out/exposure-city-$exposure.jpg"
done
# Both bands, 120 x 200 pixels round each seam (columns 330 and 970 of the 1280-wide panorama),
# shown twice the size without smoothing: before in the top row, after below.
crop="crop=120:200:270:140,scale=240:400:flags=neighbor"
crop2="crop=120:200:910:80,scale=240:400:flags=neighbor"
ffmpeg -loglevel error -y -i "$out/exposure-city-off.png" -i "$out/exposure-city-auto.png" \
    -filter_complex "[0]split[a][b];[1]split[c][d];[a]$crop[a1];[b]$crop2[b1];[c]$crop[c1];[d]$crop2[d1];[a1][b1]hstack[top];[c1][d1]hstack[bottom];[top][bottom]vstack" \
    "$out/exposure-city-bands.png"
ls -l "$out"/exposure-city-*
