// av_err2str is a C compound literal; av_strerror is the call C++ can make.
#include "MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

std::string mediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) != 0) {
        return "error " + std::to_string(code);
    }
    return text;
}
