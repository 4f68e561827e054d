// Temporary files are named ".<name>.partial-XXXXXX" beside the final file, so that rename is
// atomic (same file system). An interrupt (Ctrl-C, SIGTERM, SIGHUP) removes every temporary
// file still open before the process ends with the signal.
#include "PendingOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolFailure.h"

namespace {

// The handler may only read plain character arrays, so the open temporary names are kept in
// fixed slots.
constexpr int kSlots = 4;
constexpr size_t kSlotLength = 4096;
char pendingNames[kSlots][kSlotLength];
volatile sig_atomic_t slotInUse[kSlots];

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

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

void releaseSlot(int slot) {
    if (slot >= 0) {
        slotInUse[slot] = 0;
    }
}

}  // namespace

PendingOutput::PendingOutput(std::string finalPathIn) : finalPath(std::move(finalPathIn)) {
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (name.empty()) {
        throw ToolFailure(kExitCannotWrite,
                          "output \"" + finalPath + "\" names a folder, not a file");
    }
    struct stat existing {};
    if (stat(finalPath.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        throw ToolFailure(kExitCannotWrite, "output \"" + finalPath + "\" is a folder");
    }
    installInterruptCleanup();
    std::vector<char> pattern;
    const std::string patternText = folder + "." + name + ".partial-XXXXXX";
    pattern.assign(patternText.begin(), patternText.end());
    pattern.push_back('\0');
    fileDescriptor = mkstemp(pattern.data());
    if (fileDescriptor < 0) {
        const int error = errno;
        throw ToolFailure(kExitCannotWrite,
                          "cannot create output \"" + finalPath + "\": " + systemErrorText(error));
    }
    temporaryPath = pattern.data();
    // mkstemp makes the file private; a finished output gets the permissions of any new file.
    fchmod(fileDescriptor, 0666 & ~currentUmask());
    slot = claimSlot(temporaryPath);
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::commit() {
    if (fileDescriptor < 0) {
        throw ToolFailure(kExitCannotWrite, "output \"" + finalPath + "\" was already closed");
    }
    const int closeResult = close(fileDescriptor);
    fileDescriptor = -1;
    if (closeResult != 0) {
        const int error = errno;
        discard();
        throw ToolFailure(kExitCannotWrite,
                          "cannot write \"" + finalPath + "\": " + systemErrorText(error));
    }
    if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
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
