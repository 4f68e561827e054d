// Raw BGR24 streams: the packed rows of the stream must land at the library's 4-byte row
// starts and come back packed, frame after frame in one reused buffer, and the end of the
// stream must be told apart from a frame cut short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "ProgramRun.h"
#include "RawFrames.h"
#include "SceneComparison.h"
#include "ToolFailure.h"

namespace {

// Byte i of frame n of a packed stream of width x height frames.
uint8_t streamByte(int frame, size_t i) {
    return static_cast<uint8_t>((frame * 131 + i * 7) % 251);
}

std::string packedStream(int width, int height, int frames, size_t extraBytes = 0) {
    const size_t frameBytes = static_cast<size_t>(width) * 3 * height;
    std::string bytes;
    for (int n = 0; n < frames; ++n) {
        for (size_t i = 0; i < frameBytes; ++i) {
            bytes.push_back(static_cast<char>(streamByte(n, i)));
        }
    }
    for (size_t i = 0; i < extraBytes; ++i) {
        bytes.push_back(static_cast<char>(streamByte(frames, i)));
    }
    return bytes;
}

// Widths 5 (15 bytes a row, stride 16), 6 (18, stride 20) and 8 (24, stride 24: no padding).
class RawFrames : public ::testing::TestWithParam<int> {};

TEST_P(RawFrames, ReaderPutsEachPackedRowAtTheLibraryStride) {
    const int width = GetParam();
    const int height = 3;
    ScratchFolder folder;
    writeFile(folder.file("in.raw"), packedStream(width, height, 2));
    const int descriptor = open(folder.file("in.raw").c_str(), O_RDONLY);
    RawFrameReader reader(descriptor, width, height);
    EXPECT_EQ(reader.framesInFile(), 2u);
    Image frame = makeImage(width, height);
    EXPECT_EQ(frame.stride, static_cast<size_t>((width * 3 + 3) / 4 * 4));
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(reader.read(frame), RawFrameReader::Result::Frame);
        for (int y = 0; y < height; ++y) {
            for (int i = 0; i < width * 3; ++i) {
                ASSERT_EQ(frame.row(y)[i], streamByte(n, static_cast<size_t>(y * width * 3 + i)))
                    << "frame " << n << " row " << y << " byte " << i;
            }
        }
    }
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::End);
    close(descriptor);
}

TEST_P(RawFrames, WriterSendsPackedRowsWithoutTheFillerBytes) {
    const int width = GetParam();
    const int height = 4;
    ScratchFolder folder;
    const int descriptor = open(folder.file("out.raw").c_str(), O_WRONLY | O_CREAT, 0644);
    RawFrameWriter writer(descriptor);
    Image frame = makeImage(width, height);
    for (int n = 0; n < 2; ++n) {
        for (int y = 0; y < height; ++y) {
            for (size_t i = 0; i < frame.stride; ++i) {
                const bool filler = i >= static_cast<size_t>(width) * 3;
                frame.row(y)[i] =
                    filler ? 0xEE : streamByte(n, static_cast<size_t>(y * width * 3) + i);
            }
        }
        writer.write(frame);
    }
    close(descriptor);
    EXPECT_EQ(fileContent(folder.file("out.raw")), packedStream(width, height, 2));
}

INSTANTIATE_TEST_SUITE_P(Widths, RawFrames, ::testing::Values(5, 6, 8));

TEST(RawFrameReader, StreamEndingInsideAFrameIsTruncatedWithItsLength) {
    ScratchFolder folder;
    writeFile(folder.file("in.raw"), packedStream(6, 2, 2, 20));
    const int descriptor = open(folder.file("in.raw").c_str(), O_RDONLY);
    RawFrameReader reader(descriptor, 6, 2);
    EXPECT_EQ(reader.framesInFile(), 2u);
    Image frame = makeImage(6, 2);
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::Frame);
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::Frame);
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::Truncated);
    EXPECT_EQ(reader.bytesOfLastFrame(), 20u);
    EXPECT_EQ(reader.packedFrameBytes(), 36u);
    close(descriptor);
}

// A stream may deliver a frame in pieces; the reader must collect the rest. A sequenced-packet
// socket hands out one written piece per read, so the pieces are certain.
TEST(RawFrameReader, CollectsAFrameDeliveredInPieces) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    const std::string bytes = packedStream(6, 2, 1);
    for (size_t start = 0; start < bytes.size(); start += 5) {
        const size_t length = std::min<size_t>(5, bytes.size() - start);
        ASSERT_EQ(write(ends[1], bytes.data() + start, length), static_cast<ssize_t>(length));
    }
    close(ends[1]);
    RawFrameReader reader(ends[0], 6, 2);
    EXPECT_FALSE(reader.framesInFile().has_value());
    Image frame = makeImage(6, 2);
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::Frame);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(frame.row(0)[i], streamByte(0, static_cast<size_t>(i)));
        EXPECT_EQ(frame.row(1)[i], streamByte(0, static_cast<size_t>(18 + i)));
    }
    EXPECT_EQ(reader.read(frame), RawFrameReader::Result::End);
    close(ends[0]);
}

