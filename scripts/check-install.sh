#!/usr/bin/env bash
# Checks what `cmake --install` delivers, the way a host meets it: installs the build into a
# temporary prefix (and moves it, so nothing may point back at the build), builds the CMake
# example and the one-file pkg-config host against that prefix only, runs both under a display
# and compares their panoramas byte for byte with the installed stitch tool's, and checks that
# the library exports nothing but the members of Vantorix; the GStreamer plugin, when built,
# must sit in <libdir>/gstreamer-1.0 and work from there.
#     scripts/check-install.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR (a configured and built Vantorix build directory)" >&2
    exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
source "$source_dir/scripts/setup.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantorix-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}
# A step that later steps depend on: stop at once, showing its log.
abort() {
    echo "FAIL: $1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && sed 's/^/    /' "$2" >&2
    exit 1
}
# run LOG COMMAND...: runs a command with its output in LOG; false when it fails.
run() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        echo "    command: $*" >&2
        sed 's/^/    /' "$log" >&2
        return 1
    fi
}
# decoded PICTURE: writes PICTURE.bgr, its pixels as packed BGR rows, top row first (nothing
# when the picture is missing, so that the comparison reports it).
decoded() {
    rm -f "$1.bgr"
    [ -s "$1" ] && ffmpeg -nostdin -loglevel error -i "$1" -f rawvideo -pix_fmt bgr24 "$1.bgr"
    return 0
}
# same_bytes WHAT EXPECTED ACTUAL: both files must exist, be non-empty and be equal.
same_bytes() {
    if [ ! -s "$2" ] || [ ! -s "$3" ]; then
        fail "$1: missing output ($(basename "$2") or $(basename "$3"))"
    elif cmp -s "$2" "$3"; then
        pass "$1: identical to the stitch tool ($(stat -c %s "$3") bytes of pixels)"
    else
        fail "$1: differs from the stitch tool: $(cmp "$2" "$3" 2>&1 | head -1)"
    fi
}

# --- Install, then move the prefix: a relocatable package works from anywhere -----------------
staging=$work/staging
prefix=$work/prefix
run "$work/install.log" cmake --install "$build_dir" --prefix "$staging" ||
    abort "cmake --install $build_dir" "$work/install.log"
mv "$staging" "$prefix"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig
pkg-config --exists --print-errors vantorix || abort "pkg-config does not find vantorix"
libdir=$(cd "$(pkg-config --variable=libdir vantorix)" && pwd)
includedir=$(cd "$(pkg-config --variable=includedir vantorix)" && pwd)
version=$(pkg-config --modversion vantorix)

# --- The files ------------------------------------------------------------------------------
library=$libdir/libvantorix.so.$version
major=${version%%.*}
if [ -f "$library" ] && [ ! -L "$library" ]; then
    pass "library $(basename "$library")"
else
    fail "no library file $library"
