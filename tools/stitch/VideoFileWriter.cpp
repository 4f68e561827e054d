// The shape of libavformat's muxing: streams and their parameters first, the header, packets
// through the interleaving writer (which puts the copied sound and the encoded video in
// timestamp order), the encoder drained with an empty frame, the trailer. The file is written
// through callbacks on the caller's descriptor, so it can be a pending output that appears
// under its name only when complete. The MP4 muxer writes sv3d and st3d only when it may go
// beyond the standard (FF_COMPLIANCE_UNOFFICIAL); its moov then ends the file, which is where
// the XMP box is added afterwards.
#include "VideoFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "MediaError.h"
#include "PanoramaMetadata.h"
#include "ToolFailure.h"
#include "TrackBoxes.h"

namespace {

// 64 KiB gathered by libavformat before writeBytes is called, so small muxer writes do not each
// cost a system call.
constexpr int kIoBufferBytes = 1 << 16;
// The XMP box of 360 video: a uuid box with this identifier, then the XMP document.
constexpr unsigned char kSphericalXmpUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                                 0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

// Handed to the I/O callbacks as their opaque pointer. The two pointers lead to members of the
// VideoFileWriter, so the writer must stay at its address for as long as the I/O context lives.
struct IoTarget {
    int descriptor;
    int* writeError;
    int64_t* bytesWritten;
};

// Returns the full count or a negative AVERROR, as libavformat expects. A short write is
// continued: of 65536 bytes, 40000 may go out in one call and 25536 in the next. Bytes written
// before a failure still count in bytesWritten.
int writeBytes(void* opaque, uint8_t* bytes, int count) {
    const IoTarget& target = *static_cast<IoTarget*>(opaque);
    int done = 0;
    while (done < count) {
        const ssize_t put =
            ::write(target.descriptor, bytes + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            const int error = put < 0 ? errno : EIO;
            // Only the first error is kept. Later writes may fail for follow-on reasons, and
            // failWriting should name the one that started it.
            if (*target.writeError == 0) {
                *target.writeError = error;
            }
            return AVERROR(error);
        }
        done += static_cast<int>(put);
        *target.bytesWritten += put;
    }
    return count;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    const IoTarget& target = *static_cast<IoTarget*>(opaque);
    // AVSEEK_SIZE asks for the file's length and must not move the position, so it is answered by
    // fstat.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat file {};
        return fstat(target.descriptor, &file) == 0 ? static_cast<int64_t>(file.st_size)
                                                    : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked off to leave
    // the plain SEEK_ value.
    const off_t position =
        lseek(target.descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

const char* encoderName(VideoCodec codec) {
    return codec == VideoCodec::Hevc ? "libx265" : "libx264";
}

// Exact muxer names only. FFmpeg's related muxers, such as ipod, do not match and so get neither
// the hvc1 tag nor the XMP box.
bool isIsoFamily(const AVOutputFormat& format) {
    const std::string name = format.name;
    return name == "mp4" || name == "mov";
}

void addSphericalSideData(AVStream& stream) {
    size_t size = 0;
    AVSphericalMapping* mapping = av_spherical_alloc(&size);
    if (mapping == nullptr) {
        throw std::bad_alloc();
    }
    mapping->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    // On success the stream owns the memory; on failure it still belongs to this function, hence
    // the av_free. The same holds for the stereo data below. If only the second one fails, the
    // first is freed along with the stream.
    if (av_stream_add_side_data(&stream, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(mapping),
                                size) < 0) {
        av_free(mapping);
        throw std::bad_alloc();
    }
    AVStereo3D* stereo = av_stereo3d_alloc();
    if (stereo == nullptr) {
        throw std::bad_alloc();
    }
    stereo->type = AV_STEREO3D_2D;
    if (av_stream_add_side_data(&stream, AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo),
                                sizeof *stereo) < 0) {
        av_free(stereo);
        throw std::bad_alloc();
    }
}

[[noreturn]] void failOnStream(const std::string& path, const AVOutputFormat& format) {
    throw ToolFailure(kExitCannotWrite,
                      "cannot write \"" + path +
                          "\": " + (std::string(format.name) == "mp4" ? "an MP4" : "a MOV") +
                          " file is finished by going back into it, which a "
                          "pipe or FIFO cannot do (a .mkv file can be streamed)");
}

}  // namespace

// Looks at the path, so it can refuse before anything is opened. A path that does not exist yet
// passes; the constructor tests the descriptor itself with lseek.
void refuseUnseekableTarget(const std::string& path, const AVOutputFormat& format) {
    struct stat target {};
    if (isIsoFamily(format) && stat(path.c_str(), &target) == 0 &&
        (S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode))) {
        failOnStream(path, format);
    }
}

