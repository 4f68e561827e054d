/*
 * Redirects a descriptor into a temporary file, then restores it and reads the file back into a
 * string.
 */
#include "CapturedOutput.h"

#include <unistd.h>

CapturedOutput::CapturedOutput(int descriptor) : descriptor(descriptor) {
    // Text buffered earlier goes to the old destination and stays out of the capture.
    std::fflush(stdout);
    std::fflush(stderr);
    sink = std::tmpfile();
    savedDescriptor = dup(descriptor);
    if (sink != nullptr && savedDescriptor >= 0) {
        dup2(fileno(sink), descriptor);
    }
}

CapturedOutput::~CapturedOutput() { finish(); }

std::string CapturedOutput::finish() {
    if (sink == nullptr) {
        return captured;
    }
    // Text still in stdio's buffers must reach the sink before the descriptor is restored.
    std::fflush(stdout);
    std::fflush(stderr);
    if (savedDescriptor >= 0) {
        dup2(savedDescriptor, descriptor);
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