fi
soname=$(readelf -d "$library" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" = "libvantorix.so.$major" ]; then
    pass "soname $soname"
else
    fail "soname is '$soname', expected libvantorix.so.$major"
fi
for link in "libvantorix.so.$major" libvantorix.so; do
    if [ "$(readlink -f "$libdir/$link")" = "$(readlink -f "$library")" ]; then
        pass "link $link"
    else
        fail "$libdir/$link does not lead to $(basename "$library")"
    fi
done
if readelf -d "$library" | grep -qE '\((RPATH|RUNPATH)\)'; then
    fail "the library carries a run path: $(readelf -d "$library" | grep -E 'R(UN)?PATH')"
fi

headers=$(cd "$prefix" && find . -name '*.h' -o -name '*.hpp' | sort)
if [ "$headers" = "./${includedir#"$prefix"/}/Vantorix.h" ]; then
    pass "only Vantorix.h is installed"
else
    fail "installed headers are: $(echo "$headers" | tr '\n' ' ')"
fi

package_dir=$libdir/cmake/Vantorix
for file in VantorixConfig.cmake VantorixConfigVersion.cmake VantorixTargets.cmake; do
    [ -f "$package_dir/$file" ] || fail "CMake package file $file missing in $package_dir"
done
if grep -rlF -e "$build_dir" -e "$source_dir" -e "$staging" "$package_dir" "$libdir/pkgconfig"; then
    fail "package files above name the build, source or install-time directory"
fi
if cmp -s "$source_dir/LICENSE" "$prefix/share/doc/Vantorix/LICENSE"; then
    pass "the licence in share/doc/Vantorix"
else
    fail "share/doc/Vantorix/LICENSE is missing or differs from the sources' LICENSE"
fi
grep -qx 'License: MIT' "$libdir/pkgconfig/vantorix.pc" ||
    fail "vantorix.pc names no licence (License: MIT)"
static_libs=$(pkg-config --libs --static vantorix)
for dependency in -lglfw -lGLEW -lGL; do
    [[ " $static_libs " == *" $dependency "* ]] ||
        fail "pkg-config --static lacks $dependency: $static_libs"
done
shared_libs=$(pkg-config --libs vantorix | xargs)
[ "$shared_libs" = "-L$(pkg-config --variable=libdir vantorix) -lvantorix" ] ||
    fail "pkg-config --libs should name only the library: $shared_libs"

cached() {
    sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"
}
tools_enabled=$(cached VANTORIX_BUILD_TOOLS)
# Hosts of a sanitised library are sanitised too: its runtime must come first in the process.
# Leak reports are left to the GL suites: the Mesa driver leaks a few hundred bytes in every
# GL process, from a module already unloaded at exit, which no suppression can name.
host_flags=()
if [ "$(cached VANTORIX_SANITIZE)" = "ON" ]; then
    host_flags=("-fsanitize=address,undefined" -fno-omit-frame-pointer -fno-sanitize-recover=all)
    export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fi
stitch=$prefix/bin/vantorix-stitch
if [ "$tools_enabled" = "OFF" ]; then
    abort "$build_dir was configured without the tools; the comparison needs vantorix-stitch"
fi
# Each tool must also start from the moved prefix: its run path finds the library beside it.
for tool in vantorix-stitch vantorix-simulate vantorix-calibrate; do
    if [ ! -x "$prefix/bin/$tool" ]; then
        fail "tool $tool is not installed in $prefix/bin"
    elif run "$work/$tool-help.log" "$prefix/bin/$tool" --help; then
        pass "tool $tool"
    else
        fail "tool $tool does not start from $prefix/bin"
    fi
done

# --- Exported symbols: the members of Vantorix and nothing else -----------------------------
expected_members='Vantorix::Vantorix(char const*, int, int, int, Vantorix::RenderType)
Vantorix::Vantorix(Vantorix const&)
Vantorix::deInitRenderer()
Vantorix::getLensFallOff(float*) const
Vantorix::getLensGains(float*) const
Vantorix::initRenderer(int, char**)
Vantorix::operator=(Vantorix const&)
Vantorix::render(void*)
Vantorix::setData(void*)
Vantorix::setExposureMatching(bool)
Vantorix::setLensFallOff(float const*)
Vantorix::setLensGains(float const*)
Vantorix::setLogCallback(void (*)(int, char const*, void*), void*)
Vantorix::setPipeline(Vantorix::Pipeline)
Vantorix::setThreads(int)
Vantorix::updateRotation(float (*) [4])
Vantorix::~Vantorix()'
# Symbols the toolchain defines in every shared object: init and fini code, section markers.
toolchain_symbols='^(_init|_fini|__bss_start|__bss_start__|_edata|_end|__end__|_bss_end__|__bss_end__)$'
exported=$(nm -D --defined-only --format=posix "$library" | awk '{ print $1 }')
foreign=$(echo "$exported" | grep -vE "$toolchain_symbols" | c++filt | grep -v '^Vantorix::' || true)
members=$(echo "$exported" | c++filt | grep '^Vantorix::' | LC_ALL=C sort -u)
if [ -z "$foreign" ]; then
    pass "no symbol outside Vantorix is exported"
else
    fail "exported beyond Vantorix: $(echo "$foreign" | tr '\n' ';')"
fi
if [ "$members" = "$(echo "$expected_members" | LC_ALL=C sort)" ]; then
    pass "every member of Vantorix is exported"
else
    fail "exported members differ from the header's ('<' missing, '>' extra): $(diff \
        <(echo "$expected_members" | LC_ALL=C sort) <(echo "$members") | grep '^[<>]' |
        tr '\n' ';')"
fi

# --- The GStreamer plugin, when the build made it --------------------------------------------
# In <libdir>/gstreamer-1.0 (GStreamer's own folder when the prefix is /usr), loading the
# library of the prefix through its run path; GStreamer finds it through GST_PLUGIN_PATH with a
# registry of its own here, and a pipeline through the installed element reaches its end.
if [ -f "$build_dir/gst/libgstvantorix.so" ]; then
    plugin=$libdir/gstreamer-1.0/libgstvantorix.so
    if [ -f "$plugin" ]; then
        pass "GStreamer plugin $(basename "$plugin") in $(basename "$libdir")/gstreamer-1.0"
        resolved=$(ldd "$plugin" | awk '$1 ~ /^libvantorix/ { print $3 }')
        [ "$(readlink -f "$resolved")" = "$(readlink -f "$library")" ] ||
            fail "the plugin loads libvantorix from '$resolved', not from the prefix"
        gst_env=(env GST_REGISTRY="$work/gst-registry.bin" GST_PLUGIN_PATH="$(dirname "$plugin")")
        if [ "$(cached VANTORIX_SANITIZE)" = "ON" ]; then
            # GStreamer's programs load the sanitised plugin only with the runtime preloaded.
            gst_env+=(LD_PRELOAD="$(c++ -print-file-name=libasan.so)${LD_PRELOAD:+:$LD_PRELOAD}")
        fi
        if run "$work/gst-inspect.log" "${gst_env[@]}" gst-inspect-1.0 vantorixstitch &&
            grep -qF "Filename                 $plugin" "$work/gst-inspect.log"; then
            pass "gst-inspect-1.0 finds vantorixstitch in the prefix"
        else
            fail "gst-inspect-1.0 does not find vantorixstitch in $(dirname "$plugin")"
        fi
        run "$work/gst-launch.log" "${gst_env[@]}" env -u DISPLAY gst-launch-1.0 -q \
            videotestsrc num-buffers=3 ! video/x-raw,format=BGR,width=480,height=240 ! \
            vantorixstitch calibration=2_236_240_240_0_0_0_236_720_240_0_0_0_960_480_4 ! \
            video/x-raw,width=480,height=240 ! fakesink ||
            fail "a pipeline through the installed vantorixstitch"
    else
        fail "no GStreamer plugin at $plugin"
    fi