// Asks at the unofficial compliance level, the same one the constructor gives the muxer, so that
// both apply the same rules.
void refuseVideoCodec(const AVOutputFormat& format, VideoCodec codec) {
    const AVCodecID id = codec == VideoCodec::Hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    if (avformat_query_codec(&format, id, FF_COMPLIANCE_UNOFFICIAL) != 0) {
        return;  // it does, or cannot tell: the header decides
    }
    const std::string name = format.name;
    const std::string codecName = avcodec_get_name(id);
    throw ToolFailure(kExitUsage,
                      "a " + name + " file cannot hold " + codecName + " video" +
                          (name == "webm" ? ": WebM takes only VP8, VP9 and AV1, which this tool "
                                            "does not encode; write .mkv (the Matroska that WebM "
                                            "is a subset of) or .mp4 instead"
                                          : " (--codec h264 or hevc, or another container)"));
}

// The first field is true for mp4 alone, the second for mp4 and mov.
SphericalSupport sphericalSupportOf(const AVOutputFormat& format) {
    const std::string name = format.name;
    return {name == "mp4", isIsoFamily(format)};
}

// Chooses by the file name's extension. Null also for formats that do their own output
// (AVFMT_NOFILE) and for those without a default video codec, such as .wav.
const AVOutputFormat* videoFormatForName(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0 ||
        format->video_codec == AV_CODEC_ID_NONE) {
        return nullptr;
    }
    return format;
}

