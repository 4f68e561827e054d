// What a test reads back from a video file on its own, without the tool's code: every packet
// of every stream through libavformat (timestamps, durations, bytes), each stream's frame
// rate, duration and spherical side data, and the ISO boxes of an MP4 or MOV file walked by a
// small parser of the test's own.
#ifndef VANTORIX_TESTS_TOOLS_MEDIAPROBE_H
#define VANTORIX_TESTS_TOOLS_MEDIAPROBE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProbedPacket {
    double pts = 0.0;  // seconds
    double duration = 0.0;
    std::string bytes;
};

struct ProbedStream {
    std::string kind;   // "video", "audio", "subtitle", ...
    std::string codec;  // "h264", "aac", ...
    std::string tag;    // the codec tag, "avc1", "hvc1"
    int width = 0;
    int height = 0;
    double frameRate = 0.0;         // average, per second
    double duration = 0.0;          // seconds, from the container
    std::optional<int> projection;  // AVSphericalProjection of the spherical side data
    std::optional<int> stereo;      // AVStereo3DType of the stereo side data
    std::vector<ProbedPacket> packets;
};

// Empty when libavformat cannot open the file.
std::vector<ProbedStream> probeMedia(const std::string& path);

// The streams of one kind.
std::vector<const ProbedStream*> streamsOf(const std::vector<ProbedStream>& streams,
                                           const std::string& kind);

// An ISO box found by its path of types ("moov/trak/mdia/minf/stbl/stsd"): its payload, the
// bytes after its 8-byte header. A sample description's entries are reached through "stsd"
// followed by the entry's type; "trak:vide" picks the track whose handler is video.
std::optional<std::string> findBox(const std::string& file, const std::string& path);

#endif
