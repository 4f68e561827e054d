// stat() follows links all the way, which is what the pending output does before it replaces
// a file, so two names that stat to one device and inode are one file for the outputs too.
#include "SameFileCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "ToolFailure.h"

namespace {

// A file by its device and inode; a name that does not exist yet by its folder's and the
// name in it, so that two outputs of one new name are caught too.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    std::string newName;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && newName == other.newName;
    }
};

std::optional<FileIdentity> identityOfNewName(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        return std::nullopt;  // a link to nowhere: the pending output reports it
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || stat(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, name};
}

std::optional<FileIdentity> identityOf(const std::string& path, bool isInput) {
    struct stat status {};
    if (path.empty()) {
        return std::nullopt;
    }
    if (path == "-") {
        if (!isInput || fstat(STDIN_FILENO, &status) != 0) {
            return std::nullopt;
        }
    } else if (stat(path.c_str(), &status) != 0) {
        return isInput ? std::nullopt : identityOfNewName(path);
    }
    // A terminal, a pipe or a device is no file's content to lose.
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, ""};
}

std::string describe(const NamedFile& file, const char* kind) {
    if (file.path == "-") {
        return std::string(kind) + " " + file.flag + " (standard input)";
    }
    return std::string(kind) + " " + file.flag + " \"" + file.path + "\"";
}

}  // namespace

std::vector<NamedFile> namedFiles(const std::string& flag, const std::vector<std::string>& paths) {
    std::vector<NamedFile> files;
    for (const std::string& path : paths) {
        files.push_back({flag, path});
    }
    return files;
}

void refuseOutputsOverInputs(const std::vector<NamedFile>& inputs,
                             const std::vector<NamedFile>& outputs) {
    std::vector<std::pair<const NamedFile*, FileIdentity>> seen;
    for (const NamedFile& input : inputs) {
        if (const std::optional<FileIdentity> identity = identityOf(input.path, true)) {
            seen.emplace_back(&input, *identity);
        }
    }
    const size_t inputCount = seen.size();
    for (const NamedFile& output : outputs) {
        const std::optional<FileIdentity> identity = identityOf(output.path, false);
        if (!identity) {
            continue;
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].second == *identity) {
                const bool overInput = i < inputCount;
                throw ToolFailure(
                    kExitUsage,
                    describe(output, "the output") + " is the same file as " +
                        describe(*seen[i].first, overInput ? "the input" : "the output") +
                        (overInput ? ": writing it would destroy the input"
                                   : ": one would replace the other"));
            }
        }
        seen.emplace_back(&output, *identity);
    }
}
