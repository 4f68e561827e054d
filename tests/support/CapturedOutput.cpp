#include "CapturedOutput.h"

#include <unistd.h>

CapturedOutput::CapturedOutput() {
    std::fflush(stdout);
    sink = std::tmpfile();
    savedDescriptor = dup(STDOUT_FILENO);
    if (sink != nullptr && savedDescriptor >= 0) {
        dup2(fileno(sink), STDOUT_FILENO);
    }
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish() {
    if (sink == nullptr) {
        return captured;
    }
    std::fflush(stdout);
    if (savedDescriptor >= 0) {
        dup2(savedDescriptor, STDOUT_FILENO);
        close(savedDescriptor);
        savedDescriptor = -1;
    }
    std::rewind(sink);
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, sink)) > 0) {
        captured.append(buffer, count);
    }
    std::fclose(sink);
    sink = nullptr;
    return captured;
}
