// The llvmpipe race: when a context maps a texture (glTexSubImage2D, glReadPixels),
// llvmpipe_flush_resource asks every context of the screen whether one of its active scenes
// references the texture, and lp_setup_is_resource_referenced walked those scenes' resource
// lists without the scene's mutex while the owning context's thread recycled their blocks: a
// read of freed memory, which ends the process now and then. The fix, "llvmpipe: fix UAF in
// lp_scene_is_resource_referenced", came with Mesa 23.1.6 and with 23.2.1, the first 23.2
// release (its release notes list it; 22.3.6, Debian 12's Mesa, lacks the lock, and 25.0.7, in
// bookworm-backports, takes it). softpipe, the other software rasteriser, also serves every
// context from one screen; nothing shows it safe before those releases, so it is held to them.
#include "RacingRenderer.h"

#include <cstdlib>
#include <cstring>

namespace vantorix {
namespace {

// Reads a run of decimal digits at `at`; false when there is none.
bool readNumber(const char*& at, int& number) {
    if (*at < '0' || *at > '9') {
        return false;
    }
    long value = 0;
    while (*at >= '0' && *at <= '9') {
        if (value < 100000) {
            value = value * 10 + (*at - '0');
        }
        ++at;
    }
    number = static_cast<int>(value);
    return true;
}

bool olderThan(const MesaRelease& release, int major, int minor, int patch) {
    if (release.major != major) {
        return release.major < major;
    }
    if (release.minor != minor) {
        return release.minor < minor;
    }
    if (release.patch != patch) {
        return release.patch < patch;
    }
    return release.preRelease;
}

bool isSoftwareRasteriser(const char* renderer) {
    return std::strstr(renderer, "llvmpipe") != nullptr ||
           std::strstr(renderer, "softpipe") != nullptr;
}

}  // namespace

bool mesaReleaseOf(const char* version, MesaRelease& release) {
    if (version == nullptr) {
        return false;
    }
    for (const char* found = std::strstr(version, "Mesa "); found != nullptr;
         found = std::strstr(found + 1, "Mesa ")) {
        const char* at = found + 5;
        MesaRelease read;
        if (!readNumber(at, read.major) || *at != '.') {
            continue;
        }
        ++at;
        if (!readNumber(at, read.minor)) {
            continue;
        }
        if (*at == '.') {
            ++at;
            if (!readNumber(at, read.patch)) {
                continue;
            }
        }
        // "-rc2", "-devel": before the release itself. A distribution's own suffix
        // ("-1ubuntu3", "+git...") follows a release and changes nothing.
        read.preRelease = std::strncmp(at, "-rc", 3) == 0 || std::strncmp(at, "-devel", 6) == 0;
        release = read;
        return true;
    }
    return false;
}

bool rendererRaces(const char* renderer, const char* version) {
    if (renderer == nullptr || !isSoftwareRasteriser(renderer)) {
        return false;
    }
    MesaRelease release;
    if (!mesaReleaseOf(version, release)) {
        return true;
    }
    if (release.major == 23 && release.minor == 1) {
        return olderThan(release, 23, 1, 6);
    }
    return olderThan(release, 23, 2, 1);
}

bool contextsTakeTurns(const char* renderer, const char* version) {
    const char* choice = std::getenv("VANTORIX_RENDERER_LOCK");
    if (choice != nullptr && std::strcmp(choice, "off") == 0) {
        return false;
    }
    return rendererRaces(renderer, version);
}

}  // namespace vantorix
