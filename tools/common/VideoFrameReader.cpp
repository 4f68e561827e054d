// The send/receive loop of libavcodec: a frame is asked for first, and a packet is read and
// sent only when the decoder wants more; at the end of the file (or a stop) the decoder gets
// its end and gives out the frames it still holds. Frames before the clip's start (a seek lands
// on the key frame before it) are decoded and dropped. By default a damaged packet or frame
// stops the clip there with a message naming the frame, so a caller never passes on a picture
// the decoder had to guess. A caller that conceals damage gets what ffmpeg's own tools give:
// the decoder's concealed pictures, and no frame where it gives none; a packet whose bytes the
// demuxer could not all read (a file cut short) still ends the clip, as it always did.
#include "VideoFrameReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <new>
#include <stdexcept>
#include <string>

#include "MediaError.h"
#include "MediaLogCapture.h"
#include "ToolFailure.h"

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

int64_t microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

// Once damage is concealed and counted, the decoders' and parsers' complaints about it are
// noise in front of the tool's own warning; every other message of the libraries still
// passes. Frame threads and parsers have contexts of their own, so the test is by class.
void dropDecoderMessages(void* context, int level, const char* format, va_list arguments) {
    if (context != nullptr && *static_cast<const AVClass* const*>(context) == avcodec_get_class()) {
        const auto* codecContext = static_cast<const AVCodecContext*>(context);
        if (codecContext->codec == nullptr || av_codec_is_decoder(codecContext->codec) != 0) {
            return;
        }
    }
    av_log_default_callback(context, level, format, arguments);
}

}  // namespace

VideoFrameReader::VideoFrameReader(const std::string& pathIn, const VideoClip& clipIn,
                                   bool concealDamageIn)
    : path(pathIn), clip(clipIn), concealDamage(concealDamageIn) {
    int result = 0;
    {
        const MediaLogCapture capture;
        result = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (result < 0) {
            throw ToolFailure(kExitBadInput, "cannot read \"" + path + "\" as a video: " +
                                                 describeMediaFailure(capture, result));
        }
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0) {
            avformat_close_input(&format);
            throw ToolFailure(kExitBadInput, "cannot read \"" + path + "\" as a video: " +
                                                 describeMediaFailure(capture, result));
        }
    }
    const AVCodec* codec = nullptr;
    result = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (result < 0 || codec == nullptr) {
        const std::string problem =
            result == AVERROR_STREAM_NOT_FOUND || result >= 0 ? "holds no video stream"
            : result == AVERROR_DECODER_NOT_FOUND ? "holds a video stream that no decoder reads"
                                                  : "cannot be read: " + mediaErrorText(result);
        avformat_close_input(&format);
        throw ToolFailure(kExitBadInput, "\"" + path + "\" " + problem);
    }
    stream = format->streams[result];
    decoder = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    if (decoder == nullptr || packet == nullptr) {
        release();
        throw std::bad_alloc();
    }
    avcodec_parameters_to_context(decoder, stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = 0;  // one per core
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Unless concealing was asked for, damage is an error, not something to hide: the decoder
    // would otherwise conceal it and hand out a picture made up in part.
    if (!concealDamage) {
        decoder->err_recognition |= AV_EF_EXPLODE;
    } else {
        av_log_set_callback(dropDecoderMessages);
    }
    result = avcodec_open2(decoder, codec, nullptr);
    if (result < 0 || decoder->width <= 0 || decoder->height <= 0) {
        release();
        throw ToolFailure(
            kExitBadInput,
            "cannot decode the " + std::string(codec->name) + " video of \"" + path +
                "\": " + (result < 0 ? mediaErrorText(result) : std::string("no frame size")));
    }
    if (clip.start > 0.0) {
        const int64_t origin = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
        const int64_t target = origin + microseconds(clip.start);
        // A failed seek leaves the reader at the beginning; the frames before the start are
        // then decoded and dropped, which is slower but just as right.
        avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
    }
}

