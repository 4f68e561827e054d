// Values that no camera and no view can have are refused before any work, with a message that
// names the field and the value, and an exit code that says so; sizes beyond what this
// machine's OpenGL takes are refused before a picture is decoded or a stream read; an empty
// stream is seen before any engine starts (none writes its log); more engines than the memory
// holds are cut with a warning. Each run is held to a small address space, so a refusal that
// came only after a large allocation fails the run instead; in a build with AddressSanitizer,
// whose shadow memory alone takes terabytes of address space, each allocation is held to a
// size instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ToolFixture.h"

namespace {

constexpr const char* kFrameSize = "192x96";
// Two circles of 47 pixels in a 192 x 96 frame; the cases below each change one field.
constexpr const char* kCalibration = "2_47_48_48_0_0_90_47_144_48_0_0_90_192_96_4";
// Enough for the tool and its libraries, far below the gigabytes a run on these values would
// ask for.
constexpr const char* kAddressSpaceLimit = "--as=2147483648";
// Where the sizes are measured against an OpenGL context: the software rasteriser reserves
// some 2.6 GiB of address space for one. A full-size engine for the sizes refused would show
// its library log on standard output, which every case here requires empty.
constexpr const char* kContextAddressSpaceLimit = "--as=3221225472";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
// The sanitizer's own limit on one allocation (it aborts the run beyond it): above anything a
// run on a 192 x 96 frame takes, below the smallest buffer a refused case would need (one
// 16000 x 8000 frame is 366 MiB).
constexpr const char* kSanitizerAllocationLimit = "max_allocation_size_mb=256";

// The command that runs program under the memory limit, and the settings it needs.
std::vector<std::string> limitedCommand(bool measuresTheContext, const char* program,
                                        RunSettings& settings) {
    if (kAddressSanitizer) {
        const char* options = std::getenv("ASAN_OPTIONS");
        std::string limited = options != nullptr && *options != '\0' ? options : "";
        limited += (limited.empty() ? "" : ":") + std::string(kSanitizerAllocationLimit);
        settings.setVariables.emplace_back("ASAN_OPTIONS", limited);
        return {program};
    }
    return {"prlimit", measuresTheContext ? kContextAddressSpaceLimit : kAddressSpaceLimit, "--",
            program};
}

struct AbsurdRun {
    const char* name;
    bool simulator;
    std::vector<std::string> arguments;  // "@name" stands for the file in the folder
    int exitCode;
    const char* message;
    bool measuresTheContext = false;
};

void appendBigEndian(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The CRC-32 of PNG chunks (ISO 3309), bit by bit.
uint32_t chunkCrc(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

void appendChunk(std::string& png, const std::string& type, const std::string& data) {
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    png += type + data;
    appendBigEndian(png, chunkCrc(type + data));
}

// The start of an 8-bit RGB PNG of width x height: a sound header and the first bytes of its
// image data, which is all a reader needs for the size; decoding it would fail.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", std::string("\x78\x9c\x00\x00", 4));
    appendChunk(png, "IEND", "");
    return png;
}

class AbsurdInput : public ToolTest {
protected:
    void SetUp() override {
        writeCameraFrame("frame.png", 192, 96, 0.0, kCalibration, 192, 96);
        writeFile(folder.file("big.png"), pngHeaderOnly(20000, 10000));
        writeFile(folder.file("empty.raw"), "");
    }
};

TEST_F(AbsurdInput, RefusedBeforeAnyWorkNamingTheField) {
    const AbsurdRun cases[] = {
        {"simulator, calibration frame of 10^30 pixels",
         true,
         {"--sample", "-o", "@frame-out.png", "-c",
          "2_47_48_48_0_0_90_47_144_48_0_0_90_1000000000000000000000000000000_96_4"},
         4,
         "value 13 (frame width) is 100000000000000000000000..., but must be from 1 to 32768 "
         "pixels"},
        {"simulator, calibration frame of 100000 x 50000 pixels",
         true,
         {"--sample", "-o", "@frame-out.png", "-c",
          "2_47_48_48_0_0_90_47_144_48_0_0_90_100000_50000_4"},
         4,
         "value 13 (frame width) is 100000, but must be from 1 to 32768 pixels"},
        {"radius of 10^300",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_1" + std::string(300, '0') + "_48_48_0_0_90_47_144_48_0_0_90_192_96_4"},
         4,
         "value 1 (lens 0 radius) is 100000000000000000000000..., but must be above 0 and at most "
         "the frame's diagonal"},
        {"radius written with an exponent",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_1e300_48_48_0_0_90_47_144_48_0_0_90_192_96_4"},
         4,
         "value 1 (lens 0 radius) \"1e300\" has an exponent; write the number in plain decimals"},
        {"angle of a million degrees",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_48_48_0_0_90_47_144_48_0_1000000_90_192_96_4"},
         4,
         "value 11 (lens 1 angle 2) is 1000000, but must be within -360 to 360 degrees"},
        {"centre at x = 1000000",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_1000000_48_0_0_90_47_144_48_0_0_90_192_96_4"},
         4,
         "value 2 (lens 0 centre x) is 1000000, but must be within a radius of the frame"},
        {"NaN angle",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c",
          "2_47_48_48_0_0_nan_47_144_48_0_0_90_192_96_4"},
         4,
         "value 6 (lens 0 angle 3) \"nan\" is not a finite number"},
        {"yaw of 1e308",
         false,
         {"-i", "@frame.png", "-o", "@out.png", "-c", kCalibration, "--yaw", "1e308"},
         2,
         "--yaw: 1e308 is out of range (-360 to 360 degrees)"},
        // llvmpipe, the renderer of this machine class, ends at 16384 pixels a side; the cpu
        // pipeline has no such limit, so these name an OpenGL one.
        {"picture of 20000 x 10000 pixels",
         false,
         {"-i", "@big.png", "-o", "@out.png", "-c", kCalibration, "--pipeline", "direct"},
         5,
         "the panorama of 20000 x 10000 pixels is larger than this OpenGL can render (the limit "
         "here is ",
         true},
        {"picture of 20000 x 10000 pixels into a small panorama",
         false,
         {"-i", "@big.png", "-o", "@out.png", "-c", kCalibration, "--pipeline", "direct",
          "--height", "1000"},
         5,
         "the camera frame of 20000 x 10000 pixels is larger than this OpenGL's textures can "
         "hold",
         true},
        {"raw frames of 20000 x 10000 pixels",
         false,
         {"--raw", "20000x10000", "-i", "@empty.raw", "-o", "@out.bgr", "-c", kCalibration,
          "--pipeline", "direct"},
         5,
         "the panorama of 20000 x 10000 pixels is larger than this OpenGL can render",
         true},
        {"raw frames of 8000 x 4000 pixels, within the limits: the empty stream is refused",
         false,
         {"--raw", "8000x4000", "-i", "@empty.raw", "-o", "@out.bgr", "-c", kCalibration,
          "--pipeline", "direct"},
         3,
         "the input \"@empty.raw\" holds no frames",
         true},
        {"empty raw stream",
         false,
         {"--raw", kFrameSize, "-i", "@empty.raw", "-o", "@out.bgr", "-c", kCalibration},
         3,
         "the input \"@empty.raw\" holds no frames"},
        // 64 engines of 16000 x 8000 frames into 8000 x 4000 panoramas would take 172 GiB.
        {"64 engines of 16000 x 8000 frames",
         false,
         {"--raw", "16000x8000", "--height", "4000", "--engines", "64", "-i", "@empty.raw", "-o",
          "@out.bgr", "-c", kCalibration},
         3,
         "warning: --engines 64 would take about 172.3 GiB and ",
         true},
    };
    for (const AbsurdRun& absurd : cases) {
        SCOPED_TRACE(absurd.name);
        RunSettings settings;
        std::vector<std::string> command =
            limitedCommand(absurd.measuresTheContext,
                           absurd.simulator ? kSimulateProgram : kStitchProgram, settings);
        for (const std::string& argument : absurd.arguments) {
            command.push_back(argument.size() > 1 && argument[0] == '@'
                                  ? folder.file(argument.substr(1))
                                  : argument);
        }
        const RunResult run = runProgram(command, settings);
        EXPECT_EQ(run.exitCode, absurd.exitCode) << run.standardError;
        std::string message = absurd.message;
        const size_t named = message.find("@empty.raw");
        if (named != std::string::npos) {
            message.replace(named, 10, folder.file("empty.raw"));
        }
        EXPECT_NE(run.standardError.find(message), std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(folder.listing(), "big.png empty.raw frame.png");
    }
}

}  // namespace
