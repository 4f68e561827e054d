// Frames are chosen twice: first the ones offered (pictures spread over those named, frames
// spread over each clip, as --frames says), then, when more are offered than the fit may
// hold, the ones held, spread evenly over the offered in the order they come. A picture that
// is not held has only its header read, to check its size; a video frame that is not held is
// decoded and dropped, one at a time.
#include "CalibrationFrames.h"

#include <algorithm>
#include <cstdint>

#include "ExitCode.h"
#include "ImageFile.h"
#include "ToolFailure.h"
#include "VideoFrameReader.h"

namespace {

// Whether item `index` of `total` is the next of `wanted` spread evenly, `taken` of them
// taken so far: the middle items of `wanted` equal parts.
bool nextOfSpread(uint64_t index, uint64_t total, uint64_t wanted, uint64_t taken) {
    return taken < wanted && index == (2 * taken + 1) * total / (2 * wanted);
}

// The frames of a clip, from what its container announces or by decoding it once.
uint64_t framesOfVideo(const std::string& path) {
    VideoFrameReader reader(path);
    if (const std::optional<uint64_t> announced = reader.announcedFrames()) {
        return *announced;
    }
    uint64_t total = 0;
    AVFrame* frame = av_frame_alloc();
    while (reader.decode(*frame)) {
        ++total;
    }
    av_frame_free(&frame);
    return total;
}

struct Source {
    std::string path;
    bool video = false;
    uint64_t total = 1;   // frames in it
    uint64_t wanted = 1;  // frames offered from it
};

class Collector {
public:
    Collector(const std::string& firstName, uint64_t offered)
        : firstName(firstName), offered(offered) {}

    // Checks the size of the next frame offered; true when it is to be held.
    bool offer(int width, int height, const std::string& name) {
        if (result.offered == 0) {
            result.width = width;
            result.height = height;
            held = std::min<uint64_t>(offered, framesHeldAtMost(width, height));
        } else if (width != result.width || height != result.height) {
            throw ToolFailure(kExitBadInput,
                              "\"" + name + "\" is not the size of \"" + firstName + "\"");
        }
        const bool hold = nextOfSpread(result.offered, offered, held, result.planes.size());
        ++result.offered;
        return hold;
    }

    void hold(Image& picture) {
        result.planes.push_back(luminanceOf(picture));
        if (result.planes.size() == 1) {
            result.first = std::move(picture);
        }
    }

    CalibrationFrames finish() { return std::move(result); }

private:
    std::string firstName;
    uint64_t offered;
    uint64_t held = 0;
    CalibrationFrames result;
};

void readVideo(const Source& source, Collector& collector) {
    VideoFrameReader reader(source.path);
    AVFrame* frame = av_frame_alloc();
    Image picture;
    uint64_t index = 0;
    uint64_t taken = 0;
    try {
        while (taken < source.wanted && reader.decode(*frame)) {
            if (nextOfSpread(index, source.total, source.wanted, taken)) {
                ++taken;
                if (collector.offer(reader.width(), reader.height(), source.path)) {
                    // The first frame held keeps its picture, so the buffer is made again.
                    if (picture.pixels.empty() || picture.width != reader.width() ||
                        picture.height != reader.height()) {
                        picture = makeImage(reader.width(), reader.height());
                    }
                    reader.convert(*frame, picture);
                    collector.hold(picture);
                }
            }
            ++index;
        }
    } catch (...) {
        av_frame_free(&frame);
        throw;
    }
    av_frame_free(&frame);
    if (taken == 0) {
        throw ToolFailure(kExitBadInput, "\"" + source.path + "\" holds no video frames");
    }
}

}  // namespace

size_t framesHeldAtMost(int width, int height) {
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    return std::max<size_t>(1, static_cast<size_t>(kHeldPixels / std::max(1.0, pixels)));
}

CalibrationFrames readCalibrationFrames(const std::vector<std::string>& inputs,
                                        std::optional<int> frames) {
    std::vector<std::string> stills;
    std::vector<std::string> videos;
    for (const std::string& name : inputs) {
        (isPictureName(name) ? stills : videos).push_back(name);
    }
    std::vector<Source> sources;
    const uint64_t pictures = stills.size();
    const uint64_t chosen =
        frames ? std::min<uint64_t>(pictures, static_cast<uint64_t>(*frames)) : pictures;
    for (uint64_t k = 0; k < chosen; ++k) {
        sources.push_back({stills[(2 * k + 1) * pictures / (2 * chosen)], false, 1, 1});
    }
    for (const std::string& name : videos) {
        Source source{name, true, framesOfVideo(name), 0};
        source.wanted =
            std::min<uint64_t>(source.total, static_cast<uint64_t>(frames.value_or(kVideoFrames)));
        if (source.wanted == 0) {
            throw ToolFailure(kExitBadInput, "\"" + name + "\" holds no video frames");
        }
        sources.push_back(source);
    }
    uint64_t offered = 0;
    for (const Source& source : sources) {
        offered += source.wanted;
    }
    Collector collector(inputs.empty() ? "" : inputs.front(), offered);
    for (const Source& source : sources) {
        if (source.video) {
            readVideo(source, collector);
            continue;
        }
        const ImageSize size = readImageSize(source.path);
        if (collector.offer(size.width, size.height, source.path)) {
            Image picture = readImage(source.path);
            collector.hold(picture);
        }
    }
    return collector.finish();
}
