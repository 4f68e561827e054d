// The pool hands out task indices under its lock rather than through an atomic counter: a
// task is a band of rows that takes tens of microseconds or more, so the lock is never
// contended for long, and every index is handed out once per run by construction.
#include "CpuThreads.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace vantorix {

int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return std::max(CPU_COUNT(&cores), 1);
    }
    return static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
}

int cpuThreadCount(int requested, const char* environment) {
    if (requested > 0) {
        return std::min(requested, kMostCpuThreads);
    }
    if (environment != nullptr && environment[0] != '\0') {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(environment, &end, 10);
        if (errno != 0 || end == environment || *end != '\0' || value < 1) {
            return 0;
        }
        return static_cast<int>(std::min<long>(value, kMostCpuThreads));
    }
    return std::min(usableCores(), kMostCpuThreads);
}

CpuThreads::CpuThreads(int threads) {
    const int extra = std::clamp(threads, 1, kMostCpuThreads) - 1;
    workers.reserve(static_cast<size_t>(extra));
    try {
        for (int i = 0; i < extra; ++i) {
            workers.emplace_back([this, i] { work(i + 1); });
        }
    } catch (...) {
        // The threads that did start are stopped before the failure goes on.
        stop();
        throw;
    }
}

CpuThreads::~CpuThreads() { stop(); }

void CpuThreads::stop() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
    workers.clear();
}

// Runs tasks of the current generation until none is left; called with the lock held, and
// holding it again on return. Returns how many it ran.
int CpuThreads::takeTasks(int thread) {
    int ran = 0;
    std::unique_lock<std::mutex> held(lock, std::adopt_lock);
    while (nextTask < taskCount) {
        const int index = nextTask++;
        const TaskFunction run = function;
        void* const argument = context;
        held.unlock();
        run(argument, index, thread);
        ++ran;
        held.lock();
    }
    held.release();
    return ran;
}

void CpuThreads::dispatch(int tasks, TaskFunction task, void* argument) {
    if (tasks <= 0) {
        return;
    }
    std::unique_lock<std::mutex> held(lock);
    function = task;
    context = argument;
    taskCount = tasks;
    nextTask = 0;
    completed = 0;
    ++generation;
    ++busy;
    held.unlock();
    if (tasks > 1) {
        wake.notify_all();
    }
    held.lock();
    completed += takeTasks(0);
    --busy;
    finished.wait(held, [this] { return busy == 0 && completed == taskCount; });
}

void CpuThreads::work(int thread) {
    std::unique_lock<std::mutex> held(lock);
    uint64_t seen = generation;
    for (;;) {
        wake.wait(held, [&] { return stopping || generation != seen; });
        if (stopping) {
            return;
        }
        seen = generation;
        ++busy;
        completed += takeTasks(thread);
        --busy;
        if (busy == 0 && completed == taskCount) {
            finished.notify_one();
        }
    }
}

}  // namespace vantorix
