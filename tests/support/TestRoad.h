// Which context road a GL test stands on, and what initRenderer writes while it starts a
// context there. The suites run once on each road (see vantorix_add_gpu_test).
#ifndef VANTORIX_TESTS_TESTROAD_H
#define VANTORIX_TESTS_TESTROAD_H

#include <string>

enum class TestRoad { glfw, egl };

// From VANTORIX_TEST_ROAD; a program started by hand without it stands on EGL when DISPLAY
// is unset, else on GLFW.
TestRoad testRoad();
const char* testRoadName();

// The log of the context stage of a successful initRenderer on the test's road, between
// "init opengl begin" and the first line of the programs: on EGL the failed GLFW start that
// leads to it, then the EGL stages; GLEW last on both.
std::string contextStartLog();

#endif
