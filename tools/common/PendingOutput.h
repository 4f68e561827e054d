// An output file that appears under its name only when it is complete. A regular file is
// written into an unnamed temporary file in the target's folder and linked in under the name
// at the end, so a failure, an interrupt, a full disk or even SIGKILL never leaves a partial
// picture or stream that looks like a good one. What the tool does not own is never replaced:
// a device, a FIFO or any other file that is not a regular one is written into directly, and
// a symbolic link stays a link while the file it points to is replaced.
#ifndef VANTORIX_TOOLS_PENDINGOUTPUT_H
#define VANTORIX_TOOLS_PENDINGOUTPUT_H

#include <string>

class PendingOutput {
public:
    // Opens the output for finalPath; throws a ToolFailure (kExitCannotWrite) when the folder
    // does not exist, cannot take a new file for a regular target, or the target cannot be
    // opened. Opening a FIFO waits for its reader, as a shell's redirection does.
    explicit PendingOutput(std::string finalPath);
    // Removes the temporary file unless commit succeeded.
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    int descriptor() const { return fileDescriptor; }
    const std::string& path() const { return finalPath; }
    // True when the output goes straight into a file that is not a regular one (a device,
    // a FIFO): what was written there cannot be taken back by discard().
    bool writesInPlace() const { return kind == Kind::InPlace; }

    // Closes the output and gives a regular file a temporary name beside its target: all that
    // can fail short of the final rename, so that several outputs can be prepared first and
    // then committed together. Throws like commit(), and the output is then discarded.
    void prepare();
    // Prepares the output if that was not done, and puts a regular file under the final name.
    void commit();
    // Closes the output now and removes the temporary file.
    void discard();

private:
    enum class Kind { UnnamedTemporary, NamedTemporary, InPlace };

    void commitUnnamed();

    std::string finalPath;   // as given, for messages
    std::string targetPath;  // what a symbolic link given as the name points to, all links followed
    std::string temporaryPath;
    Kind kind = Kind::NamedTemporary;
    int fileDescriptor = -1;
    bool prepared = false;  // closed and named, waiting for the final rename
    int slot = -1;          // entry in the list that the interrupt handler cleans up
};

#endif
