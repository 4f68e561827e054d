// The library calls back on the thread that logs; each message becomes one line of GStreamer's
// debug log, with no object, since the library does not say which handle spoke.
#include "LibraryLog.h"

#include <gst/gst.h>

#include "Vantorix.h"

GST_DEBUG_CATEGORY_STATIC(vantorix_library_debug);

namespace vantorix::gst {

namespace {

constexpr size_t kKeptFailureBytes = 480;

thread_local std::string failuresOnThisThread;

void keepFailure(const char* message) {
    std::string& kept = failuresOnThisThread;
    if (kept.size() >= kKeptFailureBytes) {
        return;
    }
    if (!kept.empty()) {
        kept += "; ";
    }
    kept.append(message, std::min(std::char_traits<char>::length(message),
                                  kKeptFailureBytes - std::min(kept.size(), kKeptFailureBytes)));
    if (kept.size() >= kKeptFailureBytes) {
        kept += "...";
    }
}

void logToGstreamer(int level, const char* message, void*) {
    const bool failure = level == 0;
    if (failure) {
        keepFailure(message);
    }
    GST_CAT_LEVEL_LOG(vantorix_library_debug, failure ? GST_LEVEL_WARNING : GST_LEVEL_DEBUG,
                      nullptr, "%s", message);
}

}  // namespace

void routeLibraryLog() {
    GST_DEBUG_CATEGORY_INIT(vantorix_library_debug, "vantorix", 0,
                            "The Vantorix library's own log (warnings: failures; debug: progress)");
    Vantorix::setLogCallback(logToGstreamer, nullptr);
}

std::string takeLibraryFailures() {
    std::string failures;
    failures.swap(failuresOnThisThread);
    return failures;
}

}  // namespace vantorix::gst
