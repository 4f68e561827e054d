// A sound stream the output container cannot hold, turned into one it can: the input's
// packets decoded, resampled to what the encoder takes (Opus: 48 kHz), regrouped into the
// encoder's frame size and encoded, with timestamps counted in samples from the first packet.
// Part of the video file writer, which sends it the stream's packets and muxes what comes out.
#ifndef VANTORIX_STITCH_SOUNDTRANSCODER_H
#define VANTORIX_STITCH_SOUNDTRANSCODER_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <string>

struct AVAudioFifo;
struct SwrContext;

class SoundTranscoder {
public:
    using PacketWriter = std::function<void(AVPacket& packet)>;

    // Opens the decoder of `input` and an encoder of `target` for `format`. Throws a
    // ToolFailure (kExitUsage) when either cannot be opened.
    SoundTranscoder(const AVStream& input, AVCodecID target, const AVOutputFormat& format);
    ~SoundTranscoder();
    SoundTranscoder(const SoundTranscoder&) = delete;
    SoundTranscoder& operator=(const SoundTranscoder&) = delete;

    // The encoder's parameters and time base, for the output stream.
    void describeInto(AVStream& output) const;
    // Decodes a packet (timestamps in the input stream's time base, less `offset`) and hands
    // every packet the encoder gives out to `write`, in the encoder's time base (1 / rate).
    // A packet the decoder refuses is skipped, as FFmpeg's own tools do.
    void transcode(const AVPacket& packet, int64_t offset, const PacketWriter& write);
    // The samples still held, then the encoder's end.
    void finish(const PacketWriter& write);

    AVRational timeBase() const { return encoder->time_base; }

private:
    void takeDecodedFrames(const PacketWriter& write);
    void encodeFrom(bool flushing, const PacketWriter& write);
    void send(AVFrame* frame, const PacketWriter& write);
    void release();

    std::string name;  // the input stream, for messages
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* samples = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* encoderFrame = nullptr;
    AVPacket* packet = nullptr;
    AVRational inputTimeBase{1, 1};
    int64_t offset = 0;
    int64_t nextPts = AV_NOPTS_VALUE;  // of the next sample given to the encoder
    bool finished = false;
};

#endif
