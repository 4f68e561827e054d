// Every switch of descriptor 1 flushes the C library's stdout buffer first, so text that the
// library printed before the switch reaches the destination it was meant for.
#include "LibraryOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ToolFailure.h"

namespace {

// A write may take fewer bytes than asked, so each pass resumes where the last one stopped: if 4
// of 10 bytes go out, the next call starts at offset 4 with 6 left. A call interrupted by a signal
// before it wrote anything is repeated.
void writeAll(int descriptor, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;  // a log that cannot be shown is not worth failing for
        }
        written += static_cast<size_t>(count);
    }
}

}  // namespace

LibraryOutput::LibraryOutput() {
    std::fflush(stdout);
    // Asking for 3 or higher keeps the duplicate clear of the standard descriptors, even when one
    // of them is closed. It is the way back to the original output once descriptor 1 points
    // elsewhere.
    savedStandardOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (savedStandardOutput < 0) {
        // Descriptor 1 is closed: frames cannot go there, and the log is dropped.
        savedStandardOutput = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
}

LibraryOutput::~LibraryOutput() {
    std::fflush(stdout);
    if (savedStandardOutput >= 0) {
        dup2(savedStandardOutput, STDOUT_FILENO);
        close(savedStandardOutput);
    }
    if (nullDescriptor >= 0) {
        close(nullDescriptor);
    }
    if (captureFile != nullptr) {
        std::fclose(captureFile);
    }
}

// Standard output means the saved duplicate here, since descriptor 1 may be pointing at another
// destination. The null device is opened on first use and kept for the destructor to close; a
// failed open yields a negative value, which pointStandardOutputAt ignores.
int LibraryOutput::descriptorFor(LogDestination destination) {
    switch (destination) {
        case LogDestination::StandardOutput:
            return savedStandardOutput;
        case LogDestination::StandardError:
            return STDERR_FILENO;
        case LogDestination::Nowhere:
            if (nullDescriptor < 0) {
                nullDescriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
            }
            return nullDescriptor;
    }
    return savedStandardOutput;
}

void LibraryOutput::pointStandardOutputAt(int descriptor) {
    std::fflush(stdout);
    if (descriptor >= 0) {
        dup2(descriptor, STDOUT_FILENO);
    }
}

void LibraryOutput::route(LogDestination destination) {
    current = destination;
    pointStandardOutputAt(descriptorFor(destination));
}

// The current destination stays unchanged, so write and endLine still reach it during a capture,
// and endCapture can return to it.
void LibraryOutput::beginCapture() {
    std::fflush(stdout);
    if (captureFile == nullptr) {
        captureFile = std::tmpfile();
    }
    if (captureFile == nullptr) {
        return;  // nothing to capture into: the log goes where it went before
    }
    const int descriptor = fileno(captureFile);
    // The file is reused between captures. Truncating does not move the offset, so without the
    // seek a capture following one of 500 bytes would begin with 500 zero bytes.
    if (ftruncate(descriptor, 0) != 0 || lseek(descriptor, 0, SEEK_SET) != 0) {
        return;
    }
    pointStandardOutputAt(descriptor);
}

std::string LibraryOutput::endCapture() {
    std::fflush(stdout);
    std::string text;
    // Descriptor 1 shares its offset with the capture file, so after the flush it stands at the
    // end of the text and must be rewound before reading.
    if (captureFile != nullptr && lseek(fileno(captureFile), 0, SEEK_SET) == 0) {
        char block[4096];
        for (;;) {
            const ssize_t count = ::read(fileno(captureFile), block, sizeof block);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            text.append(block, static_cast<size_t>(count));
        }
    }
    route(current);
    return text;
}

void LibraryOutput::write(const std::string& text) {
    std::fflush(stdout);
    writeAll(descriptorFor(current), text);
}

void LibraryOutput::endLine() {
    std::fflush(stdout);
    if (current != LogDestination::Nowhere) {
        writeAll(descriptorFor(current), "\n");
    }
}

// Tests the routed destination instead of descriptor 1, so a capture in progress does not change
// the answer.
bool LibraryOutput::reachesTerminal() const {
    switch (current) {
        case LogDestination::StandardOutput:
            return isatty(savedStandardOutput) != 0;
        case LogDestination::StandardError:
            return isatty(STDERR_FILENO) != 0;
        case LogDestination::Nowhere:
            return false;
    }
    return false;
}
