// The box walker knows the few containers on the way to the video sample entry: plain boxes
// hold boxes from their start; stsd has 8 bytes (version, flags, entry count) before its
// entries; a visual sample entry has 78 bytes of its own fields before its child boxes.
#include "MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <sstream>

namespace {

// The casts to unsigned char keep a byte of 0x80 or more from being sign-extended: 00 00 01 90
// gives 400. The caller makes sure that four bytes are there to read.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

struct Box {
    std::string type;
    std::string payload;
};

// Walks the boxes that lie side by side, without going into them. A start beyond the end gives
// none, and fewer than eight bytes left over are ignored.
std::vector<Box> boxesIn(const std::string& bytes, size_t from) {
    std::vector<Box> boxes;
    size_t at = from;
    while (at + 8 <= bytes.size()) {
        uint64_t size = bigEndian32(bytes, at);
        size_t header = 8;
        // A 32-bit size of 1 means that the real size follows in 64 bits, which makes the header
        // 16 bytes long. With fewer than 16 bytes left the size stays 1 and the check below ends
        // the walk.
        if (size == 1 && at + 16 <= bytes.size()) {
            size = static_cast<uint64_t>(bigEndian32(bytes, at + 8)) << 32 |
                   bigEndian32(bytes, at + 12);
            header = 16;
        } else if (size == 0) {
            // Size 0 means that the box runs to the end of what holds it.
            size = bytes.size() - at;
        }
        // A size below the header would make the payload length wrap round, so the walk stops and
        // returns the boxes before it.
        if (size < header || at + size > bytes.size()) {
            break;
        }
        boxes.push_back({bytes.substr(at + 4, 4), bytes.substr(at + header, size - header)});
        at += size;
    }
    return boxes;
}

// Counted from the start of the payload, after the box header; a type not named here is taken for
// a plain box.
size_t childrenStart(const std::string& type) {
    if (type == "stsd") {
        return 8;
    }
    if (type == "avc1" || type == "hvc1" || type == "hev1") {
        return 78;
    }
    return 0;
}

bool isVideoTrack(const std::string& trak) {
    for (const Box& mdia : boxesIn(trak, 0)) {
        if (mdia.type != "mdia") {
            continue;
        }
        for (const Box& hdlr : boxesIn(mdia.payload, 0)) {
            // version and flags, pre_defined, then the handler type
            if (hdlr.type == "hdlr" && hdlr.payload.size() >= 12 &&
                hdlr.payload.substr(8, 4) == "vide") {
                return true;
            }
        }
    }
    return false;
}

// Matches one step of the path at this level and calls itself for the rest inside each match. A
// match that lacks the rest is passed over for its next sibling: with
// moov/trak/mdia/minf/stbl/stsd/avc1, an audio track that comes first fails at avc1 and the next
// trak is searched. The step must not be the end.
std::optional<std::string> findIn(const std::string& bytes, size_t from,
                                  std::vector<std::string>::const_iterator step,
                                  std::vector<std::string>::const_iterator end) {
    // Box types have four characters, so trak:vide is looked up as trak and the handler is checked
    // apart.
    const std::string wanted = step->substr(0, 4);
    const bool videoOnly = *step == "trak:vide";
    for (const Box& box : boxesIn(bytes, from)) {
        if (box.type != wanted || (videoOnly && !isVideoTrack(box.payload))) {
            continue;
        }
        if (step + 1 == end) {
            return box.payload;
        }
        std::optional<std::string> found =
            findIn(box.payload, childrenStart(box.type), step + 1, end);
        if (found.has_value()) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<ProbedStream> probeMedia(const std::string& path) {
    std::vector<ProbedStream> streams;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        return streams;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        // avformat_open_input frees the context itself when it fails; once it has succeeded, each
        // way out must close it.
        avformat_close_input(&format);
        return streams;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream& stream = *format->streams[i];
        ProbedStream probed;
        const char* kind = av_get_media_type_string(stream.codecpar->codec_type);
        probed.kind = kind != nullptr ? kind : "unknown";
        probed.codec = avcodec_get_name(stream.codecpar->codec_id);
        const uint32_t tag = stream.codecpar->codec_tag;
        // The tag holds its first character in the lowest byte: 0x31637661 comes out as avc1. A
        // tag of 0 leaves the text empty.
        for (int shift = 0; shift < 32 && tag != 0; shift += 8) {
            probed.tag += static_cast<char>((tag >> shift) & 0xff);
        }
        probed.width = stream.codecpar->width;
        probed.height = stream.codecpar->height;
        probed.frameRate = av_q2d(stream.avg_frame_rate);
        // Ticks times the time base gives seconds: 180000 ticks of 1/90000 are 2.0. An unknown
        // duration reads as 0.0.
        probed.duration = stream.duration != AV_NOPTS_VALUE
                              ? static_cast<double>(stream.duration) * av_q2d(stream.time_base)
                              : 0.0;
        size_t size = 0;
        if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_SPHERICAL, &size)) {
            // Only the enum value is copied, since the side data goes away with the context closed
            // below.
            probed.projection = reinterpret_cast<const AVSphericalMapping*>(data)->projection;
        }
        if (const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_STEREO3D, &size)) {
            probed.stereo = reinterpret_cast<const AVStereo3D*>(data)->type;
        }
        streams.push_back(probed);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVStream& stream = *format->streams[packet->stream_index];
        const double base = av_q2d(stream.time_base);
        ProbedPacket probed;
        probed.pts = packet->pts != AV_NOPTS_VALUE ? static_cast<double>(packet->pts) * base : 0.0;
        probed.duration = static_cast<double>(packet->duration) * base;
        // The bytes are copied because av_packet_unref gives up the packet's data before the next
        // read.
        probed.bytes.assign(reinterpret_cast<const char*>(packet->data),
                            static_cast<size_t>(packet->size));
        streams[static_cast<size_t>(packet->stream_index)].packets.push_back(probed);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return streams;
}

// The pointers lead into the vector passed in, so it must outlive them and must not grow
// meanwhile; a temporary would leave them dangling.
std::vector<const ProbedStream*> streamsOf(const std::vector<ProbedStream>& streams,
                                           const std::string& kind) {
    std::vector<const ProbedStream*> found;
    for (const ProbedStream& stream : streams) {
        if (stream.kind == kind) {
            found.push_back(&stream);
        }
    }
    return found;
}

// Takes the file's content, not its name.
std::optional<std::string> findBox(const std::string& file, const std::string& path) {
    std::vector<std::string> steps;
    std::istringstream parts(path);
    for (std::string step; std::getline(parts, step, '/');) {
        steps.push_back(step);
    }
    // findIn reads its first step at once, so an empty path has to stop here.
    if (steps.empty()) {
        return std::nullopt;
    }
    return findIn(file, 0, steps.begin(), steps.end());
}
