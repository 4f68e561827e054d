// The FFmpeg libraries report failures as negative codes; the tools turn them into the text
// that ends their messages ("Invalid data found when processing input").
#ifndef VANTORIX_TOOLS_MEDIAERROR_H
#define VANTORIX_TOOLS_MEDIAERROR_H

#include <string>

std::string mediaErrorText(int code);

#endif
