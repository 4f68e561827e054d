// Picture files against ffmpeg as the independent reader and writer: pixels must arrive as
// blue, green, red, first file row first, in the library's row stride; what the tools write
// must read back in ffmpeg as the same colours in the same places.
#include <gtest/gtest.h>

#include <string>

#include "ImageFile.h"
#include "ProgramRun.h"
#include "SceneComparison.h"
#include "ToolFailure.h"

namespace {

// The size is repeated as plain numbers further down ("7x5" for ffmpeg, the stride 24, the filler
// byte 21), so changing either constant means changing those as well.
constexpr int kWidth = 7;  // 21 bytes a row: the library stride pads each row to 24
constexpr int kHeight = 5;

// Red, green, blue of pixel (x, y) in the reference pictures.
uint8_t referenceRed(int x, int y) { return static_cast<uint8_t>(30 * x + y + 5); }
uint8_t referenceGreen(int x, int y) { return static_cast<uint8_t>(40 * y + 2 * x + 3); }
// No formula leaves the range of a byte, so the casts never wrap: over the 7 x 5 picture red runs
// from 5 to 189, green from 3 to 175 and blue from 60 to 200. Pixel (0, 0) is 5, 3, 200, so
// swapped channels show at once.
uint8_t referenceBlue(int x, int y) { return static_cast<uint8_t>(200 - 10 * x - 20 * y); }

// Packed rgb24 as ffmpeg's rawvideo takes and gives it: rows follow each other without filler, 7 *
// 5 * 3 = 105 bytes in all.
std::string referenceRgb() {
    std::string bytes;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            bytes.push_back(static_cast<char>(referenceRed(x, y)));
            bytes.push_back(static_cast<char>(referenceGreen(x, y)));
            bytes.push_back(static_cast<char>(referenceBlue(x, y)));
        }
    }
    return bytes;
}

// The function must return void because ASSERT_EQ returns from it; a failure ends this helper, not
// the test that called it.
void ffmpeg(const std::vector<std::string>& arguments) {
    // With -y an existing output file is replaced without a question, and -v error keeps the
    // captured error text down to what explains a failure.
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const RunResult run = runProgram(command);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
}

TEST(ImageFile, ReadsPngFromAnotherWriterAsBgrTopRowFirst) {
    ScratchFolder folder;
    writeFile(folder.file("in.rgb"), referenceRgb());
    ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "7x5", "-i", folder.file("in.rgb"),
            folder.file("picture.png")});
    const Image image = readImage(folder.file("picture.png"));
    // The size is asserted, not just expected, because the loop below would read outside a smaller
    // picture.
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    EXPECT_EQ(image.stride, 24u);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_EQ(image.pixel(x, y)[0], referenceBlue(x, y));
            EXPECT_EQ(image.pixel(x, y)[1], referenceGreen(x, y));
            EXPECT_EQ(image.pixel(x, y)[2], referenceRed(x, y));
        }
    }
}

// JPEG is lossy, and its colour subsampling blurs colour across pixels, so a large flat
// picture with distinct quadrants is read instead of the fine reference.
TEST(ImageFile, ReadsJpegFromAnotherWriterAsBgrTopRowFirst) {
    ScratchFolder folder;
    // A row takes 66 * 3 = 198 bytes, again no multiple of four. The bytes are in red, green, blue
    // order, the reverse of what the check below reads.
    std::string quadrants;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 66; ++x) {
            const bool right = x >= 33;
            const bool lower = y >= 32;
            quadrants +=
                lower ? (right ? std::string("\x20\x20\xE0", 3) : std::string("\x20\xE0\x20", 3))
                      : (right ? std::string("\xE0\x20\x20", 3) : std::string("\xE0\xE0\xE0", 3));
        }
    }
    writeFile(folder.file("in.rgb"), quadrants);
    ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "66x64", "-i", folder.file("in.rgb"),
            "-q:v", "2", folder.file("picture.jpg")});
    const Image image = readImage(folder.file("picture.jpg"));
    ASSERT_EQ(image.width, 66);
    ASSERT_EQ(image.height, 64);
    // The two levels in use, 0x20 and 0xE0, are 192 apart, so a tolerance of 24 absorbs JPEG's
    // loss but not a swapped channel or a flipped picture. The points checked lie at least 18
    // pixels from the borders between quadrants, away from blurred colour.
    auto near = [](const uint8_t* bgr, int blue, int green, int red) {
        return std::abs(bgr[0] - blue) < 24 && std::abs(bgr[1] - green) < 24 &&
               std::abs(bgr[2] - red) < 24;
    };
    EXPECT_TRUE(near(image.pixel(10, 10), 0xE0, 0xE0, 0xE0));  // white, top left
    EXPECT_TRUE(near(image.pixel(55, 10), 0x20, 0x20, 0xE0));  // red, top right
    EXPECT_TRUE(near(image.pixel(10, 50), 0x20, 0xE0, 0x20));  // green, bottom left
    EXPECT_TRUE(near(image.pixel(55, 50), 0xE0, 0x20, 0x20));  // blue, bottom right
}

