// Captures what the process writes to standard output (or another descriptor, standard error
// say) at the file-descriptor level, so that text printed by the library through printf is seen
// exactly as a host would see it.
#ifndef VANTORIX_TESTS_CAPTUREDOUTPUT_H
#define VANTORIX_TESTS_CAPTUREDOUTPUT_H

#include <cstdio>
#include <string>

class CapturedOutput {
public:
    explicit CapturedOutput(int descriptor = 1);
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Ends the capture (once) and returns everything written since construction.
    std::string finish();

private:
    std::FILE* sink = nullptr;
    int descriptor = 1;
    int savedDescriptor = -1;
    std::string captured;
};

#endif
