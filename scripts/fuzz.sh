#!/usr/bin/env bash
# Builds the libFuzzer target of the calibration parser with clang into build-fuzz and runs it
# for a bounded time from the seed corpus in fuzz/corpus/calibration, which it never changes:
# new inputs go to build-fuzz/corpus, findings to build-fuzz/findings.
#
# usage: scripts/fuzz.sh [seconds] [libFuzzer options...]
#   seconds defaults to 60; for example "scripts/fuzz.sh 3600 -jobs=4 -workers=4" runs four
#   fuzzers for an hour. A reproducer runs as build-fuzz/fuzz/vantorix_fuzz_calibration FILE.
# Exit codes: 0 no property violated; 1 a finding (saved in build-fuzz/findings); 2 usage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh [seconds] [libFuzzer options...]" >&2
    exit 2
fi
shift $(( $# > 0 ? 1 : 0 ))

ensure_packages
# libFuzzer comes with clang; only the fuzz target is built in this directory.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTORIX_BUILD_FUZZ=ON -DVANTORIX_BUILD_TESTS=OFF -DVANTORIX_BUILD_TOOLS=OFF \
    -DVANTORIX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target vantorix_fuzz_calibration -j "$(jobs_for_machine)"

mkdir -p build-fuzz/corpus build-fuzz/findings
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if ! build-fuzz/fuzz/vantorix_fuzz_calibration -max_total_time="$seconds" -print_final_stats=1 \
    -dict=fuzz/calibration.dict -artifact_prefix=build-fuzz/findings/ "$@" \
    build-fuzz/corpus fuzz/corpus/calibration; then
    echo "fuzz.sh: the calibration fuzzer found an input; see build-fuzz/findings" >&2
    exit 1
fi
