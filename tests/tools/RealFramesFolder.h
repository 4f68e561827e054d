// Where the tests find the frames of real cameras: the folder VANTORIX_REAL_FRAMES names, or
// ../shared/real-frames beside the source tree (VANTORIX_REAL_FRAMES_BESIDE, set by the
// build). Empty when neither is a folder, and the tests that need it skip with a message
// (RealFramesTest).
#ifndef VANTORIX_TESTS_TOOLS_REALFRAMESFOLDER_H
#define VANTORIX_TESTS_TOOLS_REALFRAMESFOLDER_H

#include <gtest/gtest.h>

#include <string>

std::string realFramesFolder();

// The message of a test skipped for want of the folder.
std::string noRealFramesMessage();

// A table of real frames: each test skips, with the message, where the folder is absent.
template <typename Frame>
class RealFramesTest : public ::testing::TestWithParam<Frame> {
protected:
    void SetUp() override {
        folder = realFramesFolder();
        if (folder.empty()) {
            GTEST_SKIP() << noRealFramesMessage();
        }
    }
    std::string folder;
};

#endif
