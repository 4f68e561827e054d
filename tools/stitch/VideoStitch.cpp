// Nothing in the frame path allocates: the ring's buffers are made before the threads start,
// the reader spreads the packed rows of the stream out to the library's stride in place and
// the writer packs them back in place. Engine e stitches frames e, e + n, e + 2n, ...; the
// writer takes the frames in stream order whichever engine finishes first, and a slot goes
// back to the reader only once its panorama has been written, so a slow output holds the
// whole pipeline back instead of piling frames up.
//
// Ending: the reader ends the stream at the first frame it cannot read whole (end of input, a
// truncated frame, a read error), and everything before that frame is still stitched and
// written. Any other failure, a closed output above all, stops the ring at once; an eventfd
// wakes the reader should it wait on a quiet input pipe.
#include "VideoStitch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FrameRing.h"
#include "ToolFailure.h"

namespace {

// A descriptor that becomes readable when the run stops. Without one (eventfd refused) the
// run still stops, only a reader waiting on a quiet pipe then waits for its next data.
class StopEvent {
public:
    StopEvent() : descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopEvent() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    int watched() const { return descriptor; }
    void raise() const {
        if (descriptor >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
        }
    }

private:
    int descriptor;
};

class VideoRun {
public:
    VideoRun(RawFrameReader& input, StitchEngines& engines, RawFrameWriter& output,
             Progress& progress)
        : input(input),
          engines(engines),
          output(output),
          progress(progress),
          engineCount(engines.engineCount()),
          ring(ringSlotsFor(engineCount), engines.makeFrame(), engines.makePanorama()) {
        if (stopEvent.watched() >= 0) {
            input.stopWhenReadable(stopEvent.watched());
        }
    }

    // The reader outlives the run; it must not go on watching a descriptor that is closed.
    ~VideoRun() { input.stopWhenReadable(-1); }
    VideoRun(const VideoRun&) = delete;
    VideoRun& operator=(const VideoRun&) = delete;

    VideoResult run();

private:
    void readFrames();
    void stitchFrames(int engine);
    void writeFrames();
    // Keeps the first failure; the run goes on to drain what was read before it.
    void recordFailure(std::exception_ptr failure);
    // Keeps the first failure and stops the run now.
    void stopWith(std::exception_ptr failure);

    RawFrameReader& input;
    StitchEngines& engines;
    RawFrameWriter& output;
    Progress& progress;
    const int engineCount;
    FrameRing ring;
    StopEvent stopEvent;

    std::mutex failureMutex;
    std::exception_ptr firstFailure;
    // Written by one thread each, read by run() after the threads have joined.
    bool truncated = false;
    size_t bytesOfLastFrame = 0;
    uint64_t framesWritten = 0;
};

void VideoRun::recordFailure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (!firstFailure) {
        firstFailure = failure;
    }
}

void VideoRun::stopWith(std::exception_ptr failure) {
    recordFailure(failure);
    ring.stop();
    stopEvent.raise();
}

void VideoRun::readFrames() {
    uint64_t sequence = 0;
    try {
        for (;; ++sequence) {
            FrameRing::Slot* slot = ring.waitToRead(sequence);
            if (slot == nullptr) {
                break;
            }
            const RawFrameReader::Result read = input.read(slot->frame);
            if (read != RawFrameReader::Result::Frame) {
                if (read == RawFrameReader::Result::Truncated) {
                    truncated = true;
                    bytesOfLastFrame = input.bytesOfLastFrame();
                }
                break;
            }
            ring.finishRead(sequence);
        }
    } catch (...) {
        recordFailure(std::current_exception());
    }
    ring.endStream(sequence);
}

void VideoRun::stitchFrames(int engine) {
    try {
        for (uint64_t sequence = static_cast<uint64_t>(engine);;
             sequence += static_cast<uint64_t>(engineCount)) {
            FrameRing::Slot* slot = ring.waitToStitch(sequence);
            if (slot == nullptr) {
                break;
            }
            engines.stitch(engine, slot->frame, slot->panorama);
            ring.finishStitch(sequence);
        }
    } catch (...) {
        stopWith(std::current_exception());
    }
    engines.releaseThread();
}

void VideoRun::writeFrames() {
    try {
        for (uint64_t sequence = 0;; ++sequence) {
            FrameRing::Slot* slot = ring.waitToWrite(sequence);
            if (slot == nullptr) {
                break;
            }
            try {
                output.write(slot->panorama);
            } catch (const ToolFailure& failure) {
                throw ToolFailure(failure.code, std::string(failure.what()) + " after " +
                                                    std::to_string(framesWritten) +
                                                    " whole frames");
            }
            ring.finishWrite(sequence);
            ++framesWritten;
            progress.frameDone();
        }
    } catch (...) {
        stopWith(std::current_exception());
    }
}

VideoResult VideoRun::run() {
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(engineCount) + 2);
    try {
        threads.emplace_back(&VideoRun::writeFrames, this);
        for (int engine = 0; engine < engineCount; ++engine) {
            threads.emplace_back(&VideoRun::stitchFrames, this, engine);
        }
        threads.emplace_back(&VideoRun::readFrames, this);
    } catch (const std::system_error& error) {
        stopWith(std::make_exception_ptr(ToolFailure(
            kExitNoRenderer, std::string("cannot start the stitch threads: ") + error.what())));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    VideoResult result;
    result.frames = framesWritten;
    result.truncated = truncated;
    result.bytesOfLastFrame = bytesOfLastFrame;
    return result;
}

}  // namespace

size_t ringSlotsFor(int engineCount) {
    return static_cast<size_t>(engineCount > 0 ? engineCount : 1) + 3;
}

VideoResult stitchVideo(RawFrameReader& input, StitchEngines& engines, RawFrameWriter& output,
                        Progress& progress) {
    // The engines were started on this thread; the last one started is still current here and
    // must be free before its worker's first stitch can take it up.
    engines.releaseThread();
    VideoRun run(input, engines, output, progress);
    return run.run();
}
