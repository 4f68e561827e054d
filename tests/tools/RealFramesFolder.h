// Where the tests find the frames of real cameras: the folder VANTORIX_REAL_FRAMES names, or
// ../shared/real-frames beside the source tree (VANTORIX_REAL_FRAMES_BESIDE, set by the
// build). Empty when neither is a folder, and the tests that need it skip with a message.
#ifndef VANTORIX_TESTS_TOOLS_REALFRAMESFOLDER_H
#define VANTORIX_TESTS_TOOLS_REALFRAMESFOLDER_H

#include <string>

std::string realFramesFolder();

// The message of a test skipped for want of the folder.
std::string noRealFramesMessage();

#endif
