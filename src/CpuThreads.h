// The Cpu pipeline's threads: a pool that a handle's engine owns for as long as its Cpu
// renderer lives, and the rule that sizes it. A frame's copy in setData and its drawing in
// render are split into many small tasks (bands of rows) that the workers and the calling
// thread take one after the other, so that a core slowed by other work holds up no band but
// its own; nothing is allocated per frame.
#ifndef VANTORIX_CPUTHREADS_H
#define VANTORIX_CPUTHREADS_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorix {

// The most threads a Cpu renderer starts, whatever it is asked for.
constexpr int kMostCpuThreads = 256;

// The cores the process may run on (its affinity mask), at least 1.
int usableCores();

// How many threads a Cpu renderer draws with: requested when above 0 (setThreads), else the
// value of VANTORIX_THREADS when it is set and not empty, else usableCores(); at most
// kMostCpuThreads. 0 when VANTORIX_THREADS is set to anything but a whole number above 0.
int cpuThreadCount(int requested, const char* environment);

class CpuThreads {
public:
    // threads - 1 workers; the thread that calls run is the last one.
    explicit CpuThreads(int threads);
    ~CpuThreads();
    CpuThreads(const CpuThreads&) = delete;
    CpuThreads& operator=(const CpuThreads&) = delete;

    int count() const { return static_cast<int>(workers.size()) + 1; }

    // Calls task(index, thread) once for every index from 0 to tasks - 1 and returns when
    // every call has returned; thread (0 to count() - 1) tells which thread runs it, for
    // scratch memory of its own. The task must not throw.
    template <typename Task>
    void run(int tasks, Task& task) {
        dispatch(
            tasks,
            [](void* context, int index, int thread) {
                (*static_cast<Task*>(context))(index, thread);
            },
            &task);
    }

private:
    using TaskFunction = void (*)(void*, int, int);
    void dispatch(int tasks, TaskFunction function, void* context);
    void work(int thread);
    void stop();
    int takeTasks(int thread);

    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    // The job of the current generation, set by dispatch under the lock.
    TaskFunction function = nullptr;
    void* context = nullptr;
    int taskCount = 0;
    int nextTask = 0;
    int completed = 0;
    int busy = 0;
    uint64_t generation = 0;
    bool stopping = false;
};

}  // namespace vantorix

#endif
