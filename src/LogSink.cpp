// Where the library's log goes: standard output, or the callback a host set for the whole
// process. The callback and its user pointer are read together under a lock and called outside
// it, so a callback may log or set another one without waiting on itself.
#include "Log.h"

#include <cstdarg>
#include <mutex>
#include <vector>

namespace vantorix {

namespace {

struct LogSink {
    std::mutex lock;
    LogCallback callback = nullptr;
    void* user = nullptr;
};

LogSink& sink() {
    static LogSink theSink;
    return theSink;
}

bool currentCallback(LogCallback& callback, void*& user) {
    LogSink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    callback = s.callback;
    user = s.user;
    return callback != nullptr;
}

}  // namespace

void setLogCallback(LogCallback callback, void* user) {
    LogSink& s = sink();
    std::lock_guard<std::mutex> guard(s.lock);
    s.callback = callback;
    s.user = callback != nullptr ? user : nullptr;
}

bool forwardLog(int level, const char* format, ...) {
    LogCallback callback = nullptr;
    void* user = nullptr;
    if (!currentCallback(callback, user)) {
        return false;
    }
    // Every message of the table fits the buffer on the stack; a longer one (a long platform
    // name, say) is formatted again at its length.
    char shortText[256];
    va_list values;
    va_start(values, format);
    va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(shortText, sizeof shortText, format, values);
    va_end(values);
    if (length < 0) {
        va_end(again);
        callback(level, format, user);
        return true;
    }
    if (static_cast<size_t>(length) < sizeof shortText) {
        va_end(again);
        callback(level, shortText, user);
        return true;
    }
    std::vector<char> longText(static_cast<size_t>(length) + 1);
    std::vsnprintf(longText.data(), longText.size(), format, again);
    va_end(again);
    callback(level, longText.data(), user);
    return true;
}

void writeLine(int level, const char* text) {
    LogCallback callback = nullptr;
    void* user = nullptr;
    if (currentCallback(callback, user)) {
        callback(level, text, user);
        return;
    }
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace vantorix