fi

# --- The hosts, built against the prefix only -----------------------------------------------
# GL packages are switched off for the example: the package must not need them from a host.
run "$work/host-configure.log" cmake -S "$source_dir/examples/host" -B "$work/host" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_CXX_FLAGS="${host_flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${host_flags[*]}" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_glfw3=ON -DCMAKE_DISABLE_FIND_PACKAGE_GLEW=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenGL=ON ||
    abort "configuring examples/host against $prefix"
found_dir=$(sed -n 's/^Vantorix_DIR:PATH=//p' "$work/host/CMakeCache.txt")
[ "$found_dir" = "$package_dir" ] || abort "examples/host found Vantorix in '$found_dir'"
run "$work/host-build.log" cmake --build "$work/host" -j "$(jobs_for_machine)" ||
    abort "building examples/host"
if grep -qF -e "$source_dir/include" -e "$source_dir/src" -e "$build_dir" \
    "$work/host/compile_commands.json" "$work/host/CMakeFiles/vantorix-host-example.dir/link.txt"; then
    fail "examples/host compiles or links with the source or build tree"
fi
example=$work/host/vantorix-host-example

pkghost=$work/pkgconfig-host
# shellcheck disable=SC2046 # pkg-config's output is a list of flags
run "$work/pkghost-build.log" c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "${host_flags[@]}" \
    "$source_dir/examples/pkgconfig-host/host.cpp" -o "$pkghost" \
    $(pkg-config --cflags --libs vantorix) -Wl,-rpath,"$libdir" ||
    abort "building examples/pkgconfig-host with pkg-config"
for host in "$example" "$pkghost" "$stitch"; do
    resolved=$(ldd "$host" | awk '$1 ~ /^libvantorix/ { print $3 }')
    [ "$(readlink -f "$resolved")" = "$(readlink -f "$library")" ] ||
        fail "$(basename "$host") loads libvantorix from '$resolved', not from the prefix"
done
pass "both hosts built against $prefix, and with the tool they load its library"

# --- Same frame, same panorama as the stitch tool -------------------------------------------
# The frame's width (962) pads every input row by 2 bytes and the odd panorama height (241) pads
# every output row, so a host that gets either stride wrong cannot match the tool.
calibration=2_236_240_240_0_0_0_236_720_240_0_0_0_960_480_4
frame=$work/frame.png
ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=962x481,format=rgb24 -frames:v 1 "$frame" ||
    abort "ffmpeg could not make the test frame"
ffmpeg -nostdin -loglevel error -i "$frame" -q:v 3 "$work/frame.jpg" ||
    abort "ffmpeg could not make the JPEG test frame"
decoded "$frame"
cd "$work"

# The examples draw with the library's default pipeline (two passes); the tool is asked for it.
# The CMake example, PNG frame, view turned 30 degrees right.
run example-png.log run_with_display "$example" "$frame" example-png.png "$calibration" 241 30 ||
    fail "examples/host on the PNG frame"
run stitch-png.log run_with_display "$stitch" -i "$frame" -o stitch-png.png \
    --calibration "$calibration" --height 241 --yaw 30 --pipeline two-pass ||
    fail "vantorix-stitch on the PNG frame"
decoded stitch-png.png
decoded example-png.png
same_bytes "examples/host, PNG frame, yaw 30" stitch-png.png.bgr example-png.png.bgr

# The CMake example, JPEG frame, identity view.
run example-jpeg.log run_with_display "$example" frame.jpg example-jpeg.png "$calibration" 241 ||
    fail "examples/host on the JPEG frame"
run stitch-jpeg.log run_with_display "$stitch" -i frame.jpg -o stitch-jpeg.png \
    --calibration "$calibration" --height 241 --pipeline two-pass ||
    fail "vantorix-stitch on the JPEG frame"
decoded stitch-jpeg.png
decoded example-jpeg.png
same_bytes "examples/host, JPEG frame" stitch-jpeg.png.bgr example-jpeg.png.bgr

# The pkg-config host, raw frame, Separate.
run pkghost.log run_with_display "$pkghost" frame.png.bgr 962 481 "$calibration" 241 separate \
    pkghost.bgr || fail "examples/pkgconfig-host"
run stitch-separate.log run_with_display "$stitch" -i "$frame" -o stitch-separate.png \
    --calibration "$calibration" --height 241 --mode separate --pipeline two-pass ||
    fail "vantorix-stitch --mode separate"
decoded stitch-separate.png
same_bytes "examples/pkgconfig-host, Separate" stitch-separate.png.bgr pkghost.bgr

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed package checked: $prefix (removed on exit)"
