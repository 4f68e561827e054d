// Readings for the soak: /proc for memory and descriptors, xrestop's batch output summed over
// the display's clients, and the root window's children through the core protocol.
#include "ProcessResources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace reliability {

namespace {

// "\tpixmap bytes  : 1234" or "\tother bytes   : ~2936": the number after the colon.
long valueAfterColon(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return 0;
    }
    std::size_t start = line.find_first_of("0123456789", colon);
    return start == std::string::npos ? 0 : std::strtol(line.c_str() + start, nullptr, 10);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (startsWith(line, "VmRSS:")) {
            return valueAfterColon(line);
        }
    }
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

long heldKilobytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return residentKilobytes();
#endif
}

int openDescriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) {
        return -1;
    }
    int entries = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++entries;
        }
    }
    closedir(directory);
    return entries - 1;
}

XResources xResources() {
    XResources total;
    std::FILE* report = popen("xrestop -b -m 1", "r");
    if (report == nullptr) {
        return total;
    }
    // One block per client: a header line "n - name ( PID: p ):" and tab-indented fields.
    std::string output;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, report)) > 0) {
        output.append(buffer, count);
    }
    const int status = pclose(report);
    if (status != 0 || output.empty()) {
        return total;
    }
    std::istringstream lines(output);
    std::string line;
    bool counting = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '\t') {
            counting = line.find(" - xrestop ") == std::string::npos;
            continue;
        }
        if (!counting) {
            continue;
        }
        const std::string field = line.substr(1);
        const long value = valueAfterColon(line);
        if (startsWith(field, "windows")) {
            total.windows += value;
        } else if (startsWith(field, "pixmaps")) {
            total.pixmaps += value;
        } else if (startsWith(field, "GCs")) {
            total.graphicsContexts += value;
        } else if (startsWith(field, "pixmap bytes")) {
            total.pixmapBytes += value;
        } else if (startsWith(field, "other bytes")) {
            total.otherBytes += value;
        } else if (startsWith(field, "fonts") || startsWith(field, "pictures") ||
                   startsWith(field, "glyphsets") || startsWith(field, "colormaps") ||
                   startsWith(field, "passive grabs") || startsWith(field, "cursors") ||
                   startsWith(field, "unknowns")) {
            total.others += value;
        }
    }
    total.known = true;
    return total;
}

int rootChildWindows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return -1;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    int windows = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &childCount)) {
        windows = static_cast<int>(childCount);
        XFree(children);
    }
    XCloseDisplay(display);
    return windows;
}

namespace {

// Other test programs share the display: a window listed by XQueryTree may be gone by the time
// its property is read. Xlib's default handler ends the process on that BadWindow; this one
// lets the read fail instead.
int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

}  // namespace

// GLFW writes _NET_WM_PID on every window it makes, so this process's windows can be told
// from those of other programs on the same display.
int ownRootChildWindows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return -1;
    }
    XSync(display, False);
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    int windows = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &childCount)) {
        windows = 0;
        for (unsigned int index = 0; index < childCount; ++index) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long remaining = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display, children[index], pidAtom, 0, 1, False, XA_CARDINAL,
                                   &type, &format, &items, &remaining, &value) == Success &&
                value != nullptr) {
                if (type == XA_CARDINAL && format == 32 && items == 1 &&
                    *reinterpret_cast<unsigned long*>(value) ==
                        static_cast<unsigned long>(getpid())) {
                    ++windows;
                }
                XFree(value);
            }
        }
        XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return windows;
}

std::string describe(const XResources& resources) {
    if (!resources.known) {
        return "x resources unknown (xrestop not available)";
    }
    std::ostringstream text;
    text << "x windows " << resources.windows << ", pixmaps " << resources.pixmaps << ", GCs "
         << resources.graphicsContexts << ", others " << resources.others << ", bytes "
         << resources.pixmapBytes + resources.otherBytes;
    return text.str();
}

}  // namespace reliability