VideoFileWriter::VideoFileWriter(const std::string& pathIn, int descriptorIn,
                                 const VideoOutputSettings& settingsIn,
                                 const std::vector<SoundTrack>& sound)
    : path(pathIn), descriptor(descriptorIn), settings(settingsIn) {
    // The destructor does not run when a constructor throws, so the catch below hands whatever has
    // been built so far to release. The steps follow libavformat's order: I/O first, then the
    // opened encoder, then the streams, then the header.
    try {
        const AVOutputFormat* format = videoFormatForName(path);
        if (format == nullptr ||
            avformat_alloc_output_context2(&output, format, nullptr, path.c_str()) < 0) {
            throw ToolFailure(kExitUsage, "no video container is known for \"" + path + "\"");
        }
        // A pipe or FIFO takes a stream the muxer never goes back into: Matroska and the
        // like, which then leave out what they would have written back (duration, cues).
        // MP4 and MOV put the index of what was written after it and patch their start.
        const bool seekable = lseek(descriptor, 0, SEEK_CUR) >= 0;
        if (!seekable && isIsoFamily(*format)) {
            failOnStream(path, *format);
        }
        // Both blocks come from av_malloc because release frees them with av_freep, and
        // libavformat may itself replace the buffer with another one.
        auto* target = static_cast<IoTarget*>(av_malloc(sizeof(IoTarget)));
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        if (target != nullptr) {
            *target = IoTarget{descriptor, &writeError, &bytesWritten};
        }
        // Once the context exists it holds both blocks. A null seek callback tells the muxer that
        // the output cannot be gone back into.
        output->pb = target != nullptr && buffer != nullptr
                         ? avio_alloc_context(buffer, kIoBufferBytes, 1, target, nullptr,
                                              writeBytes, seekable ? seekTo : nullptr)
                         : nullptr;
        // Nothing has taken the two blocks in this case, so they are freed here; av_free accepts
        // null for the one that was not allocated.
        if (output->pb == nullptr) {
            av_free(target);
            av_free(buffer);
            throw std::bad_alloc();
        }
        // Tells libavformat that the I/O context belongs to the caller, which is why release frees
        // it separately.
        output->flags |= AVFMT_FLAG_CUSTOM_IO;
        output->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;

        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(settings.encoding.codec));
        if (codec == nullptr) {
            throw ToolFailure(kExitUsage, std::string("these FFmpeg libraries have no ") +
                                              encoderName(settings.encoding.codec) + " encoder");
        }
        encoder = avcodec_alloc_context3(codec);
        encoded = av_packet_alloc();
        videoStream = avformat_new_stream(output, nullptr);
        if (encoder == nullptr || encoded == nullptr || videoStream == nullptr) {
            throw std::bad_alloc();
        }
        encoder->width = settings.width;
        encoder->height = settings.height;
        // makeFrame and convert read the pixel format and size back from the encoder, so this is
        // the one place that decides what the frames look like.
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->time_base = settings.timeBase;
        encoder->framerate = settings.frameRate;
        encoder->sample_aspect_ratio = AVRational{1, 1};
        // Containers with this flag want the parameter sets once in the stream header, not in the
        // packets. It must be set before avcodec_open2, which then puts them in the encoder's
        // extradata.
        if ((output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary* options = nullptr;
        if (!settings.encoding.preset.empty()) {
            av_dict_set(&options, "preset", settings.encoding.preset.c_str(), 0);
        }
        // A bitrate wins over a crf when both are given. With neither, the encoder keeps its own
        // default rate control.
        if (settings.encoding.bitrate.has_value()) {
            encoder->bit_rate = *settings.encoding.bitrate;
        } else if (settings.encoding.crf.has_value()) {
            av_dict_set(&options, "crf", std::to_string(*settings.encoding.crf).c_str(), 0);
        }
        // x265 prints messages of its own; this leaves only its errors.
        if (settings.encoding.codec == VideoCodec::Hevc) {
            av_dict_set(&options, "x265-params", "log-level=error", 0);
        }
        // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on
        // success and failure alike, before the throw.
        const int opened = avcodec_open2(encoder, codec, &options);
        av_dict_free(&options);
        if (opened < 0) {
            throw ToolFailure(kExitUsage, std::string("the ") + codec->name +
                                              " encoder refused the settings (--preset, --crf, "
                                              "--bitrate): " +
                                              mediaErrorText(opened));
        }
        // Comes after the encoder is opened, because opening fills the extradata that the
        // container's header needs.
        avcodec_parameters_from_context(videoStream->codecpar, encoder);
        if (settings.encoding.codec == VideoCodec::Hevc && isIsoFamily(*output->oformat)) {
            // hvc1: parameter sets in the sample entry, the form Apple's players require.
            videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        }
        // A wish only: avformat_write_header may choose another time base. That is why send
        // rescales to the stream's base as it stands after the header. With an encoder base of
        // 1/30 and a stream base of 1/15360, pts 2 becomes 1024.
        videoStream->time_base = encoder->time_base;
        videoStream->avg_frame_rate = settings.frameRate;
        if (settings.spherical) {
            addSphericalSideData(*videoStream);
        }
        // Output streams are filed under the input stream's index, which is how copy finds them
        // again. An input stream not listed here has no entry, and copy ignores its packets.
        for (const SoundTrack& track : sound) {
            const AVStream* input = track.input;
            AVStream* copy = avformat_new_stream(output, nullptr);
            if (copy == nullptr) {
                throw std::bad_alloc();
            }
            // A transcoded track is described by its encoder, a copied one by the input's
            // parameters. Both must be complete before the header is written.
            if (track.transcoded) {
                auto transcoder =
                    std::make_unique<SoundTranscoder>(*input, track.target, *output->oformat);
                transcoder->describeInto(*copy);
                transcoders[input->index] = std::move(transcoder);
            } else {
                if (avcodec_parameters_copy(copy->codecpar, input->codecpar) < 0) {
                    throw std::bad_alloc();
                }
                // The input container's tag may mean something else in this one.
                copy->codecpar->codec_tag = 0;
                copy->time_base = input->time_base;
            }
            av_dict_copy(&copy->metadata, input->metadata, 0);
            copy->disposition = input->disposition;
            copies[input->index] = copy;
        }
        const int header = avformat_write_header(output, nullptr);
        if (header < 0) {
            failWriting(header);
        }
    } catch (...) {
        release();
        throw;
    }
}

VideoFileWriter::~VideoFileWriter() { release(); }

// Serves the destructor and a constructor that failed half way, so each step accepts what was not
// made yet. It writes no trailer: a writer destroyed without finish leaves an incomplete file.
void VideoFileWriter::release() {
    for (HeldSound& held : heldSound) {
        av_packet_free(&held.packet);
    }
    heldSound.clear();
    // The opaque block and the buffer are not freed with the I/O context, so they go first. All of
    // this precedes avformat_free_context, after which output->pb could no longer be reached.
    if (output != nullptr && output->pb != nullptr) {
        av_freep(&output->pb->opaque);
        av_freep(&output->pb->buffer);
        avio_context_free(&output->pb);
    }
    avformat_free_context(output);
    output = nullptr;
    avcodec_free_context(&encoder);
    av_packet_free(&encoded);
    sws_freeContext(converter);
    converter = nullptr;
}

// Always throws. The error saved by writeBytes is preferred to the library's result because it
// names the system's reason, such as a full disk.
void VideoFileWriter::failWriting(int result) {
    const std::string reason =
        writeError != 0 ? systemErrorText(writeError) : mediaErrorText(result);
    // What the file holds, not what the encoder was given: its buffer and the muxer's take
    // many frames before the first byte goes out.
    std::string account;
    if (writeError != 0 && bytesWritten == 0) {
        account = " (nothing was written to it)";
    } else if (writeError != 0) {
        char text[64];
        // Megabytes are decimal here: 2500000 bytes read as 2.5 MB.
        std::snprintf(text, sizeof text, " (after %.1f MB had been written to it)",
                      static_cast<double>(bytesWritten) / 1e6);
        account = text;
    }
    throw WriteFailure(kExitCannotWrite, "cannot write \"" + path + "\": " + reason + account);
}

// The caller owns the frame and frees it with av_frame_free. Format, width and height must be set
// before av_frame_get_buffer, which works out the planes from them.
AVFrame* VideoFileWriter::makeFrame() const {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        throw std::bad_alloc();
    }
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        throw std::bad_alloc();
    }
    return frame;
}

