// The rate is the average over the whole run, which is what the time left needs; a stream has
// no warm-up worth hiding beyond the renderer start, which happens before the first frame.
#include "Progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr double kInPlaceInterval = 0.25;  // seconds between refreshes on a terminal
constexpr double kLineInterval = 2.0;      // seconds between whole progress lines

// The format must take exactly one double. snprintf cuts text beyond 63 characters instead of
// overrunning the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string describeDuration(double seconds) {
    // Rounds to the nearest second, so 59.6 shows as 1:00. Zero, negative and NaN times fail the
    // comparison and give 0:00.
    const long long total = seconds > 0.0 ? static_cast<long long>(std::llround(seconds)) : 0;
    const long long hours = total / 3600;
    // The remainder drops minutes already counted as hours: 3723 seconds are 62 minutes, shown as
    // 1:02:03.
    const long long minutes = (total / 60) % 60;
    const long long rest = total % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    }
    return text;
}

std::string describeProgress(uint64_t frames, double seconds, std::optional<uint64_t> total) {
    // A total of 0 counts as unknown, which also keeps the percentage from dividing by zero.
    const bool haveTotal = total.has_value() && *total > 0;
    std::string text = std::to_string(frames);
    if (haveTotal) {
        text += " of " + std::to_string(*total) + (*total == 1 ? " frame" : " frames");
    } else {
        text += frames == 1 ? " frame" : " frames";
    }
    // Needs at least one frame as well as some time, so that the rate is above zero when the time
    // left is divided by it.
    const bool haveRate = seconds > 0.0 && frames > 0;
    const double rate = haveRate ? static_cast<double>(frames) / seconds : 0.0;
    if (haveRate) {
        text += ", " + formatted("%.1f", rate) + " fps";
    }
    if (haveTotal) {
        const double fraction = static_cast<double>(frames) / static_cast<double>(*total);
        // Rounded down so that 299 of 300 frames reads 99%; rounding to nearest would show 100%
        // before the end.
        text += ", " + formatted("%.0f", std::floor(100.0 * fraction)) + "%";
    }
    if (seconds > 0.0) {
        text += ", " + describeDuration(seconds) + " elapsed";
    }
    // The counts are unsigned, so with more frames than announced the subtraction would wrap to a
    // huge number. At 120 of 300 frames after 4 seconds, the rate is 30 and the 180 remaining give
    // 0:06.
    if (haveTotal && haveRate && frames <= *total) {
        text += ", " + describeDuration(static_cast<double>(*total - frames) / rate) + " left";
    }
    return text;
}

Progress::Progress(std::FILE* stream, Display display, std::optional<uint64_t> totalFrames)
    : stream(stream),
      display(display),
      totalFrames(totalFrames),
      start(std::chrono::steady_clock::now()) {}

double Progress::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Progress::frameDone() {
    // Counted before any early return, because finish() and frames() need the full count in every
    // display mode.
    ++framesDone;
    if (display != Display::InPlace && display != Display::Lines) {
        return;
    }
    const double now = secondsSinceStart();
    const double interval = display == Display::InPlace ? kInPlaceInterval : kLineInterval;
    // lastShown starts at 0, so the first refresh also waits one interval. Frames passed over here
    // still appear in the next text, which uses the running count.
    if (now - lastShown < interval) {
        return;
    }
    lastShown = now;
    const std::string text = describeProgress(framesDone, now, totalFrames);
    if (display == Display::InPlace) {
        // Carriage return, the line, then erase whatever a longer earlier line left.
        std::fprintf(stream, "\r%s\033[K", text.c_str());
        lineOpen = true;
    } else {
        std::fprintf(stream, "%s\n", text.c_str());
    }
    std::fflush(stream);
}

void Progress::finish(const std::string& outcome, const std::string& detail) {
    // Erases the in-place line so that the summary takes its place; with Nothing, the erasure is
    // all that is written.
    if (lineOpen) {
        std::fprintf(stream, "\r\033[K");
        lineOpen = false;
    }
    if (display == Display::Nothing) {
        std::fflush(stream);
        return;
    }
    const double seconds = secondsSinceStart();
    const std::string rate =
        seconds > 0.0 && framesDone > 0
            ? formatted("%.1f", static_cast<double>(framesDone) / seconds) + " fps"
            : std::string("no frames");
    std::fprintf(stream, "%s: %llu %s in %s, %s%s%s\n", outcome.c_str(),
                 static_cast<unsigned long long>(framesDone), framesDone == 1 ? "frame" : "frames",
                 describeDuration(seconds).c_str(), rate.c_str(), detail.empty() ? "" : ", ",
                 detail.c_str());
    std::fflush(stream);
}
