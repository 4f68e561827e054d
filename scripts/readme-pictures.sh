#!/usr/bin/env bash
# The README's pictures, from the built-in sample at a modest size: out/readme/sample-frame.png
# (the camera frame of the sample camera), panorama-blended.png and panorama-separate.png
# (the frame stitched in both render types) and calibration-report.png (vantorix-calibrate's
# report on that frame). Copy them to docs/images/ when they change.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
build=${BUILD_DIR:-build}
configure_and_build "$build" >/dev/null
out=out/readme
mkdir -p "$out"
# The sample camera: lens type 4, two circles side by side, calibrated in a 1920 x 960 frame
# and recorded here at half that size.
calibration=2_480_480_480_0_0_90_480_1440_480_0_0_90_1920_960_4
"$build/vantorix-simulate" --sample --size 960x480 -o "$out/sample-frame.png" -q
run_with_display "$build/vantorix-stitch" -i "$out/sample-frame.png" -o "$out/panorama-blended.png" \
    -c "$calibration" --height 480 -q
run_with_display "$build/vantorix-stitch" -i "$out/sample-frame.png" -o "$out/panorama-separate.png" \
    -c "$calibration" --height 320 --mode separate -q
# The calibration tool on the same frame, lens 0's angles from the sample camera's string.
"$build/vantorix-calibrate" -i "$out/sample-frame.png" --start "$calibration" \
    --report "$out/calibration-report.png" -q >"$out/calibration.txt"
ls -l "$out"
