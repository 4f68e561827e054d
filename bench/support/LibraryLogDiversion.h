// Keeps the library's progress log out of the benchmark tables. The library writes a few
// messages per frame to standard output with printf; while a LibraryLogDiversion lives, file
// descriptor 1 goes to /dev/null and std::cout, where the benchmark reporters write, goes to
// the original standard output instead.
#ifndef VANTORIX_BENCH_LIBRARYLOGDIVERSION_H
#define VANTORIX_BENCH_LIBRARYLOGDIVERSION_H

#include <memory>
#include <streambuf>

namespace vantorix::bench {

class LibraryLogDiversion {
public:
    LibraryLogDiversion();
    ~LibraryLogDiversion();
    LibraryLogDiversion(const LibraryLogDiversion&) = delete;
    LibraryLogDiversion& operator=(const LibraryLogDiversion&) = delete;

private:
    int originalStdout = -1;
    std::unique_ptr<std::streambuf> reportBuffer;
    std::streambuf* previousCoutBuffer = nullptr;
};

}  // namespace vantorix::bench

#endif
