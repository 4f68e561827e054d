#!/usr/bin/env bash
# First run on a new Debian machine: installs what is missing, builds into build/, and
# stitches the built-in sample scene in out/: the camera frame that the sample camera would
# record (sample-frame.png) and the panorama stitched from it (panorama.png). No display is
# needed: without one the library renders through EGL (a GPU, else Mesa's software renderer).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages
configure_and_build build
mkdir -p out
(cd out && ../build/vantorix-stitch)
echo
echo "Camera frame: $PWD/out/sample-frame.png"
echo "Panorama:     $PWD/out/panorama.png"
echo "Your own frames: build/vantorix-stitch --help"
