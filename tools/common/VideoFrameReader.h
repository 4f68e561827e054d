// Camera frames from a video file: any container and codec the FFmpeg libraries demux and
// decode. decode() hands out the frames of the clip in order, each with its presentation time
// in frame.pts; convert() turns one into 8-bit BGR rows of the library's stride, written
// straight into the Image. The two are separate calls so that a pipeline can decode on one
// thread and convert on another; a simple caller uses read(). The packets of the streams that
// are not decoded (sound, data) go to a handler as they come, for a caller that copies them.
#ifndef VANTORIX_TOOLS_VIDEOFRAMEREADER_H
#define VANTORIX_TOOLS_VIDEOFRAMEREADER_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Image.h"

struct SwsContext;

// The part of a file to read, in seconds from its beginning and in frames.
struct VideoClip {
    double start = 0.0;
    std::optional<double> duration;
    std::optional<uint64_t> frames;
};

// Damage met in a clip that is concealed rather than fatal.
struct VideoDamage {
    uint64_t concealed = 0;  // frames the decoder handed out with parts of them made up
    uint64_t lost = 0;       // packets or frames it could not decode at all, left out
    uint64_t total() const { return concealed + lost; }
};

class VideoFrameReader {
public:
    using PacketHandler = std::function<void(AVPacket& packet, const AVStream& stream)>;

    // Opens the file and its best video stream, with threaded decoding, and seeks to the
    // clip's start. Throws a ToolFailure (kExitBadInput) when the file cannot be opened, is
    // not a media file, holds no video stream or has no decoder for it. With concealDamage,
    // damaged data inside the clip is decoded as ffmpeg does (the decoder conceals what it
    // can, what it cannot decode at all is left out) and counted instead of ending the clip;
    // a file cut short or unreadable still ends it.
    explicit VideoFrameReader(const std::string& path, const VideoClip& clip = VideoClip(),
                              bool concealDamage = false);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    int width() const;
    int height() const;
    const AVStream& videoStream() const { return *stream; }
    const AVFormatContext& container() const { return *format; }
    // The stream's frame rate, from the container or guessed from the timestamps.
    AVRational frameRate() const;
    // The turn the stream's display matrix asks players to give its pictures, in degrees
    // counterclockwise (as av_display_rotation_get gives it); none when it asks for none.
    std::optional<double> displayRotation() const;
    // Frames in the clip as far as the container announces them (frame count or duration).
    std::optional<uint64_t> announcedFrames() const;

    // The clip in another stream's time base: its first timestamp, and the first past its end
    // (none when the clip runs to the end of the file).
    int64_t clipStart(AVRational timeBase) const;
    std::optional<int64_t> clipEnd(AVRational timeBase) const;
    // How far the user asked to skip (--start), in that time base: subtracted from every
    // timestamp of the output so that it begins where the input does.
    int64_t startOffset(AVRational timeBase) const;

    // Receives every packet of the other streams, in file order, on the thread that decodes.
    void onOtherPackets(PacketHandler handler) { otherPackets = std::move(handler); }

    // The next frame of the clip into `frame` (any earlier content is released), its
    // presentation time in frame.pts in the video stream's time base: true; false at the end
    // of the clip. Throws a ToolFailure (kExitBadInput) that names the frame when the file
    // cannot be read or decoded there, or ends before the frames its container announces.
    bool decode(AVFrame& frame);
    // Writes a decoded frame into `image` (makeImage(width(), height())) as BGR.
    void convert(const AVFrame& frame, Image& image);
    // decode() and convert() in one.
    bool read(Image& image, int64_t& timestamp);

    // From any thread: decode() reads no further packets, hands out what the decoder holds and
    // then ends the clip.
    void stopReading() { stopRequested = true; }
    uint64_t framesDecoded() const { return framesOut; }
    // What was concealed so far; read once decoding has ended.
    const VideoDamage& damage() const { return damageSeen; }

private:
    void release();
    bool receiveFrame(AVFrame& frame, bool& ended);
    bool sendNextPacket();
    // Ends the decoder's input at a packet that cannot be read whole.
    bool endAtUnreadable(const std::string& problem);
    [[noreturn]] void failAtFrame(const std::string& problem) const;

    std::string path;
    VideoClip clip;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* converter = nullptr;
    PacketHandler otherPackets;
    std::atomic<bool> stopRequested{false};
    bool draining = false;  // the decoder has been sent its end
    // Where the file could not be read whole: the frames the decoder holds from the packets
    // before come out first, then this fails the frame after them.
    std::string unreadable;
    bool concealDamage = false;
    VideoDamage damageSeen;
    uint64_t framesOut = 0;
    int64_t nextTimestamp = AV_NOPTS_VALUE;  // for frames that come without one
};

#endif
