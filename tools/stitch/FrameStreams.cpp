// Without an eventfd (refused) the run still stops; only a read that waits on a quiet pipe
// then waits for the pipe's next data.
#include "FrameStreams.h"

#include <sys/eventfd.h>
#include <unistd.h>

RawFrameSource::RawFrameSource(RawFrameReader& readerIn)
    : reader(readerIn), stopDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (stopDescriptor >= 0) {
        reader.stopWhenReadable(stopDescriptor);
    }
}

// The reader outlives the source; it must not go on watching a descriptor that is closed.
RawFrameSource::~RawFrameSource() {
    reader.stopWhenReadable(-1);
    if (stopDescriptor >= 0) {
        close(stopDescriptor);
    }
}

FrameSource::Result RawFrameSource::read(Image& frame, int64_t& timestamp) {
    switch (reader.read(frame)) {
        case RawFrameReader::Result::Frame:
            timestamp = nextFrame++;
            return Result::Frame;
        case RawFrameReader::Result::Truncated:
            return Result::Broken;
        case RawFrameReader::Result::End:
        case RawFrameReader::Result::Stopped:
            break;
    }
    return Result::End;
}

void RawFrameSource::stop() {
    if (stopDescriptor >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopDescriptor, &one, sizeof one);
    }
}