VideoFrameReader::~VideoFrameReader() { release(); }

void VideoFrameReader::release() {
    sws_freeContext(converter);
    converter = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

int VideoFrameReader::width() const { return decoder->width; }
int VideoFrameReader::height() const { return decoder->height; }

AVRational VideoFrameReader::frameRate() const {
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
}

std::optional<double> VideoFrameReader::displayRotation() const {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix == nullptr || size < 9 * sizeof(int32_t)) {
        return std::nullopt;
    }
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(degrees) || std::fabs(degrees) < 0.5) {
        return std::nullopt;
    }
    return degrees;
}

int64_t VideoFrameReader::clipStart(AVRational timeBase) const {
    const int64_t origin = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    return av_rescale_q(origin + microseconds(clip.start), kMicroseconds, timeBase);
}

std::optional<int64_t> VideoFrameReader::clipEnd(AVRational timeBase) const {
    std::optional<double> length = clip.duration;
    if (clip.frames.has_value()) {
        const double framesLength = static_cast<double>(*clip.frames) / av_q2d(frameRate());
        length = length.has_value() ? std::min(*length, framesLength) : framesLength;
    }
    if (!length.has_value()) {
        return std::nullopt;
    }
    const int64_t origin = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    return av_rescale_q(origin + microseconds(clip.start + *length), kMicroseconds, timeBase);
}

int64_t VideoFrameReader::startOffset(AVRational timeBase) const {
    return av_rescale_q(microseconds(clip.start), kMicroseconds, timeBase);
}

std::optional<uint64_t> VideoFrameReader::announcedFrames() const {
    const double rate = av_q2d(frameRate());
    double frames = 0.0;
    if (stream->nb_frames > 0) {
        frames = static_cast<double>(stream->nb_frames);
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        frames = static_cast<double>(stream->duration) * av_q2d(stream->time_base) * rate;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        frames = static_cast<double>(format->duration) / AV_TIME_BASE * rate;
    } else {
        return clip.frames;
    }
    frames -= clip.start * rate;
    if (clip.duration.has_value()) {
        frames = std::min(frames, *clip.duration * rate);
    }
    uint64_t count = frames > 0.0 ? static_cast<uint64_t>(std::llround(frames)) : 0;
    if (clip.frames.has_value()) {
        count = std::min(count, *clip.frames);
    }
    return count;
}

void VideoFrameReader::failAtFrame(const std::string& problem) const {
    throw ToolFailure(kExitBadInput, "frame " + std::to_string(framesOut + 1) + " of \"" + path +
                                         "\": " + problem);
}

bool VideoFrameReader::receiveFrame(AVFrame& frame, bool& ended) {
    const int result = avcodec_receive_frame(decoder, &frame);
    if (result == 0) {
        return true;
    }
    if (result == AVERROR_EOF) {
        ended = true;
    } else if (result != AVERROR(EAGAIN)) {
        if (!concealDamage) {
            failAtFrame("cannot be decoded: " + mediaErrorText(result));
        }
        ++damageSeen.lost;
    }
    return false;
}

bool VideoFrameReader::endAtUnreadable(const std::string& problem) {
    unreadable = problem;
    avcodec_send_packet(decoder, nullptr);
    draining = true;
    return true;
}

bool VideoFrameReader::sendNextPacket() {
    if (draining) {
        return false;
    }
    for (;;) {
        const int read = stopRequested ? AVERROR_EOF : av_read_frame(format, packet);
        if (read == AVERROR_EOF) {
            avcodec_send_packet(decoder, nullptr);
            draining = true;
            return true;
        }
        if (read < 0) {
            return endAtUnreadable("cannot be read: " + mediaErrorText(read));
        }
        if (packet->stream_index != stream->index) {
            if (otherPackets) {
                otherPackets(*packet, *format->streams[packet->stream_index]);
            }
            av_packet_unref(packet);
            continue;
        }
        if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) {
            av_packet_unref(packet);
            return endAtUnreadable("the file's data is damaged or cut short there");
        }
        const int sent = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            if (!concealDamage) {
                failAtFrame("cannot be decoded: " + mediaErrorText(sent));
            }
            ++damageSeen.lost;
        }
        return true;
    }
}

