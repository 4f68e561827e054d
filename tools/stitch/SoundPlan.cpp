// A muxer's codec table answers 1 (it holds the codec), 0 (it does not) or, for muxers that
// keep no table (MPEG-TS, among others), a negative "cannot tell": then a header is written
// for that stream alone into a memory buffer, and the muxer's own checks decide, as they will
// when the real file is written. The trial runs with the muxer's messages silenced: a refusal
// here is an answer, not an error.
#include "SoundPlan.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <string>

namespace {

// What the libraries write but few players read: Vorbis in MP4 takes an object type that no
// MP4 registration assigns.
bool isUnofficialPairing(const AVOutputFormat& format, AVCodecID codec) {
    const std::string name = format.name;
    return codec == AV_CODEC_ID_VORBIS && (name == "mp4" || name == "mov");
}

bool headerAccepts(const AVOutputFormat& format, const AVCodecParameters& parameters) {
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, &format, nullptr, nullptr) < 0) {
        return false;
    }
    bool accepted = false;
    AVStream* stream = avformat_new_stream(trial, nullptr);
    if (stream != nullptr && avcodec_parameters_copy(stream->codecpar, &parameters) >= 0 &&
        avio_open_dyn_buf(&trial->pb) >= 0) {
        stream->codecpar->codec_tag = 0;
        stream->time_base = AVRational{1, parameters.sample_rate > 0 ? parameters.sample_rate : 1};
        trial->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        const int level = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
        accepted = avformat_write_header(trial, nullptr) >= 0;
        av_log_set_level(level);
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    avformat_free_context(trial);
    return accepted;
}

bool containerTakes(const AVOutputFormat& format, const AVCodecParameters& parameters) {
    const int answer = avformat_query_codec(&format, parameters.codec_id, FF_COMPLIANCE_UNOFFICIAL);
    return answer != 0 && headerAccepts(format, parameters);
}

// The usual sound codec of a container: Opus for WebM and Matroska, AAC for the rest.
AVCodecID usualCodecOf(const AVOutputFormat& format) {
    const std::string name = format.name;
    return name == "webm" || name == "matroska" ? AV_CODEC_ID_OPUS : AV_CODEC_ID_AAC;
}

// Parameters of the usual codec's stream, enough for the container's trial.
bool containerTakesCodec(const AVOutputFormat& format, AVCodecID codec,
                         const AVCodecParameters& source) {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (parameters == nullptr) {
        return false;
    }
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = codec;
    parameters->sample_rate = codec == AV_CODEC_ID_OPUS ? 48000 : source.sample_rate;
    av_channel_layout_default(&parameters->ch_layout,
                              source.ch_layout.nb_channels > 0 ? source.ch_layout.nb_channels : 2);
    const bool taken = containerTakes(format, *parameters);
    avcodec_parameters_free(&parameters);
    return taken;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    return text;
}

}  // namespace

size_t SoundPlan::copied() const {
    size_t count = 0;
    for (const SoundTrack& track : tracks) {
        count += track.transcoded ? 0 : 1;
    }
    return count;
}

size_t SoundPlan::transcoded() const { return tracks.size() - copied(); }

std::string describeStream(const AVStream& stream) {
    const char* kind = av_get_media_type_string(stream.codecpar->codec_type);
    const char* codec = avcodec_get_name(stream.codecpar->codec_id);
    return "#" + std::to_string(stream.index) + " (" + (kind != nullptr ? kind : "unknown") + ", " +
           (codec != nullptr ? codec : "unknown") + ")";
}

SoundPlan planSound(const AVFormatContext& input, int videoIndex, const AVOutputFormat& format,
                    bool audio) {
    SoundPlan plan;
    std::vector<std::string> leftOut;    // not sound, or --no-audio: as asked
    std::vector<std::string> soundLost;  // sound nothing can carry
    const std::string container = std::string("a ") + format.name + " file";
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        const AVCodecParameters& parameters = *stream.codecpar;
        if (stream.index == videoIndex) {
            continue;
        }
        if (parameters.codec_type != AVMEDIA_TYPE_AUDIO) {
            leftOut.push_back(describeStream(stream));
            continue;
        }
        if (!audio) {
            leftOut.push_back(describeStream(stream) + " (--no-audio)");
            continue;
        }
        const char* codecName = avcodec_get_name(parameters.codec_id);
        if (parameters.codec_id == AV_CODEC_ID_NONE || parameters.sample_rate <= 0) {
            soundLost.push_back(describeStream(stream) + " (its parameters are unknown)");
            continue;
        }
        if (containerTakes(format, parameters)) {
            plan.tracks.push_back({&stream, false, AV_CODEC_ID_NONE});
            if (isUnofficialPairing(format, parameters.codec_id)) {
                plan.notes.push_back("stream " + describeStream(stream) + " is copied, but " +
                                     codecName + " in " + container +
                                     " is an extension of these libraries that few players "
                                     "read (a .mkv file holds it as it is; --no-audio leaves it "
                                     "out)");
            }
            continue;
        }
        const AVCodecID target = usualCodecOf(format);
        if (format.audio_codec == AV_CODEC_ID_NONE ||
            avcodec_find_decoder(parameters.codec_id) == nullptr ||
            avcodec_find_encoder(target) == nullptr ||
            !containerTakesCodec(format, target, parameters)) {
            soundLost.push_back(describeStream(stream) + " (" + container +
                                " cannot hold it, and it cannot be transcoded to anything " +
                                container + " holds)");
            continue;
        }
        plan.tracks.push_back({&stream, true, target});
        plan.warnings.push_back("stream " + describeStream(stream) + ": " + container +
                                " cannot hold " + codecName + ", so it is transcoded to " +
                                avcodec_get_name(target) + " (--no-audio leaves it out)");
    }
    if (!soundLost.empty()) {
        plan.warnings.push_back(std::string(soundLost.size() == 1 ? "left out sound stream "
                                                                  : "left out sound streams ") +
                                joined(soundLost));
    }
    if (!leftOut.empty()) {
        plan.notes.push_back(
            std::string(leftOut.size() == 1 ? "left out stream " : "left out streams ") +
            joined(leftOut));
    }
    return plan;
}
