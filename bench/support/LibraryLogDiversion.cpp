// Moves the library's printf log to /dev/null and the benchmark report to where standard
// output pointed before, through an unbuffered stream buffer on a duplicate of the original
// descriptor.
#include "LibraryLogDiversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vantorix::bench {

namespace {

// Writes every character straight to a file descriptor, so nothing waits for a flush.
class DescriptorStreamBuffer : public std::streambuf {
public:
    explicit DescriptorStreamBuffer(int descriptor) : descriptor(descriptor) {}

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) {
            return traits_type::not_eof(character);
        }
        const char byte = traits_type::to_char_type(character);
        return writeAll(&byte, 1) ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        return writeAll(text, count) ? count : 0;
    }

private:
    bool writeAll(const char* text, std::streamsize count) {
        while (count > 0) {
            const ssize_t written = ::write(descriptor, text, static_cast<size_t>(count));
            if (written <= 0) {
                return false;
            }
            text += written;
            count -= written;
        }
        return true;
    }

    int descriptor;
};

}  // namespace

LibraryLogDiversion::LibraryLogDiversion() {
    std::fflush(stdout);
    originalStdout = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    if (originalStdout < 0 || devNull < 0) {
        // Nothing diverted: the log and the tables share standard output, which is still
        // readable, only noisier.
        std::cerr << "bench: cannot divert the library log; it stays on standard output\n";
        if (devNull >= 0) {
            ::close(devNull);
        }
        return;
    }
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
    reportBuffer = std::make_unique<DescriptorStreamBuffer>(originalStdout);
    previousCoutBuffer = std::cout.rdbuf(reportBuffer.get());
}

LibraryLogDiversion::~LibraryLogDiversion() {
    if (reportBuffer == nullptr) {
        return;
    }
    std::cout.flush();
    std::fflush(stdout);
    std::cout.rdbuf(previousCoutBuffer);
    ::dup2(originalStdout, STDOUT_FILENO);
    ::close(originalStdout);
}

}  // namespace vantorix::bench
