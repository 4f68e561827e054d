# Shared by the entry-point scripts: package installation, the build, and a display.
# shellcheck shell=bash

# Debian packages the project builds, tests and demonstrates with.
VANTORIX_PACKAGES=(
    build-essential cmake pkg-config git clang clang-format libclang-rt-14-dev
    libglfw3-dev libglew-dev libgl1-mesa-dri libglx-mesa0 xvfb xauth
    libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libjpeg-dev ffmpeg libx11-dev xrestop
    # The EGL road: GLVND's libEGL and Mesa's EGL driver (its software device when no GPU).
    libegl-dev libegl-mesa0
    # Video files: FFmpeg's libraries; panorama metadata in pictures: exiv2.
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    libexiv2-dev exiv2
    # The GStreamer element and the plugins its tests play through.
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # Output digests in the tests: OpenSSL's SHA-256.
    libssl-dev
    # H.264 encoding (x264enc) and decoding (libav) for the element's file pipeline test.
    gstreamer1.0-plugins-ugly gstreamer1.0-libav
    # The calibration tool's circle finder and levelling (line segments): OpenCV's image
    # processing; the fits' solvers: Eigen.
    libopencv-dev libeigen3-dev
    # GNU time: the largest resident size of each run in scripts/compare.sh and
    # scripts/calibrate-memory.sh.
    time
)

ensure_packages() {
    local missing=()
    local package
    for package in "${VANTORIX_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
            "${missing[@]}" >/dev/null
    fi
}

jobs_for_machine() {
    nproc 2>/dev/null || echo 2
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" "$@" >/dev/null
    cmake --build "$dir" -j "$(jobs_for_machine)"
}

# Runs a command on the current display, or on a virtual one when none is set.
run_with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        # -noreset: an X server that loses its last client resets, and a test that opens the
        # display in that moment fails; tests that end and restart GLFW meet it all the time.
        xvfb-run -a -s "-noreset -screen 0 1280x1024x24" "$@"
    fi
}
