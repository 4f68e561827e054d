// The folder is looked up on every call: a test may set the variable before it asks.
#include "RealFramesFolder.h"

#include <sys/stat.h>

#include <cstdlib>

std::string realFramesFolder() {
    const char* named = std::getenv("VANTORIX_REAL_FRAMES");
    const std::string folder =
        named != nullptr && *named != '\0' ? named : VANTORIX_REAL_FRAMES_BESIDE;
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? folder : "";
}

std::string noRealFramesMessage() {
    return std::string("no real frames beside the source tree (") + VANTORIX_REAL_FRAMES_BESIDE +
           ") and VANTORIX_REAL_FRAMES names no folder";
}
