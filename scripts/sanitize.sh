#!/usr/bin/env bash
# Builds the library, the tools and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan and runs the suite under the virtual display, with
# leak detection on, so that the project's own leaks fail it. What Mesa, the X libraries or
# GLFW leave behind is suppressed, entry by entry, in tests/sanitizer-suppressions/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
ensure_packages

# GCC's sanitizer instrumentation makes -Wmaybe-uninitialized report false positives inside
# libstdc++ (std::function in <regex>), which VANTORIX_WERROR would turn into build failures.
CMAKE_BUILD_TYPE=RelWithDebInfo configure_and_build build-asan -DVANTORIX_SANITIZE=ON \
    -DVANTORIX_WERROR=ON -DVANTORIX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized

# Mesa unloads its driver when GLFW closes its display, and the driver's static allocations
# then lose their last reference: every deInitRenderer would show as a leak of unknown origin
# that no suppression can name, since the module is gone by the time the leaks are reported.
# Loading the driver before the program keeps it mapped, so that its memory stays reachable.
mesa_driver=""
for candidate in /usr/lib/*/dri/swrast_dri.so /usr/lib64/dri/swrast_dri.so /usr/lib/dri/swrast_dri.so; do
    if [ -f "$candidate" ]; then
        mesa_driver=$candidate
        break
    fi
done
if [ -z "$mesa_driver" ]; then
    echo "sanitize.sh: Mesa's swrast_dri.so not found; driver unloads will show as leaks" >&2
fi

# verify_asan_link_order=0: the preloaded driver comes before the sanitizer runtime in the
# library list; the runtime still interposes malloc, since the driver does not define it.
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer-suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_with_display env ${mesa_driver:+LD_PRELOAD="$mesa_driver"} \
    ctest --test-dir build-asan --output-on-failure -j "$(jobs_for_machine)"
