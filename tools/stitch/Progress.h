// Progress of a stream on standard error: frames done, frames per second, the time so far and,
// when the length of the input is known, the total, the percentage and the time left. On a
// terminal the line is refreshed in place; elsewhere a line now and then, or only the one-line
// summary at the end.
#ifndef VANTORIX_TOOLS_PROGRESS_H
#define VANTORIX_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// "120 of 300 frames, 29.8 fps, 40%, 0:04 elapsed, 0:08 left" (the total, the percentage and
// the time left only with a known total). Seconds is the time the frames took; with no time
// yet the rate and the elapsed time are left out.
std::string describeProgress(uint64_t frames, double seconds, std::optional<uint64_t> total);
// "0:08", "12:05", "1:02:03".
std::string describeDuration(double seconds);

class Progress {
public:
    enum class Display {
        InPlace,  // one line on a terminal, rewritten
        Lines,    // a whole line now and then, for a terminal shared with the library's log
        Summary,  // only the summary at the end
        Nothing,  // not even that (--quiet)
    };

    Progress(std::FILE* stream, Display display, std::optional<uint64_t> totalFrames);

    // Counts one frame and refreshes the display a few times a second at most.
    void frameDone();
    // Ends the display with "<outcome>: <frames> frames in <time>, <fps> fps", followed by
    // ", <detail>" when a detail is given ("4 engines").
    void finish(const std::string& outcome, const std::string& detail = std::string());

    uint64_t frames() const { return framesDone; }

private:
    double secondsSinceStart() const;

    std::FILE* stream;
    Display display;
    std::optional<uint64_t> totalFrames;
    uint64_t framesDone = 0;
    std::chrono::steady_clock::time_point start;
    double lastShown = 0.0;
    bool lineOpen = false;
};

#endif
