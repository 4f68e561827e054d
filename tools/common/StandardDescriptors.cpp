// Descriptors are checked in order 0, 1, 2, so open() hands out exactly the number that is
// missing: every lower one is open by then.
#include "StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {
bool outputWasClosed = false;
}

void reopenClosedStandardDescriptors() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        if (descriptor == STDOUT_FILENO) {
            outputWasClosed = true;
        }
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

bool standardOutputWasClosed() { return outputWasClosed; }
