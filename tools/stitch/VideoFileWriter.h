// A video file out: the panoramas encoded (H.264 or HEVC, yuv420p) and muxed with the input's
// sound streams, copied or transcoded as the sound plan says, into any container the FFmpeg
// libraries write, on a descriptor the caller opened (a pending output). A 360 panorama gets its
// metadata: spherical and stereo side data on the video stream, which the MP4 muxer writes as sv3d
// and st3d boxes, and the XMP box in the video track of an MP4 or MOV file, added once the file is
// finished. Sound waits in the writer until the pictures written reach its time, so that a
// file finished early (a second interrupt) ends its sound with its last picture.
#ifndef VANTORIX_STITCH_VIDEOFILEWRITER_H
#define VANTORIX_STITCH_VIDEOFILEWRITER_H

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Image.h"
#include "SoundPlan.h"
#include "SoundTranscoder.h"

struct SwsContext;

enum class VideoCodec { H264, Hevc };

struct VideoEncoding {
    VideoCodec codec = VideoCodec::H264;
    std::optional<int> crf;          // constant quality; the encoder's default when neither
    std::optional<int64_t> bitrate;  // bits per second, instead of crf
    std::string preset;              // the encoder's speed preset, "" for its default
};

struct VideoOutputSettings {
    int width = 0;
    int height = 0;
    AVRational frameRate{25, 1};
    AVRational timeBase{1, 25};  // of the frames' timestamps
    VideoEncoding encoding;
    bool spherical = true;  // an equirectangular 360 panorama (not two of them)
};

// What a container does with the 360 metadata, for the tool's notes: "mp4" writes all of it.
struct SphericalSupport {
    bool sideDataBoxes;  // sv3d and st3d
    bool xmpBox;         // the XMP uuid box
};
SphericalSupport sphericalSupportOf(const AVOutputFormat& format);

// The container for an output name by its extension; null when the libraries know none.
const AVOutputFormat* videoFormatForName(const std::string& path);

// Refuses, before the output is opened (opening a FIFO waits for a reader that may never
// come), a container that must go back into its file when the target is a FIFO or a socket.
// Throws a ToolFailure (kExitCannotWrite).
void refuseUnseekableTarget(const std::string& path, const AVOutputFormat& format);

// Refuses a container that cannot hold the video codec (WebM: VP8, VP9 and AV1 only), before
// any work. Throws a ToolFailure (kExitUsage).
void refuseVideoCodec(const AVOutputFormat& format, VideoCodec codec);

class VideoFileWriter {
public:
    // Sets up the container, the encoder and one output stream per sound track, and writes
    // the header. Throws a ToolFailure: kExitUsage when the encoder refuses the settings,
    // kExitCannotWrite when the output refuses the header.
    VideoFileWriter(const std::string& path, int descriptor, const VideoOutputSettings& settings,
                    const std::vector<SoundTrack>& sound);
    ~VideoFileWriter();
    VideoFileWriter(const VideoFileWriter&) = delete;
    VideoFileWriter& operator=(const VideoFileWriter&) = delete;

    // A frame of the encoder's size and pixel format, to be filled by convert().
    AVFrame* makeFrame() const;
    // Converts a panorama into `frame`, straight from its rows; gives the frame new buffers
    // first when the encoder still holds the old ones.
    void convert(const Image& panorama, AVFrame& frame);
    // Encodes a frame (timestamp in frame.pts, in the settings' time base) and writes what
    // the encoder gives out. Throws a ToolFailure (kExitCannotWrite) when writing fails.
    void encode(AVFrame& frame);
    // A packet of a sound track: copied unchanged but for its timestamps, which lose `offset`
    // (in the input stream's time base), or transcoded. Packets of other streams are ignored.
    // Any one thread.
    void copy(AVPacket& packet, const AVStream& inputStream, int64_t offset);
    // Drains the encoder, writes the trailer and adds the XMP box. Throws a ToolFailure
    // (kExitCannotWrite) when the file cannot be finished.
    void finish();

    // From then on, once *flag reaches 2 (a second interrupt), frames are no longer encoded
    // and finish() writes the file without draining the encoder.
    void hurryOn(const volatile std::sig_atomic_t* flag) { hurry = flag; }

    uint64_t framesEncoded() const { return framesIn; }
    // Video packets in the file, which is what it shows.
    uint64_t framesWritten() const { return videoPackets; }
    const AVOutputFormat& container() const { return *output->oformat; }

private:
    void send(AVFrame* frame);
    bool hurried() const;
    void writePacket(AVPacket& packet);
    void writeSound(AVPacket& packet, const AVStream& target);
    void releaseSound(bool all);
    void writeTranscoded(AVPacket& encoded, const SoundTranscoder& transcoder, AVStream& target);
    [[noreturn]] void failWriting(int result);
    void release();

    std::string path;
    int descriptor;
    VideoOutputSettings settings;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* videoStream = nullptr;
    AVPacket* encoded = nullptr;
    SwsContext* converter = nullptr;
    std::map<int, AVStream*> copies;  // input stream index -> its output stream
    std::map<int, std::unique_ptr<SoundTranscoder>> transcoders;  // by input stream index
    std::mutex muxing;         // the encoder's thread and the demuxing thread both write
    int writeError = 0;        // errno of the first refused write
    int64_t bytesWritten = 0;  // that reached the descriptor
    uint64_t framesIn = 0;
    uint64_t videoPackets = 0;
    // Sound packets not yet given to the muxer, in the order they came, with their start
    // (microseconds); the end of the pictures written so far, in the same unit.
    struct HeldSound {
        int64_t start;
        AVPacket* packet;
    };
    std::deque<HeldSound> heldSound;
    int64_t videoEnd = INT64_MIN;
    const volatile std::sig_atomic_t* hurry = nullptr;
    bool finished = false;
};

#endif
