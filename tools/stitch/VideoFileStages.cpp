// Three frames per hand-off: enough to keep each pair of threads busy, few enough that the
// frames in flight stay a small part of the memory next to the engines' buffers.
#include "VideoFileStages.h"

#include <new>
#include <stdexcept>

#include "ToolFailure.h"

namespace {

constexpr size_t kFramesInFlight = 3;

// Makes empty frame shells without picture buffers. If one allocation fails, those already made
// are freed before the throw, since a vector of raw pointers frees nothing itself.
std::vector<AVFrame*> allocateFrames(size_t count) {
    std::vector<AVFrame*> frames;
    for (size_t i = 0; i < count; ++i) {
        AVFrame* frame = av_frame_alloc();
        if (frame == nullptr) {
            for (AVFrame*& made : frames) {
                av_frame_free(&made);
            }
            throw std::bad_alloc();
        }
        frames.push_back(frame);
    }
    return frames;
}

void freeFrames(std::vector<AVFrame*>& frames) {
    for (AVFrame*& frame : frames) {
        av_frame_free(&frame);
    }
}

}  // namespace

// The vector owns the frames from here to the destructor; the two hand-offs only pass pointers
// around. All frames start in empty, circulate through decoded and come back from read.
VideoFileSource::VideoFileSource(VideoFrameReader& readerIn, VideoStageClocks& clocksIn,
                                 const volatile std::sig_atomic_t* interruptIn)
    : reader(readerIn),
      clocks(clocksIn),
      interrupt(interruptIn),
      frames(allocateFrames(kFramesInFlight)),
      empty(kFramesInFlight),
      decoded(kFramesInFlight) {
    for (AVFrame* frame : frames) {
        empty.put(frame);
    }
    // A constructor that throws gets no destructor call, so the frames are freed here if the
    // thread cannot start.
    try {
        decoding = std::thread(&VideoFileSource::decodeFrames, this);
    } catch (...) {
        freeFrames(frames);
        throw;
    }
}

// The hand-offs are closed first so that a decoder waiting on one wakes and ends. Frames may be
// freed only after the join, as the thread could still be writing into one.
VideoFileSource::~VideoFileSource() {
    stop();
    decoding.join();
    freeFrames(frames);
}

void VideoFileSource::decodeFrames() {
    for (;;) {
        std::optional<AVFrame*> frame = empty.take();
        if (!frame) {
            break;
        }
        // Checked before each decode. The loop does not break here: decode goes on delivering what
        // is already inside the decoder until it reports the end.
        if (interrupt != nullptr && *interrupt != 0) {
            reader.stopReading();
        }
        bool got = false;
        try {
            StageClock::Span busy(clocks.decode);
            got = reader.decode(**frame);
        } catch (const ToolFailure& problem) {
            // Bad input is kept as text and becomes Result::Broken in read; other exceptions are
            // carried over whole and thrown again on the reading thread. In both cases got stays
            // false and the loop ends.
            if (problem.code == kExitBadInput) {
                decodeFailure = problem.what();
            } else {
                otherFailure = std::current_exception();
            }
        } catch (...) {
            otherFailure = std::current_exception();
        }
        if (!got || !decoded.put(*frame)) {
            break;
        }
    }
    {
        // The failure fields are written before this flag is set, and the flag before decoded
        // closes. A reader woken by the close can therefore wait for the flag and then read the
        // fields without a race.
        const std::lock_guard<std::mutex> lock(decoderMutex);
        decoderFinished = true;
    }
    decoderDone.notify_all();
    decoded.close();
}

void VideoFileSource::waitForDecoder() {
    std::unique_lock<std::mutex> lock(decoderMutex);
    decoderDone.wait(lock, [this] { return decoderFinished; });
}

// Reports bad input only; any other failure comes out of read. The flag stays set once the thread
// is done, so this may be called repeatedly.
std::string VideoFileSource::failure() {
    stop();
    waitForDecoder();
    return decodeFailure;
}

FrameSource::Result VideoFileSource::read(Image& image, int64_t& timestamp) {
    std::optional<AVFrame*> frame = decoded.take();
    if (!frame) {
        // The hand-off closes when the decoder ends, or at once when the pipeline stops
        // early, while the decoder may still be writing its failures: those are read once
        // it has finished (a stop has closed its hand-offs, so it finishes soon).
        waitForDecoder();
        if (otherFailure) {
            std::rethrow_exception(otherFailure);
        }
        return decodeFailure.empty() ? Result::End : Result::Broken;
    }
    {
        StageClock::Span busy(clocks.convert);
        reader.convert(**frame, image);
    }
    // The timestamp is taken before the unref, which resets the frame's fields. The unref drops
    // the decoded picture, while the shell goes back to empty for the next decode.
    timestamp = (*frame)->pts;
    av_frame_unref(*frame);
    empty.put(*frame);
    return Result::Frame;
}

void VideoFileSource::stop() {
    reader.stopReading();
    empty.close();
    decoded.close();
}

VideoFileSink::VideoFileSink(VideoFileWriter& writerIn, VideoStageClocks& clocksIn,
                             int64_t offsetIn)
    : writer(writerIn),
      clocks(clocksIn),
      offset(offsetIn),
      empty(kFramesInFlight),
      converted(kFramesInFlight) {
    for (size_t i = 0; i < kFramesInFlight; ++i) {
        frames.push_back(writer.makeFrame());
        empty.put(frames.back());
    }
    encoding = std::thread(&VideoFileSink::encodeFrames, this);
}

VideoFileSink::~VideoFileSink() {
    end();
    freeFrames(frames);
}

void VideoFileSink::end() {
    // Closing converted tells the encoder thread that no more frames come. empty closes only after
    // the join, because the thread still returns frames to it until then. The joinable check lets
    // finish and the destructor both call this.
    converted.close();
    if (encoding.joinable()) {
        encoding.join();
    }
    empty.close();
}

void VideoFileSink::encodeFrames() {
    for (;;) {
        std::optional<AVFrame*> frame = converted.take();
        if (!frame) {
            break;
        }
        try {
            StageClock::Span busy(clocks.encode);
            writer.encode(**frame);
        } catch (...) {
            {
                // The failure is stored before empty closes, so that write, woken by the close,
                // finds it and throws it on its own thread.
                std::lock_guard<std::mutex> lock(failureMutex);
                failure = std::current_exception();
            }
            // The converting side wakes and finds the failure.
            empty.close();
            break;
        }
        empty.put(*frame);
    }
}

void VideoFileSink::write(Image& panorama, int64_t timestamp) {
    // Waits for a frame the encoder thread has handed back, which slows the pipeline to the
    // encoder's pace instead of letting panoramas pile up.
    std::optional<AVFrame*> frame = empty.take();
    if (!frame) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (failure) {
            std::rethrow_exception(failure);
        }
        throw std::logic_error("a video file sink was written after its end");
    }
    {
        StageClock::Span busy(clocks.convertBack);
        writer.convert(panorama, **frame);
    }
    (*frame)->pts = timestamp - offset;
    converted.put(*frame);
}

void VideoFileSink::finish() {
    // Joining first means the failure is final and that nothing else uses the encoder. After a
    // failed encode the exception leaves here, so writer.finish does not write a trailer.
    // Otherwise the drain runs on this thread and counts as encoding time.
    end();
    {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    StageClock::Span busy(clocks.encode);
    writer.finish();
}
