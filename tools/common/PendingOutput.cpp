// A regular output is opened with O_TMPFILE in the target's folder: the file has no name until
// commit links it in (under a temporary name ".<name>.partial-...", then renamed over the
// target, because a link cannot replace an existing name), so a process killed in any way
// leaves nothing. Where the file system has no unnamed files the temporary is named from the
// start. An interrupt (Ctrl-C, SIGTERM, SIGHUP) removes every temporary name still in use
// before the process ends with the signal; a signal that the tool's parent set to be ignored
// (nohup) stays ignored.
#include "PendingOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolFailure.h"

namespace {

// The handler may only read plain character arrays, so the temporary names in use are kept in
// fixed slots.
constexpr int kSlots = 4;
constexpr size_t kSlotLength = 4096;
char pendingNames[kSlots][kSlotLength];
volatile sig_atomic_t slotInUse[kSlots];

// As the kernel's own limit on the links met while resolving one path.
constexpr int kMostSymbolicLinks = 40;

void removePendingAndReraise(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (slotInUse[i] != 0) {
            unlink(pendingNames[i]);
        }
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void installInterruptCleanup() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = removePendingAndReraise;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

int claimSlot(const std::string& name) {
    if (name.size() >= kSlotLength) {
        return -1;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (slotInUse[i] == 0) {
            std::memcpy(pendingNames[i], name.c_str(), name.size() + 1);
            slotInUse[i] = 1;
            return i;
        }
    }
    return -1;
}

void releaseSlot(int slot) {
    if (slot >= 0) {
        slotInUse[slot] = 0;
    }
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// "a/b/name" -> "a/b/", "name" -> "".
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name finally stands for: every symbolic link on the way is followed, the last
// one perhaps to a name that does not exist yet.
std::string followLinks(const std::string& path, const std::string& shownName) {
    std::string current = path;
    for (int hop = 0; hop < kMostSymbolicLinks; ++hop) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        std::vector<char> target(PATH_MAX);
        const ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            return current;  // opening it reports what is wrong
        }
        const std::string linked(target.data(), static_cast<size_t>(length));
        current = linked[0] == '/' ? linked : folderOf(current) + linked;
    }
    throw ToolFailure(kExitCannotWrite,
                      "cannot write \"" + shownName + "\": " + systemErrorText(ELOOP));
}

// An unnamed file in folder; -1 with errno when the folder or its file system takes none.
// Open for reading too, as the named temporary is: a video file is read back once written,
// for the box added to its finished index.
int openUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    return open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Gives the unnamed file open on descriptor the name `name`. The /proc road needs no
// privilege; AT_EMPTY_PATH, for systems without /proc, needs CAP_DAC_READ_SEARCH.
bool linkUnnamed(int descriptor, const std::string& name) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

}  // namespace

PendingOutput::PendingOutput(std::string finalPathIn) : finalPath(std::move(finalPathIn)) {
    if (nameOf(finalPath).empty()) {
        throw ToolFailure(kExitCannotWrite,
                          "output \"" + finalPath + "\" names a folder, not a file");
    }
    targetPath = followLinks(finalPath, finalPath);
    struct stat existing {};
    const bool exists = stat(targetPath.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        throw ToolFailure(kExitCannotWrite, "output \"" + finalPath + "\" is a folder");
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device, a FIFO, a socket: not a file of ours to replace, only to write into.
        kind = Kind::InPlace;
        fileDescriptor = open(targetPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fileDescriptor < 0) {
            const int error = errno;
            throw ToolFailure(kExitCannotWrite,
                              "cannot write \"" + finalPath + "\": " + systemErrorText(error));
        }
        return;
    }
    installInterruptCleanup();
    const std::string folder = folderOf(targetPath);
    fileDescriptor = openUnnamed(folder);
    if (fileDescriptor >= 0) {
        kind = Kind::UnnamedTemporary;
        return;
    }
    kind = Kind::NamedTemporary;
    const std::string patternText = folder + "." + nameOf(targetPath) + ".partial-XXXXXX";
    std::vector<char> pattern(patternText.begin(), patternText.end());
    pattern.push_back('\0');
    fileDescriptor = mkstemp(pattern.data());
    if (fileDescriptor < 0) {
        const int error = errno;
        if (exists) {
            throw ToolFailure(kExitCannotWrite, "cannot replace \"" + finalPath +
                                                    "\": its folder takes no new file (" +
                                                    systemErrorText(error) +
                                                    "); the file was left as it was");
        }
        throw ToolFailure(kExitCannotWrite,
                          "cannot create output \"" + finalPath + "\": " + systemErrorText(error));
    }
    temporaryPath = pattern.data();
    // mkstemp makes the file private; a finished output gets the permissions of any new file.
    fchmod(fileDescriptor, 0666 & ~currentUmask());
    slot = claimSlot(temporaryPath);
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::commitUnnamed() {
    const std::string stem = folderOf(targetPath) + "." + nameOf(targetPath) + ".partial-" +
                             std::to_string(getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
        temporaryPath = stem + std::to_string(attempt);
        slot = claimSlot(temporaryPath);
        if (linkUnnamed(fileDescriptor, temporaryPath)) {
            return;
        }
        const int error = errno;
        releaseSlot(slot);
        slot = -1;
        temporaryPath.clear();
        if (error != EEXIST || attempt >= 100) {
            discard();
            throw ToolFailure(kExitCannotWrite,
                              "cannot create \"" + finalPath + "\": " + systemErrorText(error));
        }
    }
}

void PendingOutput::prepare() {
    if (prepared) {
        return;
    }
    if (fileDescriptor < 0) {
        throw ToolFailure(kExitCannotWrite, "output \"" + finalPath + "\" was already closed");
    }
    if (kind == Kind::UnnamedTemporary) {
        commitUnnamed();
    }
    const int closeResult = close(fileDescriptor);
    fileDescriptor = -1;
    if (closeResult != 0) {
        const int error = errno;
        discard();
        throw ToolFailure(kExitCannotWrite,
                          "cannot write \"" + finalPath + "\": " + systemErrorText(error));
    }
    prepared = true;
}

void PendingOutput::commit() {
    prepare();
    prepared = false;
    if (kind == Kind::InPlace) {
        return;
    }
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) {
        const int error = errno;
        discard();
        throw ToolFailure(kExitCannotWrite,
                          "cannot create \"" + finalPath + "\": " + systemErrorText(error));
    }
    temporaryPath.clear();
    releaseSlot(slot);
    slot = -1;
}

void PendingOutput::discard() {
    prepared = false;
    if (fileDescriptor >= 0) {
        close(fileDescriptor);
        fileDescriptor = -1;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    releaseSlot(slot);
    slot = -1;
}
