// An output file that appears under its name only when it is complete. The tool writes into a
// temporary file in the same folder and renames it at the end, so a failure, an interrupt or a
// full disk never leaves a partial picture or stream that looks like a good one.
#ifndef VANTORIX_TOOLS_PENDINGOUTPUT_H
#define VANTORIX_TOOLS_PENDINGOUTPUT_H

#include <string>

class PendingOutput {
public:
    // Creates the temporary file next to finalPath; throws a ToolFailure (kExitCannotWrite)
    // when the folder does not exist or cannot be written.
    explicit PendingOutput(std::string finalPath);
    // Removes the temporary file unless commit succeeded.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    int descriptor() const { return fileDescriptor; }
    const std::string& path() const { return finalPath; }

    // Flushes and closes the temporary file and renames it to the final name.
    void commit();
    // Closes and removes the temporary file now.
    void discard();

private:
    std::string finalPath;
    std::string temporaryPath;
    int fileDescriptor = -1;
    int slot = -1;  // entry in the list that the interrupt handler cleans up
};

#endif
