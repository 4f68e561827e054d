// The progress line's figures, worked out by hand from frames, seconds and the total.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Progress.h"

namespace {

struct ProgressFigure {
    uint64_t frames;
    double seconds;
    std::optional<uint64_t> total;
    const char* text;
};

TEST(Progress, LineShowsFramesRatePercentAndTimeLeft) {
    const ProgressFigure figures[] = {
        // 120 frames in 4 s: 30 fps; 180 to go at 30 fps: 6 s.
        {120, 4.0, 300, "120 of 300 frames, 30.0 fps, 40%, 0:04 elapsed, 0:06 left"},
        {1, 0.0, std::nullopt, "1 frame"},
        {10, 8.0, std::nullopt, "10 frames, 1.2 fps, 0:08 elapsed"},
        // 2 of 3: 66.7 % is shown as 66 % (done, not rounded up to what is not).
        {2, 1.0, 3, "2 of 3 frames, 2.0 fps, 66%, 0:01 elapsed, 0:01 left"},
        // 100 frames in 50 s, 7300 left at 2 fps: 3650 s = 1:00:50.
        {100, 50.0, 7400, "100 of 7400 frames, 2.0 fps, 1%, 0:50 elapsed, 1:00:50 left"},
        // Half a second is shown rounded, as a clock would.
        {0, 0.5, 10, "0 of 10 frames, 0%, 0:01 elapsed"},
        {1, 2.0, 1, "1 of 1 frame, 0.5 fps, 100%, 0:02 elapsed, 0:00 left"},
    };
    for (const ProgressFigure& figure : figures) {
        EXPECT_EQ(describeProgress(figure.frames, figure.seconds, figure.total), figure.text);
    }
}

TEST(Progress, DurationsReadAsMinutesAndSecondsOrHours) {
    EXPECT_EQ(describeDuration(0.0), "0:00");
    EXPECT_EQ(describeDuration(59.4), "0:59");
    EXPECT_EQ(describeDuration(61.0), "1:01");
    EXPECT_EQ(describeDuration(725.0), "12:05");
    EXPECT_EQ(describeDuration(3723.0), "1:02:03");
    EXPECT_EQ(describeDuration(-5.0), "0:00");
}

// With nothing shown along the way, a finished run still prints its summary, and --quiet
// prints nothing at all.
TEST(Progress, SummaryOnlyAndNothing) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        Progress progress(stream, Progress::Display::Summary, 3);
        progress.frameDone();
        progress.frameDone();
        progress.finish("wrote out.raw");
    }
    {
        Progress quiet(stream, Progress::Display::Nothing, 3);
        quiet.frameDone();
        quiet.finish("not shown");
    }
    std::rewind(stream);
    char text[256] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    const std::string written(text, length);
    EXPECT_EQ(written.rfind("wrote out.raw: 2 frames in 0:00, ", 0), 0u) << written;
    EXPECT_EQ(written.find("not shown"), std::string::npos) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
}

}  // namespace
