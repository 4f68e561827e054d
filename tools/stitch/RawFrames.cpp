// The conversions work in place: a packed row i starts at i x packed, an aligned row at
// i x stride >= i x packed, so spreading out runs from the last row to the first and packing
// from the first to the last, and no row is overwritten before it has moved.
#include "RawFrames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ToolFailure.h"

void packRowsInPlace(Image& image) {
    const size_t packed = packedStride(image.width);
    // With a width of 640, a row is 1920 bytes, already a multiple of 4, and nothing has to move.
    if (packed == image.stride) {
        return;
    }
    for (int y = 1; y < image.height; ++y) {
        // Source and destination can overlap, hence memmove. At width 5, rows of 15 bytes sit 16
        // apart: row 1 moves from byte 16 to 15, row 2 from 32 to 30. Row 0 is already in place.
        std::memmove(image.pixels.data() + static_cast<size_t>(y) * packed, image.row(y), packed);
    }
}

void spreadRowsInPlace(Image& image) {
    const size_t packed = packedStride(image.width);
    if (packed == image.stride) {
        return;
    }
    // At width 5, moving row 1 first would fill bytes 16 to 30 and destroy byte 30, where packed
    // row 2 begins.
    for (int y = image.height - 1; y >= 1; --y) {
        std::memmove(image.row(y), image.pixels.data() + static_cast<size_t>(y) * packed, packed);
    }
}

PipeBuffer raisePipeBuffer(int descriptor) {
    PipeBuffer buffer;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return buffer;
    }
    buffer.before = buffer.after = fcntl(descriptor, F_GETPIPE_SZ);
    // A failed query leaves -1 in both fields; resetting them reports the pipe like anything that
    // is not one, with zeros.
    if (buffer.before <= 0) {
        buffer = PipeBuffer();
        return buffer;
    }
    int largest = 1 << 20;  // the kernel's default limit
    // If the file cannot be opened, the extraction leaves the default in place.
    std::ifstream("/proc/sys/fs/pipe-max-size") >> largest;
    // Past the user's quota (fs.pipe-user-pages-soft) the kernel refuses with EPERM: halve.
    for (int size = largest; size > buffer.before; size /= 2) {
        const int set = fcntl(descriptor, F_SETPIPE_SZ, size);
        if (set > 0) {
            // The kernel may round the request up, so the size it returns is recorded, not the one
            // asked for.
            buffer.after = set;
            break;
        }
    }
    return buffer;
}

RawFrameReader::RawFrameReader(int descriptor, int width, int height)
    : descriptor(descriptor),
      width(width),
      height(height),
      frameBytes(packedStride(width) * static_cast<size_t>(height)) {}

void RawFrameReader::stopWhenReadable(int descriptorToWatch) { stopDescriptor = descriptorToWatch; }

bool RawFrameReader::waitForInput() {
    if (stopDescriptor < 0) {
        return true;
    }
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) >= 0) {
            break;
        }
        if (errno != EINTR) {
            return true;  // let read() itself meet and report the problem
        }
    }
    // A stop request wins even when input is ready too. Otherwise the input has data, an end or an
    // error, which the following read(2) meets.
    return (watched[1].revents & POLLIN) == 0;
}

RawFrameReader::Result RawFrameReader::read(Image& frame) {
    // Checked before any byte is stored, since the loop below writes frameBytes bytes into the
    // buffer without further bounds checks.
    if (frame.width != width || frame.height != height ||
        frame.pixels.size() < frame.stride * static_cast<size_t>(height)) {
        throw std::logic_error("raw frame buffer does not match the stream's frame size");
    }
    uint8_t* destination = frame.pixels.data();
    size_t filled = 0;
    // The byte taken by endsBeforeAnyData() opens this frame; clearing it ensures it is handed out
    // only once.
    if (heldByte >= 0 && frameBytes > 0) {
        destination[filled++] = static_cast<uint8_t>(heldByte);
        heldByte = -1;
    }
    while (filled < frameBytes) {
        if (!waitForInput()) {
            // The bytes already read stay in the frame and are not kept for a later call, so
            // reading on after a stop in mid-frame would start off a frame boundary.
            lastFrameBytes = filled;
            return Result::Stopped;
        }
        // A pipe may deliver less than was asked for, so each pass requests only what is missing.
        const ssize_t count = ::read(descriptor, destination + filled, frameBytes - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because building the message may itself change errno.
            const int error = errno;
            throw ToolFailure(kExitBadInput, "cannot read the input: " + systemErrorText(error));
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<size_t>(count);
    }
    lastFrameBytes = filled;
    if (filled == 0) {
        return Result::End;
    }
    if (filled < frameBytes) {
        return Result::Truncated;
    }
    // Rows arrive packed at the front of the buffer and are spread only once the frame is whole; a
    // truncated one stays packed.
    spreadRowsInPlace(frame);
    return Result::Frame;
}

bool RawFrameReader::endsBeforeAnyData() {
    if (heldByte >= 0) {
        return false;
    }
    for (;;) {
        uint8_t byte = 0;
        const ssize_t count = ::read(descriptor, &byte, 1);
        if (count == 1) {
            // Held as an int so that each byte value, 0 to 255, differs from -1, which means none
            // is held.
            heldByte = byte;
            return false;
        }
        if (count == 0) {
            return true;
        }
        if (errno != EINTR) {
            const int error = errno;
            throw ToolFailure(kExitBadInput, "cannot read the input: " + systemErrorText(error));
        }
    }
}

std::optional<uint64_t> RawFrameReader::framesInFile() const {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || frameBytes == 0) {
        return std::nullopt;
    }
    // A byte held back for the next frame is still the stream's.
    const off_t position = lseek(descriptor, 0, SEEK_CUR) - (heldByte >= 0 ? 1 : 0);
    const uint64_t remaining =
        static_cast<uint64_t>(status.st_size) - static_cast<uint64_t>(position > 0 ? position : 0);
    // Counts from the present position and drops a partial last frame. With 100-byte frames, a
    // 300-byte file and one byte held, the corrected position 0 gives 3 frames, where 1 would give
    // 2.
    return remaining / frameBytes;
}

RawFrameWriter::RawFrameWriter(int descriptor) : descriptor(descriptor) {}

void RawFrameWriter::write(Image& frame) {
    packRowsInPlace(frame);
    const uint8_t* source = frame.pixels.data();
    const size_t total = packedStride(frame.width) * static_cast<size_t>(frame.height);
    size_t written = 0;
    // write(2) may accept only part of the data, so the rest is offered again until all of it is
    // out.
    while (written < total) {
        const ssize_t count = ::write(descriptor, source + written, total - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            // EPIPE is seen here only if SIGPIPE is ignored, blocked or handled; by default that
            // signal ends the process first.
            throw ToolFailure(kExitCannotWrite,
                              error == EPIPE
                                  ? std::string("the output was closed by its reader")
                                  : "cannot write the output: " + systemErrorText(error));
        }
        written += static_cast<size_t>(count);
    }
}
