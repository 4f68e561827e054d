// The guard that runs before any work: no output may be one of the inputs (or another
// output) under another name. Files are compared by device and inode, after following every
// symbolic link, so a link, a hard link or another spelling of the path is caught as well as
// the same name twice; an output that does not exist yet cannot be any input, but two outputs
// of one new name are caught by their folder.
#ifndef VANTORIX_TOOLS_SAMEFILECHECK_H
#define VANTORIX_TOOLS_SAMEFILECHECK_H

#include <string>
#include <vector>

// A file on the command line with the flag that named it ("-i", "--report"), for messages.
struct NamedFile {
    std::string flag;
    std::string path;  // "" when the flag was not given; "-" for a standard stream
};

// The files that one flag named, each time it was given.
std::vector<NamedFile> namedFiles(const std::string& flag, const std::vector<std::string>& paths);

// Throws a ToolFailure (kExitUsage) naming both files when an output is the same file as an
// input, or as another output. An input "-" is standard input as it is open now; an output
// "-" (standard output) is never the same as anything.
void refuseOutputsOverInputs(const std::vector<NamedFile>& inputs,
                             const std::vector<NamedFile>& outputs);

#endif
