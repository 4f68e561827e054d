// The usable cores: cgroup v2 cpu.max lines, the tightest limit on the way to the root of a
// cgroup tree laid out in a scratch folder, version 1's quota files, and the affinity mask of
// the calling thread, which taskset sets for a whole program.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "ProgramRun.h"
#include "SceneComparison.h"
#include "UsableCores.h"

namespace {

TEST(UsableCores, CpuMaxLines) {
    const struct {
        const char* line;
        std::optional<unsigned> cores;
    } cases[] = {
        {"max 100000", std::nullopt}, {"200000 100000", 2u},      {"150000 100000", 2u},
        {"50000 100000", 1u},         {"100000 100000", 1u},      {"1 100000", 1u},
        {"garbage", std::nullopt},    {"", std::nullopt},         {"12x 100000", std::nullopt},
        {"-1 100000", std::nullopt},  {"400000 0", std::nullopt},
    };
    for (const auto& limit : cases) {
        EXPECT_EQ(coresOfCpuMax(limit.line), limit.cores) << "\"" << limit.line << "\"";
    }
}

TEST(UsableCores, TheTightestLimitOnTheWayToTheRootBinds) {
    ScratchFolder folder;
    const std::string root = folder.file("cgroup");
    for (const char* path : {"", "/machine", "/machine/job", "/machine/job/step"}) {
        ASSERT_EQ(mkdir((root + path).c_str(), 0755), 0);
    }
    writeFile(root + "/cpu.max", "max 100000\n");
    writeFile(root + "/machine/cpu.max", "300000 100000\n");
    writeFile(root + "/machine/job/cpu.max", "max 100000\n");
    writeFile(root + "/machine/job/step/cpu.max", "800000 100000\n");
    EXPECT_EQ(cgroupCores("0::/machine/job/step\n", root), std::optional<unsigned>(3u));
    EXPECT_EQ(cgroupCores("0::/machine/job\n", root), std::optional<unsigned>(3u));
    EXPECT_EQ(cgroupCores("0::/\n", root), std::nullopt);
    // Version 1: the controller's own folder.
    ASSERT_EQ(mkdir((root + "/cpu").c_str(), 0755), 0);
    writeFile(root + "/cpu/cpu.cfs_quota_us", "250000\n");
    writeFile(root + "/cpu/cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(cgroupCores("4:cpu,cpuacct:/\n", root), std::optional<unsigned>(3u));
    writeFile(root + "/cpu/cpu.cfs_quota_us", "-1\n");
    EXPECT_EQ(cgroupCores("4:cpu,cpuacct:/\n", root), std::nullopt);
}

TEST(UsableCores, TheAffinityMaskBinds) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &before)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned cores = usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(cores, 1u);
    EXPECT_GE(usableCores(), 1u);
    EXPECT_LE(usableCores(), static_cast<unsigned>(CPU_COUNT(&before)));
}

}  // namespace