void VideoFileWriter::convert(const Image& panorama, AVFrame& frame) {
    // The sink reuses its frames as soon as encode returns, while the encoder may still hold
    // references to the picture for its lookahead. Writing into such a shared buffer would alter
    // pictures not yet encoded.
    if (av_frame_is_writable(&frame) == 0) {
        // The encoder still looks at the old pictures: new ones, rather than a copy of theirs.
        av_frame_unref(&frame);
        // The unref cleared these fields along with the buffer, so they are set again before new
        // memory is requested.
        frame.format = encoder->pix_fmt;
        frame.width = encoder->width;
        frame.height = encoder->height;
        if (av_frame_get_buffer(&frame, 0) < 0) {
            throw std::bad_alloc();
        }
    }
    // Returns the same context while sizes and formats stay the same, otherwise frees it and makes
    // a new one. The result must therefore replace the old pointer.
    converter = sws_getCachedContext(converter, panorama.width, panorama.height, AV_PIX_FMT_BGR24,
                                     frame.width, frame.height, encoder->pix_fmt, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (converter == nullptr) {
        throw std::bad_alloc();
    }
    // BGR24 is packed, so one plane and one stride in bytes describe the whole picture.
    const uint8_t* planes[4] = {panorama.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(panorama.stride), 0, 0, 0};
    sws_scale(converter, planes, strides, 0, panorama.height, frame.data, frame.linesize);
}

// Called with `muxing` held.
void VideoFileWriter::writePacket(AVPacket& packet) {
    // Takes over the packet's reference even on failure and leaves the packet blank, so send can
    // reuse the same one for the next receive.
    const int result = av_interleaved_write_frame(output, &packet);
    if (result < 0) {
        failWriting(result);
    }
}

// The muxer interleaves by decoding time whenever each packet arrives, so holding sound back
// until the pictures pass it leaves the file as it was. It holds at most the muxer's own
// interleaving span (ten seconds by default) of sound, then lets the oldest go as the muxer
// would: sound that runs far past the pictures is not kept in memory.
void VideoFileWriter::writeSound(AVPacket& packet, const AVStream& target) {
    // The start is kept in microseconds so that it compares with videoEnd whatever the stream's
    // time base: pts 48000 in 1/48000 becomes 1000000. INT64_MIN marks a packet without any
    // timestamp.
    const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const int64_t start =
        time == AV_NOPTS_VALUE ? INT64_MIN : av_rescale_q(time, target.time_base, AV_TIME_BASE_Q);
    // The caller keeps its own packet; the clone belongs to the queue until releaseSound or
    // release frees it.
    AVPacket* held = av_packet_clone(&packet);
    if (held == nullptr) {
        throw std::bad_alloc();
    }
    // Sound and pictures may arrive from different threads. This lock guards the muxer, the queue
    // and videoEnd together.
    std::lock_guard<std::mutex> lock(muxing);
    heldSound.push_back({start, held});
    releaseSound(false);
}

// With `all`, everything held goes to the muxer, but for the sound past the last picture
// when the file is finished early. Called with `muxing` held.
void VideoFileWriter::releaseSound(bool all) {
    // In microseconds, like the starts. A setting of 0 means no limit in libavformat, hence the
    // largest value.
    const int64_t span =
        output->max_interleave_delta > 0 ? output->max_interleave_delta : INT64_MAX;
    while (!heldSound.empty()) {
        HeldSound& first = heldSound.front();
        const int64_t last = heldSound.back().start;
        // Sound may go once it starts before the end of the pictures written so far. A packet
        // without a time has nothing to wait for and goes at once.
        const bool reached = first.start == INT64_MIN || first.start < videoEnd;
        // With a span of 10000000, a first packet at 2000000 and a last one at 12500000 are
        // 10500000 apart, so the first goes. At exactly 12000000 it would still wait.
        const bool tooLong = !reached && last != INT64_MIN && last - first.start > span;
        // Only the front is examined, so packets leave in the order they came; one that must wait
        // also holds back those behind it.
        if (!all && !reached && !tooLong) {
            return;
        }
        AVPacket* packet = first.packet;
        heldSound.pop_front();
        // False only when finishing in a hurry with sound that starts at or after the end of the
        // pictures. That packet is dropped rather than written.
        const bool kept = reached || !all || !hurried();
        const int result = kept ? av_interleaved_write_frame(output, packet) : 0;
        // Freed before the result is checked, so that a throw from failWriting leaves nothing
        // behind; the packet has already left the queue.
        av_packet_free(&packet);
        if (result < 0) {
            failWriting(result);
        }
    }
}

// A null frame starts the drain. Taking out all ready packets after each frame means the encoder
// has room when the next one is sent.
void VideoFileWriter::send(AVFrame* frame) {
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0) {
        // framesIn counts frames already accepted, so the one being sent is number framesIn + 1,
        // counted from 1.
        throw ToolFailure(kExitCannotWrite, "cannot encode frame " + std::to_string(framesIn + 1) +
                                                " of \"" + path + "\": " + mediaErrorText(result));
    }
    // The length of one frame in encoder ticks, for packets that come without a duration: at 30
    // frames per second and a time base of 1/90000 it is 3000.
    const int64_t frameDuration = av_rescale_q(1, av_inv_q(settings.frameRate), encoder->time_base);
    for (;;) {
        result = avcodec_receive_packet(encoder, encoded);
        // EAGAIN means the encoder wants another frame first, EOF that the drain is complete.
        // Neither is a failure.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result < 0) {
            throw ToolFailure(kExitCannotWrite,
                              "cannot encode \"" + path + "\": " + mediaErrorText(result));
        }
        if (encoded->duration <= 0) {
            encoded->duration = frameDuration;
        }
        av_packet_rescale_ts(encoded, encoder->time_base, videoStream->time_base);
        encoded->stream_index = videoStream->index;
        // Worked out before writePacket, which blanks the packet and its timestamps.
        const int64_t end =
            av_rescale_q(encoded->pts + encoded->duration, videoStream->time_base, AV_TIME_BASE_Q);
        // Taken per packet, after the encoder's work, so sound can be queued while a picture is
        // being encoded.
        std::lock_guard<std::mutex> lock(muxing);
        writePacket(*encoded);
        ++videoPackets;
        // Packets arrive in decoding order, so their times can step back. For pts 0, 3, 1, 2 with
        // duration 1 the ends are 1, 4, 2, 3, and videoEnd goes 1, 4, 4, 4.
        videoEnd = std::max(videoEnd, end);
        releaseSound(false);
    }
}

