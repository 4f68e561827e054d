// How many cores this process may really use: the hardware threads, fewer when the CPU
// affinity mask allows fewer (taskset, a container's cpuset) or the cgroup's CPU bandwidth
// limit gives less time than that (cpu.max, as docker --cpus and systemd's CPUQuota set it).
// What sizes the tools' thread and engine counts.
#ifndef VANTORIX_TOOLS_USABLECORES_H
#define VANTORIX_TOOLS_USABLECORES_H

#include <optional>
#include <string>

// The cores a cgroup v2 cpu.max line ("150000 100000", "max 100000") grants, rounded up:
// none for "max" or a line that cannot be read.
std::optional<unsigned> coresOfCpuMax(const std::string& line);

// The tightest cpu.max on the way from the cgroup named in `membership` (the text of
// /proc/self/cgroup) up to the root of the hierarchy mounted at `cgroupRoot`; version 1's
// cpu.cfs_quota_us and cpu.cfs_period_us in `cgroupRoot`/cpu where there is no version 2.
std::optional<unsigned> cgroupCores(const std::string& membership, const std::string& cgroupRoot);

// The usable cores of this process (at least 1; 0 only when nothing can be known).
unsigned usableCores();

#endif
