// A limit anywhere above a cgroup binds it too, so every folder from the process's own up to
// the root is read. The quota is rounded up: 1.5 cores of time keep two threads busy half the
// time each, and one thread would leave half a core unused.
#include "UsableCores.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A file that is absent or cannot be opened gives an empty line, which the callers take as no
// limit.
std::string firstLineOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// A quota of zero or less means no limit, which covers version 1's -1. Otherwise 150000 over
// 100000 gives (150000 + 99999) / 100000 = 2.
std::optional<unsigned> coresOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// An absent value means unlimited, so it loses to any number.
std::optional<unsigned> tighter(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

}  // namespace

std::optional<unsigned> coresOfCpuMax(const std::string& line) {
    std::istringstream fields(line);
    std::string quota;
    long long period = 0;
    if (!(fields >> quota >> period) || quota == "max") {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        const long long value = std::stoll(quota, &used);
        // stoll stops at the first character that is no digit; comparing the length refuses a
        // quota such as "150000x".
        return used == quota.size() ? coresOfQuota(value, period) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<unsigned> cgroupCores(const std::string& membership, const std::string& cgroupRoot) {
    std::istringstream lines(membership);
    std::string line;
    while (std::getline(lines, line)) {
        // Only version 2's entry starts with "0::"; version 1's lines name their controllers.
        if (line.rfind("0::", 0) != 0) {
            continue;
        }
        std::string folder = line.substr(3);
        std::optional<unsigned> cores;
        // For "0::/a/b" this reads the cpu.max of /a/b, then /a, then the root with an empty
        // folder. The exit test comes after the read, so the root is included.
        for (;;) {
            cores = tighter(cores, coresOfCpuMax(firstLineOf(cgroupRoot + folder + "/cpu.max")));
            const size_t slash = folder.rfind('/');
            if (folder.empty() || slash == std::string::npos) {
                break;
            }
            folder.erase(slash);
        }
        // With no limit found here, the search goes on to version 1's files.
        if (cores) {
            return cores;
        }
    }
    const std::string quota = firstLineOf(cgroupRoot + "/cpu/cpu.cfs_quota_us");
    const std::string period = firstLineOf(cgroupRoot + "/cpu/cpu.cfs_period_us");
    try {
        return quota.empty() || period.empty()
                   ? std::nullopt
                   : coresOfQuota(std::stoll(quota), std::stoll(period));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

unsigned usableCores() {
    // The result may be 0 for unknown, so each step below replaces a 0 instead of taking the
    // minimum, which would keep it.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // The call fails where the kernel's mask is larger than cpu_set_t; the hardware count then
    // stands.
    if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0) {
        cores = cores == 0 ? static_cast<unsigned>(CPU_COUNT(&mask))
                           : std::min(cores, static_cast<unsigned>(CPU_COUNT(&mask)));
    }
    std::ifstream file("/proc/self/cgroup");
    std::stringstream membership;
    membership << file.rdbuf();
    const std::optional<unsigned> limit = cgroupCores(membership.str(), "/sys/fs/cgroup");
    if (limit) {
        cores = cores == 0 ? *limit : std::min(cores, *limit);
    }
    return cores;
}
