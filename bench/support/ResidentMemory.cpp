// Reads VmRSS and RssAnon (kB) from /proc/self/status; the kernel keeps both current.
#include "ResidentMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vantorix::bench {

ResidentMemory residentMemory() {
    ResidentMemory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kilobytes = 0;
        fields >> key >> kilobytes;
        if (key == "VmRSS:") {
            memory.totalBytes = kilobytes * 1024;
        } else if (key == "RssAnon:") {
            memory.anonymousBytes = kilobytes * 1024;
        }
    }
    return memory;
}

}  // namespace vantorix::bench
