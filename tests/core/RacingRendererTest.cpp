// Which renderers the engines take turns on, from the strings real contexts report: Mesa's
// software rasterisers of the releases without the fix, and nothing else. The releases around
// the fix are written out one by one, from the release notes of Mesa's 23.1 and 23.2 series.
#include <gtest/gtest.h>

#include <cstdlib>

#include "RacingRenderer.h"

namespace {

struct RendererCase {
    const char* renderer;
    const char* version;
    bool races;
};

TEST(RacingRenderer, SoftwareRasterisersBeforeTheFixRaceAndNothingElse) {
    const RendererCase cases[] = {
        // Debian 12's Mesa, as this machine reports it, and softpipe of the same release.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", true},
        {"softpipe", "3.3 (Core Profile) Mesa 22.3.6", true},
        {"llvmpipe (LLVM 12.0.0, 256 bits)", "4.5 (Core Profile) Mesa 21.2.6", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.0.4", true},
        // The 23.1 series took the fix in 23.1.6.
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.1.5", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.1.6", false},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.1.9", false},
        // 23.2.1 was the first release of 23.2; the candidates before it had no fix.
        {"llvmpipe (LLVM 16.0.6, 256 bits)", "4.5 (Core Profile) Mesa 23.2.0-rc4", true},
        {"llvmpipe (LLVM 16.0.6, 256 bits)", "4.5 (Core Profile) Mesa 23.2.0", true},
        {"llvmpipe (LLVM 16.0.6, 256 bits)", "4.5 (Core Profile) Mesa 23.2.1", false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 25.0.7-2~bpo12+1", false},
        {"softpipe", "4.5 (Core Profile) Mesa 25.0.7", false},
        // A distribution's suffix after a fixed release changes nothing; a development build
        // counts as older than the release it leads to.
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.2.1-1ubuntu3.1~22.04.2",
         false},
        {"llvmpipe (LLVM 17.0.6, 256 bits)", "4.5 (Core Profile) Mesa 24.1.0-devel (git-3a1f)",
         false},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.1.6-devel", true},
        // Two-part versions, and versions that name no release at all.
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 24.0", false},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 22.3", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile)", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", nullptr, true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 Mesa x.y", true},
        // Hardware drivers, Mesa's among them, whatever their release.
        {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", "4.6 (Core Profile) Mesa 22.3.6", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
         "4.6 (Core Profile) Mesa 22.3.6", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 535.183.01", false},
        {"zink Vulkan 1.3(NVIDIA GeForce RTX 3060 (NVIDIA_PROPRIETARY))",
         "4.6 (Core Profile) Mesa 22.3.6", false},
        {nullptr, "4.5 (Core Profile) Mesa 22.3.6", false},
        {nullptr, nullptr, false},
    };
    for (const RendererCase& item : cases) {
        EXPECT_EQ(vantorix::rendererRaces(item.renderer, item.version), item.races)
            << (item.renderer != nullptr ? item.renderer : "(null)") << " / "
            << (item.version != nullptr ? item.version : "(null)");
    }
}

struct VersionCase {
    const char* version;
    bool named;
    int major;
    int minor;
    int patch;
    bool preRelease;
};

TEST(RacingRenderer, MesaReleaseIsReadFromTheVersionString) {
    const VersionCase cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", true, 22, 3, 6, false},
        {"3.3 (Compatibility Profile) Mesa 23.2.0-rc2", true, 23, 2, 0, true},
        {"4.5 (Core Profile) Mesa 24.1.0-devel (git-3a1f)", true, 24, 1, 0, true},
        {"4.5 (Core Profile) Mesa 25.0.7-2~bpo12+1", true, 25, 0, 7, false},
        {"4.6 (Core Profile) Mesa 24.0", true, 24, 0, 0, false},
        {"4.6 Mesa x Mesa 21.0.3", true, 21, 0, 3, false},
        {"4.6.0 NVIDIA 535.183.01", false, 0, 0, 0, false},
        {"Mesa", false, 0, 0, 0, false},
        {"Mesa 22", false, 0, 0, 0, false},
        {"", false, 0, 0, 0, false},
    };
    for (const VersionCase& item : cases) {
        vantorix::MesaRelease release;
        ASSERT_EQ(vantorix::mesaReleaseOf(item.version, release), item.named) << item.version;
        if (item.named) {
            EXPECT_EQ(release.major, item.major) << item.version;
            EXPECT_EQ(release.minor, item.minor) << item.version;
            EXPECT_EQ(release.patch, item.patch) << item.version;
            EXPECT_EQ(release.preRelease, item.preRelease) << item.version;
        }
    }
}

// The diagnostic switch turns the lock off for a racing renderer, and only "off" does.
TEST(RacingRenderer, LockSwitchOffLetsRacingContextsRunUnguarded) {
    const char* racing = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const char* version = "4.5 (Core Profile) Mesa 22.3.6";
    ASSERT_EQ(unsetenv("VANTORIX_RENDERER_LOCK"), 0);
    EXPECT_TRUE(vantorix::contextsTakeTurns(racing, version));
    ASSERT_EQ(setenv("VANTORIX_RENDERER_LOCK", "on", 1), 0);
    EXPECT_TRUE(vantorix::contextsTakeTurns(racing, version));
    ASSERT_EQ(setenv("VANTORIX_RENDERER_LOCK", "off", 1), 0);
    EXPECT_FALSE(vantorix::contextsTakeTurns(racing, version));
    ASSERT_EQ(unsetenv("VANTORIX_RENDERER_LOCK"), 0);
}

}  // namespace
