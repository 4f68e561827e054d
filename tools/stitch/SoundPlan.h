// What happens to each sound stream of a camera video on its way into the output container:
// copied packet for packet when the container takes the codec, transcoded to the container's
// usual codec (AAC for MP4, MOV and most others, Opus for WebM and Matroska) when it does not,
// left out only with --no-audio or when nothing can carry it, and every such turn said.
#ifndef VANTORIX_STITCH_SOUNDPLAN_H
#define VANTORIX_STITCH_SOUNDPLAN_H

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>
#include <vector>

struct SoundTrack {
    const AVStream* input = nullptr;
    bool transcoded = false;
    AVCodecID target = AV_CODEC_ID_NONE;  // the codec it is transcoded to
};

struct SoundPlan {
    std::vector<SoundTrack> tracks;
    std::vector<std::string> notes;     // what goes as it should be expected to
    std::vector<std::string> warnings;  // sound changed or lost against the user's wish
    size_t copied() const;
    size_t transcoded() const;
};

// The plan for the streams of `input` but its video stream `videoIndex`, into `format`.
// Whether the container takes a codec is asked of the muxer itself: its codec table
// (avformat_query_codec) where it says yes or no, a trial header where it does not know.
SoundPlan planSound(const AVFormatContext& input, int videoIndex, const AVOutputFormat& format,
                    bool audio);

// "#1 (audio, aac)", for messages.
std::string describeStream(const AVStream& stream);

#endif
