// Nothing in the frame path allocates: the ring's buffers are made before the threads start,
// the reader spreads the packed rows of the stream out to the library's stride in place and
// the writer packs them back in place. Each engine, once started, takes the next frame no
// engine has taken yet, so the first engine stitches while the others are still starting and
// a faster engine takes more frames; the writer takes the frames in stream order whichever
// engine finishes first, and a slot goes back to the reader only once its panorama has been
// written, so a slow output holds the whole pipeline back instead of piling frames up. At most
// one frame per engine is taken and not yet stitched, so the ring's slots always suffice.
//
// Engines that follow the exposure together have it measured on the reader, which alone sees
// every frame in stream order: each slot carries its frame's exposure to whichever engine
// takes it.
//
// Ending: the reader ends the stream at the first frame it cannot read whole (end of input, a
// truncated frame, a read error), and everything before that frame is still stitched and
// written. Any other failure, a closed output above all, stops the ring at once, and the
// source is told to stop so that a reader waiting on a quiet pipe wakes.
#include "VideoStitch.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FrameRing.h"
#include "ToolFailure.h"

namespace {

class VideoRun {
public:
    VideoRun(FrameSource& input, StitchEngines& engines, FrameSink& output, Progress& progress)
        : input(input),
          engines(engines),
          output(output),
          progress(progress),
          engineCount(engines.engineCount()),
          followingExposure(engines.followsExposure()),
          ring(ringSlotsFor(engineCount), engines.makeFrame(), engines.makePanorama()) {}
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

    FrameSource& input;
    StitchEngines& engines;
    FrameSink& output;
    Progress& progress;
    const int engineCount;
    const bool followingExposure;
    FrameRing ring;

    // The next frame no engine has taken.
    std::atomic<uint64_t> nextSequence{0};

    std::mutex failureMutex;
    std::exception_ptr firstFailure;
    // Written by one thread each, read by run() after the threads have joined.
    bool truncated = false;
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
    input.stop();
}

void VideoRun::readFrames() {
    uint64_t sequence = 0;
    try {
        for (;; ++sequence) {
            FrameRing::Slot* slot = ring.waitToRead(sequence);
            if (slot == nullptr) {
                break;
            }
            const FrameSource::Result read = input.read(slot->frame, slot->timestamp);
            if (read != FrameSource::Result::Frame) {
                truncated = read == FrameSource::Result::Broken;
                break;
            }
            if (followingExposure) {
                slot->exposure = engines.followExposure(slot->frame);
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
        if (!engines.waitUntilStarted(engine)) {
            return;
        }
        for (;;) {
            const uint64_t sequence = nextSequence.fetch_add(1);
            FrameRing::Slot* slot = ring.waitToStitch(sequence);
            if (slot == nullptr) {
                break;
            }
            engines.stitch(engine, slot->frame, slot->panorama,
                           followingExposure ? &slot->exposure : nullptr);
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
                output.write(slot->panorama, slot->timestamp);
            } catch (const WriteFailure&) {
                throw;
            } catch (const ToolFailure& failure) {
                throw ToolFailure(
                    failure.code,
                    std::string(failure.what()) +
                        (framesWritten == 0
                             ? std::string(" before any frame was written")
                             : " after " + std::to_string(framesWritten) + " whole frames"));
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
    // The engines still to start start here, on the thread that made them, while the first
    // ones stitch.
    engines.finishStarting();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
    VideoResult result;
    result.frames = framesWritten;
    result.truncated = truncated;
    return result;
}

}  // namespace

size_t ringSlotsFor(int engineCount) {
    return static_cast<size_t>(engineCount > 0 ? engineCount : 1) + 3;
}

VideoResult stitchVideo(RawFrameReader& input, StitchEngines& engines, RawFrameWriter& output,
                        Progress& progress) {
    RawFrameSource source(input);
    RawFrameSink sink(output);
    VideoResult result = stitchVideo(source, engines, sink, progress);
    if (result.truncated) {
        result.bytesOfLastFrame = source.bytesOfLastFrame();
    }
    return result;
}

VideoResult stitchVideo(FrameSource& input, StitchEngines& engines, FrameSink& output,
                        Progress& progress) {
    // The engines were started on this thread; the last one started is still current here and
    // must be free before its worker's first stitch can take it up.
    engines.releaseThread();
    VideoRun run(input, engines, output, progress);
    return run.run();
}
