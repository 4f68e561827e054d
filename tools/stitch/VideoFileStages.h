// The video-file ends of the pipeline, each split into two threads. The source decodes on a
// thread of its own (demuxing, decoding, handing the other streams' packets on) while the
// ring's reader converts decoded frames into the slots' BGR rows; the sink converts panoramas
// into the encoder's pixels on the ring's writer and encodes and muxes on a thread of its own.
// A few frames travel between the two threads of each end in short hand-offs.
#ifndef VANTORIX_STITCH_VIDEOFILESTAGES_H
#define VANTORIX_STITCH_VIDEOFILESTAGES_H

extern "C" {
#include <libavutil/frame.h>
}

#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameStreams.h"
#include "HandOff.h"
#include "StageClock.h"
#include "StitchEngines.h"
#include "VideoFileWriter.h"
#include "VideoFrameReader.h"

struct VideoStageClocks {
    StageClock decode;
    StageClock convert;
    StageClock stitch;
    StageClock convertBack;
    StageClock encode;
};

class VideoFileSource : public FrameSource {
public:
    // Starts decoding now. Once `interrupt` is set (by a signal handler) no further packets are
    // read; what the decoder holds still comes out.
    VideoFileSource(VideoFrameReader& reader, VideoStageClocks& clocks,
                    const volatile std::sig_atomic_t* interrupt);
    ~VideoFileSource() override;
    VideoFileSource(const VideoFileSource&) = delete;
    VideoFileSource& operator=(const VideoFileSource&) = delete;

    // Broken when the file could not be read or decoded past some frame: failure() says where.
    Result read(Image& frame, int64_t& timestamp) override;
    void stop() override;

    // Where the file broke ("" when it did not): stops the decoder and waits until it has
    // finished with its failure fields, which a stop before the end leaves it writing still.
    std::string failure();

private:
    void decodeFrames();
    // Blocks until decodeFrames has written its last failure.
    void waitForDecoder();

    VideoFrameReader& reader;
    VideoStageClocks& clocks;
    const volatile std::sig_atomic_t* interrupt;
    std::vector<AVFrame*> frames;
    HandOff<AVFrame*> empty;
    HandOff<AVFrame*> decoded;
    std::mutex decoderMutex;
    std::condition_variable decoderDone;
    bool decoderFinished = false;     // under decoderMutex
    std::string decodeFailure;        // written by the decoding thread before it finishes
    std::exception_ptr otherFailure;  // likewise: anything but bad input
    std::thread decoding;
};

class VideoFileSink : public FrameSink {
public:
    // Starts the encoding thread; `offset` is taken from every timestamp.
    VideoFileSink(VideoFileWriter& writer, VideoStageClocks& clocks, int64_t offset);
    ~VideoFileSink() override;
    VideoFileSink(const VideoFileSink&) = delete;
    VideoFileSink& operator=(const VideoFileSink&) = delete;

    void write(Image& panorama, int64_t timestamp) override;
    // Waits until every frame is encoded, then finishes the file. Throws what went wrong.
    void finish();

private:
    void encodeFrames();
    void end();

    VideoFileWriter& writer;
    VideoStageClocks& clocks;
    int64_t offset;
    std::vector<AVFrame*> frames;
    HandOff<AVFrame*> empty;
    HandOff<AVFrame*> converted;
    std::mutex failureMutex;
    std::exception_ptr failure;
    std::thread encoding;
};

// The engines with the stitch stage's clock running while they work.
class TimedEngines : public StitchEngines {
public:
    TimedEngines(StitchEngines& engines, StageClock& clock) : engines(engines), clock(clock) {}
    int engineCount() const override { return engines.engineCount(); }
    Image makeFrame() const override { return engines.makeFrame(); }
    Image makePanorama() const override { return engines.makePanorama(); }
    void stitch(int engine, const Image& frame, Image& panorama,
                const FrameExposure* exposure) override {
        StageClock::Span busy(clock);
        engines.stitch(engine, frame, panorama, exposure);
    }
    bool followsExposure() const override { return engines.followsExposure(); }
    // The measurement is stitching work, though the reader does it.
    FrameExposure followExposure(const Image& frame) override {
        StageClock::Span busy(clock);
        return engines.followExposure(frame);
    }
    void releaseThread() override { engines.releaseThread(); }
    void finishStarting() override { engines.finishStarting(); }
    bool waitUntilStarted(int engine) override { return engines.waitUntilStarted(engine); }

private:
    StitchEngines& engines;
    StageClock& clock;
};

#endif