// True from a count of 2 upwards; a count of 1 changes nothing here. From then on encode ignores
// new frames, finish skips the drain, and releaseSound drops the sound past the last picture.
bool VideoFileWriter::hurried() const { return hurry != nullptr && *hurry >= 2; }

void VideoFileWriter::encode(AVFrame& frame) {
    if (hurried()) {
        return;
    }
    // Leaves the choice of picture type to the encoder, which would take a type set on the frame
    // as a demand.
    frame.pict_type = AV_PICTURE_TYPE_NONE;
    send(&frame);
    ++framesIn;
}

// Changes the packet in place. The offset is in the input stream's time base.
void VideoFileWriter::copy(AVPacket& packet, const AVStream& inputStream, int64_t offset) {
    const auto found = copies.find(inputStream.index);
    if (found == copies.end()) {
        return;
    }
    const auto transcoder = transcoders.find(inputStream.index);
    if (transcoder != transcoders.end()) {
        AVStream& target = *found->second;
        // The transcoder receives the packet unshifted together with the offset, so the
        // subtraction further down must not be applied as well.
        transcoder->second->transcode(packet, offset, [&](AVPacket& encoded) {
            writeTranscoded(encoded, *transcoder->second, target);
        });
        return;
    }
    // Shifted before rescaling, while packet and offset share a time base: pts 96000 less 48000 in
    // 1/48000 is 48000, which becomes 1000 in a base of 1/1000. Missing timestamps stay missing.
    if (packet.pts != AV_NOPTS_VALUE) {
        packet.pts -= offset;
    }
    if (packet.dts != AV_NOPTS_VALUE) {
        packet.dts -= offset;
    }
    av_packet_rescale_ts(&packet, inputStream.time_base, found->second->time_base);
    packet.stream_index = found->second->index;
    // The byte position belonged to the input file; -1 marks it as unknown.
    packet.pos = -1;
    writeSound(packet, *found->second);
}

