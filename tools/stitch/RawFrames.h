// Raw BGR24 frame streams, as ffmpeg reads and writes them with -f rawvideo -pix_fmt bgr24:
// frames one after the other, rows tightly packed (width x 3 bytes). The library wants rows
// that start at multiples of 4 bytes; the reader and the writer convert in place in the
// caller's reusable Image, so a frame costs no allocation, and nothing is copied at all when a
// packed row already is a multiple of 4 bytes long.
#ifndef VANTORIX_TOOLS_RAWFRAMES_H
#define VANTORIX_TOOLS_RAWFRAMES_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Image.h"

class RawFrameReader {
public:
    enum class Result { Frame, End, Truncated, Stopped };

    // Reads from an open descriptor (standard input or a file), frames of width x height.
    RawFrameReader(int descriptor, int width, int height);

    // Fills frame, which must have been made by makeImage(width, height). Frame: a whole frame
    // was read. End: the stream ended at a frame boundary. Truncated: it ended inside a frame;
    // bytesOfLastFrame() tells how far. Stopped: the stop descriptor became readable first.
    // Throws a ToolFailure (kExitBadInput) on a read error.
    Result read(Image& frame);

    // From now on read() also watches `stopDescriptor` and gives up with Result::Stopped as
    // soon as it becomes readable, so that another thread can end a read that waits on a
    // quiet pipe. The reader never reads from it; -1 stops the watching.
    void stopWhenReadable(int stopDescriptor);

    // Waits for the stream's first byte, which the next read() returns as part of its frame;
    // true when the stream ends before it. So an empty stream is seen before anything is
    // started for its frames. Throws like read() on a read error.
    bool endsBeforeAnyData();

    size_t packedFrameBytes() const { return frameBytes; }
    size_t bytesOfLastFrame() const { return lastFrameBytes; }
    // Number of frames the input holds when it is a regular file, from its size.
    std::optional<uint64_t> framesInFile() const;

private:
    // Waits until the input has data (or an end, or an error) for read(2): true; or until the
    // stop descriptor is readable: false. Returns at once when there is no stop descriptor.
    bool waitForInput();

    int descriptor;
    int width;
    int height;
    size_t frameBytes;
    size_t lastFrameBytes = 0;
    int stopDescriptor = -1;
    int heldByte = -1;  // read by endsBeforeAnyData, not yet handed out
};

class RawFrameWriter {
public:
    explicit RawFrameWriter(int descriptor);

    // Writes frame with packed rows. The frame's rows are packed in place first, so its
    // content is spent afterwards (the next render overwrites it anyway). Throws a ToolFailure
    // (kExitCannotWrite) when the output refuses the data, for example a closed pipe.
    void write(Image& frame);

private:
    int descriptor;
};

// A pipe's buffer before and after raisePipeBuffer, in bytes; both 0 for anything not a pipe.
struct PipeBuffer {
    int before = 0;
    int after = 0;
};
// Raises the buffer of a pipe or FIFO to the largest the system allows a user
// (/proc/sys/fs/pipe-max-size, or less when the user's pipe quota is spent), so that a frame of
// megabytes passes in a few large pieces. Never lowers it; leaves anything else alone.
PipeBuffer raisePipeBuffer(int descriptor);

// Packs rows of `stride` bytes into rows of width x 3 bytes, front to back, in place.
void packRowsInPlace(Image& image);
// Spreads packed rows of width x 3 bytes out to the image's stride, back to front, in place.
void spreadRowsInPlace(Image& image);

#endif
