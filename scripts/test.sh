#!/usr/bin/env bash
# Installs what the build and the suite need (Debian, as root), builds into build/ and runs the
# whole test suite; the GL tests get a virtual display when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages
configure_and_build build -DVANTORIX_WERROR=ON
run_with_display ctest --test-dir build --output-on-failure -j "$(jobs_for_machine)"
