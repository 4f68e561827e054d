// The photo-sphere XMP of still panoramas, read back by exiv2 (which knows the GPano
// namespace) from what vantorix-stitch wrote: the sizes of the panorama as decoded, the
// heading of its centre column, and the carrier each format's readers look in, a JPEG APP1
// segment or a PNG iTXt chunk. Two separate panoramas are no photo sphere and carry none.
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "ToolFixture.h"

namespace {

// The XMP properties of a picture file as exiv2 reads them, by key ("Xmp.GPano.X").
struct ReadXmp {
    bool readable = false;
    Exiv2::XmpData data;

    std::optional<std::string> text(const std::string& key) const {
        const auto found = data.findKey(Exiv2::XmpKey(key));
        if (found == data.end()) {
            return std::nullopt;
        }
        return found->toString();
    }
};

ReadXmp readXmp(const std::string& path) {
    ReadXmp result;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        result.data = image->xmpData();
        result.readable = true;
    } catch (const Exiv2::AnyError&) {
    }
    return result;
}

// The payloads of a JPEG file's APP1 segments, walked from the start of the file up to its
// image data.
std::vector<std::string> jpegApp1Segments(const std::string& file) {
    std::vector<std::string> segments;
    size_t at = 2;  // after SOI
    while (at + 4 <= file.size() && static_cast<uint8_t>(file[at]) == 0xFF) {
        const uint8_t marker = static_cast<uint8_t>(file[at + 1]);
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(file[at + 2])) << 8 |
                              static_cast<uint8_t>(file[at + 3]);
        if (marker == 0xDA || length < 2 || at + 2 + length > file.size()) {
            break;  // start of scan, or not a segment
        }
        if (marker == 0xE1) {
            segments.push_back(file.substr(at + 4, length - 2));
        }
        at += 2 + length;
    }
    return segments;
}

// The data of a PNG file's chunks of one type, walked chunk by chunk.
std::vector<std::string> pngChunks(const std::string& file, const std::string& type) {
    std::vector<std::string> chunks;
    size_t at = 8;  // after the signature
    while (at + 12 <= file.size()) {
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            length = length << 8 | static_cast<uint8_t>(file[at + static_cast<size_t>(i)]);
        }
        if (at + 12 + length > file.size()) {
            break;
        }
        if (file.compare(at + 4, 4, type) == 0) {
            chunks.push_back(file.substr(at + 8, length));
        }
        at += 12 + length;
    }
    return chunks;
}

struct StillCase {
    const char* output;
    std::vector<std::string> extra;
    int width;  // of the picture as decoded
    int height;
    const char* heading;  // "" for no photo sphere at all
};

class StillMetadata : public ToolTest {
protected:
    void SetUp() override { writeCameraFrame("frame.png", 960, 480); }
};

TEST_F(StillMetadata, BlendedPanoramasCarryThePhotoSphereOfTheirSizeAndHeading) {
    const StillCase cases[] = {
        {"plain.jpg", {}, 960, 480, "0.0"},
        {"plain.png", {}, 960, 480, "0.0"},
        {"small.jpg", {"--height", "300"}, 600, 300, "0.0"},
        {"small.png", {"--height", "250"}, 500, 250, "0.0"},
        // The centre column shows what lay 30 degrees to the right: a heading of 30.
        {"right.jpg", {"--yaw", "30"}, 960, 480, "30.0"},
        // 30 degrees to the left is a heading of 330; a hair short of a whole turn, north.
        {"left.png", {"--yaw", "-30"}, 960, 480, "330.0"},
        {"around.jpg", {"--yaw", "359.97"}, 960, 480, "0.0"},
        // Two panoramas, one above the other.
        {"separate.jpg", {"--mode", "separate"}, 960, 960, ""},
        {"separate.png", {"--mode", "separate", "--height", "300"}, 600, 600, ""},
    };
    for (const StillCase& still : cases) {
        SCOPED_TRACE(still.output);
        std::vector<std::string> arguments = {
            "-i", folder.file("frame.png"), "-o", folder.file(still.output),
            "-c", kCameraCalibration,       "-q"};
        arguments.insert(arguments.end(), still.extra.begin(), still.extra.end());
        const RunResult run = stitch(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.standardError;
        const Image decoded = readImage(folder.file(still.output));
        ASSERT_EQ(decoded.width, still.width);
        ASSERT_EQ(decoded.height, still.height);

        const ReadXmp xmp = readXmp(folder.file(still.output));
        ASSERT_TRUE(xmp.readable);
        const std::string file = fileContent(folder.file(still.output));
        const bool jpeg = std::string(still.output).find(".jpg") != std::string::npos;
        std::vector<std::string> carriers;
        if (jpeg) {
            for (const std::string& segment : jpegApp1Segments(file)) {
                if (segment.compare(0, 29, std::string("http://ns.adobe.com/xap/1.0/\0", 29)) ==
                    0) {
                    carriers.push_back(segment.substr(29));
                }
            }
        } else {
            for (const std::string& chunk : pngChunks(file, "iTXt")) {
                // Keyword, its zero, then compression flag and method: uncompressed.
                const std::string keyword("XML:com.adobe.xmp\0\0\0", 20);
                if (chunk.compare(0, keyword.size(), keyword) == 0) {
                    carriers.push_back(chunk);
                }
            }
        }
        if (*still.heading == '\0') {
            EXPECT_TRUE(xmp.data.empty()) << "two panoramas are no photo sphere";
            EXPECT_TRUE(carriers.empty());
            EXPECT_EQ(file.find("GPano"), std::string::npos);
            continue;
        }
        ASSERT_EQ(carriers.size(), 1u) << (jpeg ? "one XMP APP1 segment" : "one XMP iTXt chunk");
        EXPECT_NE(carriers[0].find("GPano:FullPanoWidthPixels"), std::string::npos);

        const std::string width = std::to_string(still.width);
        const std::string height = std::to_string(still.height);
        const std::pair<const char*, std::string> expected[] = {
            {"ProjectionType", "equirectangular"},  {"UsePanoramaViewer", "True"},
            {"FullPanoWidthPixels", width},         {"FullPanoHeightPixels", height},
            {"CroppedAreaImageWidthPixels", width}, {"CroppedAreaImageHeightPixels", height},
            {"CroppedAreaLeftPixels", "0"},         {"CroppedAreaTopPixels", "0"},
            {"PoseHeadingDegrees", still.heading},  {"StitchingSoftware", "Vantorix"},
        };
        for (const auto& property : expected) {
            EXPECT_EQ(xmp.text(std::string("Xmp.GPano.") + property.first),
                      std::optional<std::string>(property.second))
                << property.first;
        }
    }
}

}  // namespace
