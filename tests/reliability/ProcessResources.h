// What a long-running host would watch for leaks: the process's resident memory and open file
// descriptors from /proc, and the resources that X clients hold in the server, from the X
// resource extension through xrestop when it is installed and from the window tree otherwise.
#ifndef VANTORIX_TESTS_RELIABILITY_PROCESSRESOURCES_H
#define VANTORIX_TESTS_RELIABILITY_PROCESSRESOURCES_H

#include <string>

namespace reliability {

// VmRSS of this process in kilobytes; -1 when /proc cannot tell.
long residentKilobytes();

// What this process holds, in kilobytes, as a leak shows in it: VmRSS; under AddressSanitizer,
// whose quarantine of freed blocks and shadow memory make the resident set grow by themselves,
// the bytes that its allocator has handed out and not had back (every malloc of the library and
// of the driver goes through it).
long heldKilobytes();

// Entries of /proc/self/fd, without the one that reading the directory opens; -1 on failure.
int openDescriptors();

// Resources that every client of the display except xrestop itself holds in the server.
struct XResources {
    bool known = false;  // false when xrestop is missing or failed
    long windows = 0;
    long pixmaps = 0;
    long graphicsContexts = 0;
    long others = 0;  // fonts, pictures, cursors, colormaps and resources xrestop cannot name
    long pixmapBytes = 0;
    long otherBytes = 0;
};
XResources xResources();

// Children of the root window of the default display: every window that an X client has made
// and not destroyed, whether mapped or not. -1 when the display cannot be opened.
int rootChildWindows();

// The same, counting only the windows that this process made; -1 when the display cannot be
// opened.
int ownRootChildWindows();

std::string describe(const XResources& resources);

}  // namespace reliability

#endif