TEST(ImageFile, WritesPngThatAnotherReaderSeesUnchanged) {
    ScratchFolder folder;
    Image image = makeImage(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            image.pixel(x, y)[0] = referenceBlue(x, y);
            image.pixel(x, y)[1] = referenceGreen(x, y);
            image.pixel(x, y)[2] = referenceRed(x, y);
        }
        // Seven pixels fill bytes 0 to 20, so 21 is the first filler byte.
        image.row(y)[21] = 0xAA;  // filler bytes must not reach the file
    }
    writeImage(image, folder.file("out.png"));
    ffmpeg({"-i", folder.file("out.png"), "-f", "rawvideo", "-pix_fmt", "rgb24",
            folder.file("out.rgb")});
    // Comparing the whole content also catches a filler byte that slipped in, since it would shift
    // all that follows.
    EXPECT_EQ(fileContent(folder.file("out.rgb")), referenceRgb());
    EXPECT_EQ(folder.listing(), "out.png out.rgb");
}

TEST(ImageFile, WritesJpegByItsExtension) {
    ScratchFolder folder;
    // Large enough that the waves of the test scene survive JPEG's colour subsampling.
    const Image image = makeTestScene(512, 256);
    writeImage(image, folder.file("out.JPEG"));
    const std::string bytes = fileContent(folder.file("out.JPEG"));
    ASSERT_GE(bytes.size(), 3u);
    // A JPEG file starts with the marker FF D8, and the next marker begins with another FF.
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF", 3));
    // With a peak of 255, 30 dB is a root mean square error of about 8 levels.
    EXPECT_GT(psnr(readImage(folder.file("out.JPEG")), image), 30.0);
}

// The message is a fragment looked for inside the failure's text, not the whole of it. The content
// is a std::string because cut pictures may hold zero bytes.
struct BadFile {
    const char* name;
    std::string content;
    const char* message;
};

TEST(ImageFile, UnreadableAndUndecodableFilesAreNamedInTheFailure) {
    ScratchFolder folder;
    // Halves of real pictures keep their opening signature, so they are recognised and must fail
    // later, in the decoding.
    writeImage(makeTestScene(64, 32), folder.file("good.png"));
    writeImage(makeTestScene(64, 32), folder.file("good.jpg"));
    const std::string png = fileContent(folder.file("good.png"));
    const std::string jpeg = fileContent(folder.file("good.jpg"));
    const BadFile cases[] = {
        {"empty.png", "", "neither a PNG nor a JPEG picture (the file is empty)"},
        {"text.png", "this is not a picture\n", "neither a PNG nor a JPEG picture"},
        {"cut.png", png.substr(0, png.size() / 2), "cannot decode"},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), "cannot decode"},
    };
    for (const BadFile& bad : cases) {
        writeFile(folder.file(bad.name), bad.content);
        try {
            readImage(folder.file(bad.name));
            // Reached only when nothing was thrown.
            ADD_FAILURE() << bad.name << " was read";
        } catch (const ToolFailure& failure) {
            EXPECT_EQ(failure.code, kExitBadInput) << bad.name;
            const std::string message = failure.what();
            EXPECT_NE(message.find(bad.message), std::string::npos) << message;
            EXPECT_NE(message.find(bad.name), std::string::npos) << message;
        }
    }
    // Kept out of the table because its file must not be written first.
    try {
        readImage(folder.file("missing.png"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitBadInput);
        EXPECT_NE(std::string(failure.what()).find("No such file"), std::string::npos);
    }
}

TEST(ImageFile, OutputNamesChooseTheFormat) {
    EXPECT_EQ(imageFormatForName("a/b.png"), ImageFormat::Png);
    EXPECT_EQ(imageFormatForName("B.PNG"), ImageFormat::Png);
    EXPECT_EQ(imageFormatForName("c.jpg"), ImageFormat::Jpeg);
    EXPECT_EQ(imageFormatForName("d.jpeg"), ImageFormat::Jpeg);
    // The last two contain ".png" where it must not count: in a folder's name and before the final
    // extension.
    for (const char* name : {"e.bmp", "noextension", "folder.png/file", "f.png.txt"}) {
        try {
            imageFormatForName(name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const ToolFailure& failure) {
            // A bad output name is a usage error, unlike the undecodable pictures above, which are
            // bad input.
            EXPECT_EQ(failure.code, kExitUsage);
        }
    }
}

}  // namespace
