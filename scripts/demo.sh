#!/usr/bin/env bash
# First run on a new Debian machine: installs what is missing, builds into build/, and
# stitches the built-in sample scene in out/: the camera frame that the sample camera would
# record (sample-frame.png) and the panorama stitched from it (panorama.png). No display is
# needed: without one the library renders through EGL (a GPU, else Mesa's software renderer).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages
# Only what the demo runs: the library and the stitch tool, not the tests and benchmarks. The
# build's own output goes to a log, shown when the build fails.
echo "Building the library and vantorix-stitch in build/ ..."
mkdir -p build
log=build/demo-build.log
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" &&
    cmake --build build -j "$(jobs_for_machine)" --target vantorix-stitch; } >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "The build failed; its whole output is in $log"
    exit 1
fi
echo "Stitching the built-in sample in out/ ..."
mkdir -p out
(cd out && ../build/vantorix-stitch --quiet)
echo "Your own frames: build/vantorix-stitch --help"
echo "Camera frame: $PWD/out/sample-frame.png"
echo "Panorama:     $PWD/out/panorama.png"
