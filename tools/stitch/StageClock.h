// Busy time of one stage of the video-file pipeline, added up by the threads that do its work
// (the time they wait for a neighbour is left out), for the breakdown at the end of a run.
#ifndef VANTORIX_STITCH_STAGECLOCK_H
#define VANTORIX_STITCH_STAGECLOCK_H

#include <atomic>
#include <chrono>
#include <cstdint>

class StageClock {
public:
    // Adds the time from its making to its end to the clock.
    class Span {
    public:
        explicit Span(StageClock& clock) : clock(clock), start(std::chrono::steady_clock::now()) {}
        ~Span() {
            clock.nanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
        }
        Span(const Span&) = delete;
        Span& operator=(const Span&) = delete;

    private:
        StageClock& clock;
        std::chrono::steady_clock::time_point start;
    };

    double seconds() const { return static_cast<double>(nanoseconds.load()) * 1e-9; }

private:
    std::atomic<int64_t> nanoseconds{0};
};

#endif
