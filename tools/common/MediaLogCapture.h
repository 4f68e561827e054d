// The FFmpeg libraries often say why they failed only in their log ("Picture size 100000x50000
// is invalid") and return a code whose text misleads ("Device or resource busy"). While a
// capture lives, the libraries' error messages are kept instead of printed, so that the
// tool's one error message can carry the libraries' own reason.
#ifndef VANTORIX_TOOLS_MEDIALOGCAPTURE_H
#define VANTORIX_TOOLS_MEDIALOGCAPTURE_H

#include <string>

class MediaLogCapture {
public:
    MediaLogCapture();
    // Puts the libraries' default log back.
    ~MediaLogCapture();
    MediaLogCapture(const MediaLogCapture&) = delete;
    MediaLogCapture& operator=(const MediaLogCapture&) = delete;

    // The first error message caught, without its "[context @ address]" prefix; "" for none.
    std::string firstError() const;
};

// mediaErrorText(code), or the libraries' own reason when they logged one.
std::string describeMediaFailure(const MediaLogCapture& capture, int code);

#endif
