// The calibration tool's progress line: one line on standard error, rewritten in place while
// the lens search runs and cleared when it ends, so that a person at a terminal sees that the
// tool works and how far it is. Nothing is written when standard error is not a terminal (a
// log file, a pipe) or when the tool is to be quiet.
#ifndef VANTORIX_CALIBRATE_PROGRESSLINE_H
#define VANTORIX_CALIBRATE_PROGRESSLINE_H

#include <string>

class ProgressLine {
public:
    // Shown only when `wanted` and standard error is a terminal.
    explicit ProgressLine(bool wanted);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const std::string& text);
    // Removes the line, so that the messages after it start on a clean line.
    void clear();

private:
    bool shown;
    bool dirty = false;
};

#endif
