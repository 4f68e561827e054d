// FFmpeg's usual transcoding chain for sound: decode, swr_convert into an audio FIFO, frames of
// exactly the encoder's frame size out of it (the last one shorter where the encoder allows),
// encode. The bit rate is 64 kb/s a channel, which AAC and Opus both carry transparently for
// camera sound; the channel layout is kept, or made stereo when the encoder takes no such
// layout.
#include "SoundTranscoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <new>

#include "MediaError.h"
#include "SoundPlan.h"
#include "ToolFailure.h"

namespace {

// Multiplied by the encoder's channel count, not the input's: a stereo encoder gets 128000 bits
// per second, a six-channel one 384000.
constexpr int64_t kBitsPerChannel = 64000;

// A list ends with a zero. When it lacks the wanted rate, the highest listed one is taken rather
// than the nearest, so 44100 asked of an encoder that lists 48000, 24000 and 16000 gives 48000,
// and the resampler makes up the difference.
int chooseSampleRate(const AVCodec& codec, int wanted) {
    if (codec.supported_samplerates == nullptr) {
        return wanted;
    }
    int best = 0;
    for (const int* rate = codec.supported_samplerates; *rate != 0; ++rate) {
        if (*rate == wanted) {
            return wanted;
        }
        best = std::max(best, *rate);
    }
    return best;
}

// The first float format in the encoder's own order wins, planar or packed; an encoder that lists
// none gets its first format. The FIFO and both kinds of frame are laid out from this choice.
AVSampleFormat chooseSampleFormat(const AVCodec& codec) {
    if (codec.sample_fmts == nullptr) {
        return AV_SAMPLE_FMT_FLTP;
    }
    for (const AVSampleFormat* format = codec.sample_fmts; *format != AV_SAMPLE_FMT_NONE;
         ++format) {
        if (*format == AV_SAMPLE_FMT_FLTP || *format == AV_SAMPLE_FMT_FLT) {
            return *format;
        }
    }
    return codec.sample_fmts[0];
}

// An encoder that lists no layouts is trusted with one or two channels and no more. The list ends
// at an entry of zero channels, and a comparison counts as a match at 0 alone, since other results
// mean different or failed.
bool takesLayout(const AVCodec& codec, const AVChannelLayout& layout) {
    if (codec.ch_layouts == nullptr) {
        return layout.nb_channels <= 2;
    }
    for (const AVChannelLayout* known = codec.ch_layouts; known->nb_channels != 0; ++known) {
        if (av_channel_layout_compare(known, &layout) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The order matters: the decoder is opened first because the encoder's layout and rate follow from
// what it reports, the resampler needs the settings of both, and the FIFO needs the frame size,
// which the encoder sets when it is opened.
SoundTranscoder::SoundTranscoder(const AVStream& input, AVCodecID target,
                                 const AVOutputFormat& format)
    : name(describeStream(input)), inputTimeBase(input.time_base) {
    try {
        const AVCodec* decoding = avcodec_find_decoder(input.codecpar->codec_id);
        // FFmpeg's built-in Opus encoder is marked experimental and would be refused on opening,
        // so libopus is asked for by name, with whatever else is registered for the codec as the
        // fallback.
        const AVCodec* encoding = target == AV_CODEC_ID_OPUS
                                      ? avcodec_find_encoder_by_name("libopus")
                                      : avcodec_find_encoder(target);
        if (encoding == nullptr) {
            encoding = avcodec_find_encoder(target);
        }
        if (decoding == nullptr || encoding == nullptr) {
            throw ToolFailure(kExitUsage, "stream " + name + " cannot be transcoded to " +
                                              avcodec_get_name(target) +
                                              " with these FFmpeg libraries");
        }
        decoder = avcodec_alloc_context3(decoding);
        encoder = avcodec_alloc_context3(encoding);
        decoded = av_frame_alloc();
        encoderFrame = av_frame_alloc();
        packet = av_packet_alloc();
        if (decoder == nullptr || encoder == nullptr || decoded == nullptr ||
            encoderFrame == nullptr || packet == nullptr) {
            throw std::bad_alloc();
        }
        avcodec_parameters_to_context(decoder, input.codecpar);
        // The decoder needs the unit of the packets' timestamps to correct them when it trims
        // samples, so this is set before it opens.
        decoder->pkt_timebase = input.time_base;
        int result = avcodec_open2(decoder, decoding, nullptr);
        if (result < 0) {
            throw ToolFailure(kExitUsage, "cannot decode stream " + name +
                                              " to transcode it: " + mediaErrorText(result));
        }
        AVChannelLayout layout{};
        // An unspecified layout holds a channel count without positions, so the default for that
        // count stands in. A layout the encoder refuses is first swapped for the default of the
        // same count, which keeps all its channels; stereo, a mix-down, comes after that.
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            !takesLayout(*encoding, decoder->ch_layout)) {
            av_channel_layout_default(&layout, decoder->ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&layout, &decoder->ch_layout);
        }
        if (!takesLayout(*encoding, layout)) {
            av_channel_layout_uninit(&layout);
            layout = AV_CHANNEL_LAYOUT_STEREO;
        }
        av_channel_layout_copy(&encoder->ch_layout, &layout);
        av_channel_layout_uninit(&layout);
        encoder->sample_rate = chooseSampleRate(*encoding, decoder->sample_rate);
        encoder->sample_fmt = chooseSampleFormat(*encoding);
        // One tick is one sample, which lets encodeFrom advance timestamps by plain sample counts.
        encoder->time_base = AVRational{1, encoder->sample_rate};
        encoder->bit_rate = kBitsPerChannel * encoder->ch_layout.nb_channels;
        // Such containers keep the codec's headers once, in the file header. The flag has to be
        // set before the encoder opens, because that is when it produces them.
        if ((format.flags & AVFMT_GLOBALHEADER) != 0) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        result = avcodec_open2(encoder, encoding, nullptr);
        if (result < 0) {
            throw ToolFailure(kExitUsage, std::string("the ") + encoding->name +
                                              " encoder cannot take stream " + name + ": " +
                                              mediaErrorText(result));
        }
        result = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                     encoder->sample_rate, &decoder->ch_layout, decoder->sample_fmt,
                                     decoder->sample_rate, 0, nullptr);
        if (result < 0 || swr_init(resampler) < 0) {
            throw ToolFailure(kExitUsage, "cannot resample stream " + name + " for the " +
                                              encoding->name + " encoder");
        }
        // The size is a starting point, as takeDecodedFrames grows the FIFO. An encoder that takes
        // frames of any length reports a frame size of 0, hence the floor of 1024.
        samples = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels,
                                      std::max(encoder->frame_size, 1024));
        if (samples == nullptr) {
            throw std::bad_alloc();
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was made so
        // far is freed here.
        release();
        throw;
    }
}

SoundTranscoder::~SoundTranscoder() { release(); }

// May run with any of the parts still null, after a constructor that failed halfway. The FFmpeg
// calls that take a pointer's address reset it themselves; the FIFO's takes the pointer by value,
// so it is cleared by hand.
void SoundTranscoder::release() {
    av_audio_fifo_free(samples);
    samples = nullptr;
    swr_free(&resampler);
    av_frame_free(&decoded);
    av_frame_free(&encoderFrame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avcodec_free_context(&encoder);
}

// The time base is a proposal: a muxer may settle on another when it writes its header, so packets
// have to be rescaled from timeBase() to the stream's final one.
void SoundTranscoder::describeInto(AVStream& output) const {
    if (avcodec_parameters_from_context(output.codecpar, encoder) < 0) {
        throw std::bad_alloc();
    }
    output.time_base = encoder->time_base;
}

void SoundTranscoder::transcode(const AVPacket& input, int64_t offsetIn,
                                const PacketWriter& write) {
    // Read when the first decoded frame sets nextPts; later values change nothing.
    offset = offsetIn;
    if (avcodec_send_packet(decoder, &input) < 0) {
        return;  // damaged: skipped, the rest of the sound goes on
    }
    takeDecodedFrames(write);
}

void SoundTranscoder::takeDecodedFrames(const PacketWriter& write) {
    while (avcodec_receive_frame(decoder, decoded) == 0) {
        // The first frame sets the clock. With input ticks of 1/90000, a timestamp of 180000 and
        // an offset of 90000, start is 90000, which is 48000 at 48 kHz. From then on nextPts moves
        // by the samples encoded, not by input timestamps.
        if (nextPts == AV_NOPTS_VALUE) {
            const int64_t start = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                                      ? decoded->best_effort_timestamp - offset
                                      : 0;
            nextPts = av_rescale_q(start, inputTimeBase, encoder->time_base);
        }
        // An upper bound that includes samples the resampler kept from earlier frames; swr_convert
        // may give fewer, so made, not room, says how many are written.
        const int room = swr_get_out_samples(resampler, decoded->nb_samples);
        if (room > 0 && av_audio_fifo_realloc(samples, av_audio_fifo_size(samples) + room) < 0) {
            throw std::bad_alloc();
        }
        AVFrame* converted = av_frame_alloc();
        if (converted == nullptr) {
            throw std::bad_alloc();
        }
        converted->format = encoder->sample_fmt;
        converted->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout);
        // av_frame_get_buffer refuses an audio frame of no samples, hence at least one.
        converted->nb_samples = std::max(room, 1);
        if (av_frame_get_buffer(converted, 0) < 0) {
            av_frame_free(&converted);
            throw std::bad_alloc();
        }
        const int made =
            swr_convert(resampler, converted->extended_data, converted->nb_samples,
                        const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
        if (made > 0) {
            av_audio_fifo_write(samples, reinterpret_cast<void**>(converted->extended_data), made);
        }
        av_frame_free(&converted);
        av_frame_unref(decoded);
        encodeFrom(false, write);
    }
}

// With 2500 samples held and frames of 1024, two frames go out and 452 samples wait for the next
// call; when flushing, those 452 go out as a last short frame.
void SoundTranscoder::encodeFrom(bool flushing, const PacketWriter& write) {
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    // The last frame may be short: the encoder pads it.
    while (av_audio_fifo_size(samples) >= frameSize ||
           (flushing && av_audio_fifo_size(samples) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(samples));
        // The encoder may still hold a reference to the previous buffer, so each round drops ours
        // and allocates a new one instead of writing over it.
        av_frame_unref(encoderFrame);
        encoderFrame->format = encoder->sample_fmt;
        encoderFrame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&encoderFrame->ch_layout, &encoder->ch_layout);
        encoderFrame->nb_samples = count;
        if (av_frame_get_buffer(encoderFrame, 0) < 0) {
            throw std::bad_alloc();
        }
        av_audio_fifo_read(samples, reinterpret_cast<void**>(encoderFrame->extended_data), count);
        encoderFrame->pts = nextPts;
        nextPts += count;
        send(encoderFrame, write);
    }
}

// Takes every packet ready after each frame, so the encoder has room for the next one. A null
// frame starts its drain, which ends with AVERROR_EOF; AVERROR(EAGAIN) means it wants more input
// first.
void SoundTranscoder::send(AVFrame* frame, const PacketWriter& write) {
    int result = avcodec_send_frame(encoder, frame);
    if (result < 0 && result != AVERROR_EOF) {
        throw ToolFailure(kExitCannotWrite, "cannot encode the sound of stream " + name + ": " +
                                                mediaErrorText(result));
    }
    for (;;) {
        result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        if (result < 0) {
            throw ToolFailure(kExitCannotWrite, "cannot encode the sound of stream " + name + ": " +
                                                    mediaErrorText(result));
        }
        write(*packet);
        // The same packet is filled again in the next round, so the writer must have taken what it
        // needs before it returns.
        av_packet_unref(packet);
    }
}

// Empties the stages in the order the sound passes them: decoder, resampler, FIFO, encoder. Each
// one's remainder is input to the next, so another order would lose samples. A second call does
// nothing.
void SoundTranscoder::finish(const PacketWriter& write) {
    if (finished) {
        return;
    }
    finished = true;
    avcodec_send_packet(decoder, nullptr);
    takeDecodedFrames(write);
    // Still unset when no frame was ever decoded: the resampler and FIFO are then empty, and the
    // encoder is ended without any sound.
    if (nextPts != AV_NOPTS_VALUE) {
        // What the resampler still holds.
        const int room = swr_get_out_samples(resampler, 0);
        if (room > 0) {
            AVFrame* rest = av_frame_alloc();
            if (rest == nullptr) {
                throw std::bad_alloc();
            }
            rest->format = encoder->sample_fmt;
            rest->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&rest->ch_layout, &encoder->ch_layout);
            rest->nb_samples = room;
            if (av_frame_get_buffer(rest, 0) >= 0) {
                // Null input asks the resampler for the tail its filter was holding back.
                const int made = swr_convert(resampler, rest->extended_data, room, nullptr, 0);
                if (made > 0) {
                    av_audio_fifo_write(samples, reinterpret_cast<void**>(rest->extended_data),
                                        made);
                }
            }
            av_frame_free(&rest);
        }
        encodeFrom(true, write);
    }
    send(nullptr, write);
}