void VideoFileWriter::writeTranscoded(AVPacket& encoded, const SoundTranscoder& transcoder,
                                      AVStream& target) {
    av_packet_rescale_ts(&encoded, transcoder.timeBase(), target.time_base);
    encoded.stream_index = target.index;
    writeSound(encoded, target);
}

void VideoFileWriter::finish() {
    if (finished) {
        return;
    }
    // Set before the work, so that a call after a failed finish neither drains the encoder again
    // nor writes a second trailer. Such a call returns without reporting the earlier failure.
    finished = true;
    // Skipping the drain leaves out the pictures the encoder still holds, so the video ends at the
    // last packet already written.
    if (!hurried()) {
        send(nullptr);
    }
    // Each transcoder gives up its remaining sound through writeSound. This has to come before the
    // queue is emptied below, or those packets would stay in it.
    for (auto& [index, transcoder] : transcoders) {
        AVStream& target = *copies.at(index);
        SoundTranscoder& sound = *transcoder;
        sound.finish([&](AVPacket& encoded) { writeTranscoded(encoded, sound, target); });
    }
    int result = 0;
    {
        // The held sound must reach the muxer before the trailer, which writes out the
        // interleaving queue and closes the file's index. The flush then pushes the buffered bytes
        // through writeBytes.
        std::lock_guard<std::mutex> lock(muxing);
        releaseSound(true);
        result = av_write_trailer(output);
        avio_flush(output->pb);
    }
    // A write can fail as late as the flush, which returns nothing, so the I/O context's error and
    // the saved one are checked along with the trailer's result.
    if (result < 0 || output->pb->error < 0 || writeError != 0) {
        failWriting(result < 0 ? result : output->pb->error);
    }
    // Done after the flush because addBoxToVideoTrack reads the file back through the descriptor
    // and needs the finished moov there. The descriptor must therefore be open for reading as well
    // as writing.
    if (settings.spherical && isIsoFamily(*output->oformat)) {
        // Built with an explicit length, since the identifier is raw bytes and not a terminated
        // string. With an XMP text of 1000 bytes the whole box takes 8 + 16 + 1000 = 1024.
        std::string payload(reinterpret_cast<const char*>(kSphericalXmpUuid),
                            sizeof kSphericalXmpUuid);
        payload += sphericalVideoXmp();
        const std::string problem = addBoxToVideoTrack(descriptor, makeBox("uuid", payload));
        if (!problem.empty()) {
            throw ToolFailure(kExitCannotWrite,
                              "cannot add the 360 XMP box to \"" + path + "\": " + problem);
        }
    }
}
