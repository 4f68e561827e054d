// Keeps one connection to the X server open for the whole test program. An X server that
// loses its last client resets itself, and a display opened while it resets fails, so a
// program that ends GLFW (and with it its only connection) and starts it again at once would
// see initRenderer fail now and then. A host on a desktop never meets this, because other
// clients stay connected; this connection stands in for them. On the EGL road there is no
// server to keep.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "TestRoad.h"

namespace reliability {
namespace {

class KeptDisplayConnection : public ::testing::Environment {
public:
    void SetUp() override {
        // The EGL road runs without any display.
        if (testRoad() == TestRoad::egl) {
            return;
        }
        // The server may be in the middle of a reset that the previous test program caused.
        for (int attempt = 0; attempt < 50 && display == nullptr; ++attempt) {
            display = XOpenDisplay(nullptr);
            if (display == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    void TearDown() override {
        if (display != nullptr) {
            XCloseDisplay(display);
            display = nullptr;
        }
    }

private:
    Display* display = nullptr;
};

[[maybe_unused]] ::testing::Environment* const keptDisplayConnection =
    ::testing::AddGlobalTestEnvironment(new KeptDisplayConnection);

}  // namespace
}  // namespace reliability
