// The log callback is one for the process; decoding threads may log while a stream is
// probed, hence the lock. Messages less grave than errors pass as ever.
#include "MediaLogCapture.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>

#include "MediaError.h"

namespace {

std::mutex captured;
std::string firstCaptured;

void keepErrors(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    std::lock_guard<std::mutex> lock(captured);
    if (firstCaptured.empty()) {
        firstCaptured = text;
    }
}

}  // namespace

MediaLogCapture::MediaLogCapture() {
    std::lock_guard<std::mutex> lock(captured);
    firstCaptured.clear();
    av_log_set_callback(keepErrors);
}

MediaLogCapture::~MediaLogCapture() { av_log_set_callback(av_log_default_callback); }

std::string MediaLogCapture::firstError() const {
    std::lock_guard<std::mutex> lock(captured);
    return firstCaptured;
}

std::string describeMediaFailure(const MediaLogCapture& capture, int code) {
    const std::string reason = capture.firstError();
    return reason.empty() ? mediaErrorText(code) : reason;
}