// Whether a stream is empty is seen before anything starts for its frames: from a file and
// from a pipe, the first byte looked at comes back in the first frame, and a file still
// counts its frames from where the stream stands.
TEST(RawFrameReader, EmptyStreamIsSeenFirstAndTheByteLookedAtIsKept) {
    const struct {
        const char* name;
        bool pipe;
        int frames;
    } cases[] = {{"empty file", false, 0},
                 {"file of two frames", false, 2},
                 {"empty pipe", true, 0},
                 {"pipe of two frames", true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string bytes = packedStream(5, 2, c.frames);
        int descriptor = -1;
        if (c.pipe) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            close(ends[1]);
            descriptor = ends[0];
        } else {
            writeFile(folder.file("in.raw"), bytes);
            descriptor = open(folder.file("in.raw").c_str(), O_RDONLY);
        }
        RawFrameReader reader(descriptor, 5, 2);
        EXPECT_EQ(reader.endsBeforeAnyData(), c.frames == 0);
        if (!c.pipe) {
            EXPECT_EQ(reader.framesInFile(), static_cast<uint64_t>(c.frames));
        }
        Image frame = makeImage(5, 2);
        for (int n = 0; n < c.frames; ++n) {
            ASSERT_EQ(reader.read(frame), RawFrameReader::Result::Frame);
            for (int i = 0; i < 15; ++i) {
                EXPECT_EQ(frame.row(0)[i], streamByte(n, static_cast<size_t>(i)));
                EXPECT_EQ(frame.row(1)[i], streamByte(n, static_cast<size_t>(15 + i)));
            }
        }
        EXPECT_EQ(reader.read(frame), RawFrameReader::Result::End);
        close(descriptor);
    }
}

// A pipe's buffer grows to the system's largest (or what the user's pipe quota leaves), and
// then holds that many bytes with no reader: a 4K frame passes in a few pieces. Anything that
// is not a pipe is left alone.
TEST(PipeBuffer, PipesAndFifosGrowToTheLargestOthersAreLeftAlone) {
    int largest = 0;
    std::ifstream("/proc/sys/fs/pipe-max-size") >> largest;
    ASSERT_GT(largest, 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int before = fcntl(ends[0], F_GETPIPE_SZ);
    const PipeBuffer raised = raisePipeBuffer(ends[1]);
    EXPECT_EQ(raised.before, before);
    EXPECT_EQ(raised.after, fcntl(ends[0], F_GETPIPE_SZ));
    EXPECT_GT(raised.after, before);
    EXPECT_LE(raised.after, largest);
    // Nothing reads: a write that does not wait takes the whole buffer.
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string bytes(static_cast<size_t>(raised.after), 'x');
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Raised again, from the other end: it stays.
    const PipeBuffer again = raisePipeBuffer(ends[0]);
    EXPECT_EQ(again.before, raised.after);
    EXPECT_EQ(again.after, raised.after);
    close(ends[0]);
    close(ends[1]);

    ScratchFolder folder;
    const std::string fifo = folder.file("frames.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fifoDescriptor = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fifoDescriptor, 0);
    EXPECT_GT(raisePipeBuffer(fifoDescriptor).after, before);
    close(fifoDescriptor);

    writeFile(folder.file("frames.raw"), "bytes");
    const int file = open(folder.file("frames.raw").c_str(), O_RDONLY);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    for (int descriptor : {file, sockets[0]}) {
        const PipeBuffer none = raisePipeBuffer(descriptor);
        EXPECT_EQ(none.before, 0);
        EXPECT_EQ(none.after, 0);
    }
    close(file);
    close(sockets[0]);
    close(sockets[1]);
}

TEST(RawFrameWriter, ClosedReaderIsAWriteFailure) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    signal(SIGPIPE, SIG_IGN);
    RawFrameWriter writer(ends[1]);
    Image frame = makeImage(4, 2);
    try {
        writer.write(frame);
        FAIL() << "writing to a closed pipe succeeded";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitCannotWrite);
        EXPECT_NE(std::string(failure.what()).find("closed"), std::string::npos) << failure.what();
    }
    close(ends[1]);
}

}  // namespace
