#!/usr/bin/env bash
# Soak run, not part of the test suite: builds build-rel and drives one engine through 20,000
# frames at a small size under a virtual display of its own, reporting resident memory, open
# file descriptors and X resources (through xrestop) after a warm-up and at the end.
#
# usage: scripts/soak.sh [vantorix_soak options...]   (scripts/soak.sh --help lists them)
# Exit codes are the soak program's: 0 flat, 3 something grew, 4 a wrong panorama, 2 no renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages
configure_and_build build-rel -DVANTORIX_BUILD_BENCH=OFF
# A display of its own, so that the X resources counted are the soak's alone; -noreset keeps
# the server from resetting between the readings, when xrestop is the only other client.
xvfb-run -a -s "-noreset -screen 0 640x480x24" build-rel/tests/vantorix_soak "$@"
