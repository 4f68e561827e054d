#!/usr/bin/env bash
# Vantorix taken in by a host project with add_subdirectory, as a host's build meets it: the
# library and the tools are targets of the host's build, the test suite and the benchmarks are
# not. Configured in a scratch folder that is removed at the end; nothing is compiled.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/host"
cat >"$scratch/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(Host LANGUAGES C CXX)
add_subdirectory("$source_dir" vantorix)
CMAKE
if ! cmake -S "$scratch/host" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release \
    >"$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log"
    echo "FAIL: the host project does not configure"
    exit 1
fi
targets=$(cmake --build "$scratch/build" --target help)
failed=0
for wanted in vantorix vantorix-stitch; do
    grep -qx "\.\.\. $wanted" <<<"$targets" || {
        echo "FAIL: the host's build has no target $wanted"
        failed=1
    }
done
for unwanted in tools_unit_test tools_program_test vantorix_bench_frame; do
    if grep -qx "\.\.\. $unwanted" <<<"$targets"; then
        echo "FAIL: the host's build would build $unwanted"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "as a subproject: the library and the tools, no tests, no benchmarks"