bool VideoFrameReader::decode(AVFrame& frame) {
    const int64_t first = clipStart(stream->time_base);
    const std::optional<int64_t> end = clipEnd(stream->time_base);
    for (;;) {
        if (clip.frames.has_value() && framesOut >= *clip.frames) {
            return false;
        }
        bool ended = false;
        av_frame_unref(&frame);
        if (receiveFrame(frame, ended)) {
            int64_t timestamp = frame.best_effort_timestamp;
            if (timestamp == AV_NOPTS_VALUE) {
                timestamp = nextTimestamp != AV_NOPTS_VALUE ? nextTimestamp : first;
            }
            frame.pts = timestamp;
            const int64_t step = frame.pkt_duration > 0
                                     ? frame.pkt_duration
                                     : av_rescale_q(1, av_inv_q(frameRate()), stream->time_base);
            nextTimestamp = timestamp + step;
            if (timestamp < first) {
                continue;
            }
            if (end.has_value() && timestamp >= *end) {
                return false;
            }
            if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0) {
                if (!concealDamage) {
                    failAtFrame("the decoder found damaged data");
                }
                ++damageSeen.concealed;
            }
            if (frame.width != width() || frame.height != height()) {
                failAtFrame("the frame size changes from " + std::to_string(width()) + "x" +
                            std::to_string(height()) + " to " + std::to_string(frame.width) + "x" +
                            std::to_string(frame.height));
            }
            ++framesOut;
            return true;
        }
        if (ended && !unreadable.empty()) {
            failAtFrame(unreadable);
        }
        if (ended || !sendNextPacket()) {
            const bool wholeFile = clip.start <= 0.0 && !clip.duration && !clip.frames;
            // Damage explains frames missing against the container's count; without it
            // they mean a file that ends early.
            if (wholeFile && !stopRequested && damageSeen.total() == 0 && stream->nb_frames > 0 &&
                framesOut < static_cast<uint64_t>(stream->nb_frames)) {
                throw ToolFailure(kExitBadInput, "\"" + path + "\" ends after frame " +
                                                     std::to_string(framesOut) + " of the " +
                                                     std::to_string(stream->nb_frames) +
                                                     " its container announces");
            }
            return false;
        }
    }
}

void VideoFrameReader::convert(const AVFrame& frame, Image& image) {
    if (image.width != width() || image.height != height()) {
        throw std::logic_error("a video frame converts only into a picture of its own size");
    }
    const auto pixelFormat = static_cast<AVPixelFormat>(frame.format);
    converter = sws_getCachedContext(converter, frame.width, frame.height, pixelFormat, image.width,
                                     image.height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (converter == nullptr) {
        const char* name = av_get_pix_fmt_name(pixelFormat);
        throw ToolFailure(kExitBadInput, "the pixels of \"" + path + "\" (" +
                                             (name != nullptr ? name : "unknown format") +
                                             ") cannot be converted to BGR");
    }
    // The matrix and range the stream declares; untagged streams get the converter's default.
    const int colorspace =
        frame.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame.colorspace;
    const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(converter, sws_getCoefficients(colorspace), fullRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(image.stride), 0, 0, 0};
    sws_scale(converter, frame.data, frame.linesize, 0, frame.height, planes, strides);
}

bool VideoFrameReader::read(Image& image, int64_t& timestamp) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) {
        throw std::bad_alloc();
    }
    struct FrameRelease {
        AVFrame*& frame;
        ~FrameRelease() { av_frame_free(&frame); }
    } release{frame};
    if (!decode(*frame)) {
        return false;
    }
    convert(*frame, image);
    timestamp = frame->pts;
    return true;
}
