/*
 * Picks the road from the environment on each call; the name and the expected log follow from it.
 */
#include "TestRoad.h"

#include <cstdlib>
#include <cstring>

TestRoad testRoad() {
    const char* road = std::getenv("VANTORIX_TEST_ROAD");
    if (road != nullptr && road[0] != '\0') {
        // The match is exact: any other non-empty value, even "EGL", selects GLFW.
        return std::strcmp(road, "egl") == 0 ? TestRoad::egl : TestRoad::glfw;
    }
    const char* display = std::getenv("DISPLAY");
    return display == nullptr || display[0] == '\0' ? TestRoad::egl : TestRoad::glfw;
}

const char* testRoadName() { return testRoad() == TestRoad::egl ? "egl" : "glfw"; }

std::string contextStartLog() {
    if (testRoad() == TestRoad::egl) {
        // Adjacent literals join into one string, with no separator between stages.
        return "failed to init glfw"
               "init egl success"
               "create egl context success"
               "init glew success";
    }
    return "init glfw success"
           "create window success"
           "init glew success";
}
