// Where the library's printf output goes. The library writes its log to descriptor 1; a tool
// that sends frames to standard output keeps the real standard output as a descriptor of its
// own and points descriptor 1 elsewhere before the library first prints. While the renderer
// starts, the log is also captured, so that the tool can tell which stage failed.
#ifndef VANTORIX_TOOLS_LIBRARYOUTPUT_H
#define VANTORIX_TOOLS_LIBRARYOUTPUT_H

#include <cstdio>
#include <string>

enum class LogDestination { StandardOutput, StandardError, Nowhere };

class LibraryOutput {
public:
    // Duplicates the real standard output; descriptor 1 still goes there until route() or
    // beginCapture().
    LibraryOutput();
    ~LibraryOutput();
    LibraryOutput(const LibraryOutput&) = delete;
    LibraryOutput& operator=(const LibraryOutput&) = delete;

    // The real standard output, for frames or pictures written to "-".
    int realStandardOutput() const { return savedStandardOutput; }

    // Points descriptor 1 at the destination from now on.
    void route(LogDestination destination);
    // Points descriptor 1 at a private temporary file until endCapture.
    void beginCapture();
    // Returns everything printed since beginCapture and points descriptor 1 back at the
    // destination of the last route().
    std::string endCapture();
    // Writes text (a captured log, say) to the destination of the last route().
    void write(const std::string& text);
    // The library ends none of its log messages with a line break; this ends the current line
    // on the destination so that whatever follows starts on a line of its own.
    void endLine();

    // True when the destination is a terminal.
    bool reachesTerminal() const;

private:
    void pointStandardOutputAt(int descriptor);
    int descriptorFor(LogDestination destination);

    int savedStandardOutput = -1;
    int nullDescriptor = -1;
    std::FILE* captureFile = nullptr;
    LogDestination current = LogDestination::StandardOutput;
};

#endif
