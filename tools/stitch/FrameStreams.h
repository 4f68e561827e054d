// The two ends of the video pipeline: where camera frames come from and where panoramas go.
// Raw BGR24 streams are one pair (RawFrameSource, RawFrameSink); video files another. Each
// frame carries its presentation timestamp from the source to the sink; raw streams count
// frames instead.
#ifndef VANTORIX_STITCH_FRAMESTREAMS_H
#define VANTORIX_STITCH_FRAMESTREAMS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Image.h"
#include "RawFrames.h"

class FrameSource {
public:
    enum class Result {
        Frame,   // a whole frame was read
        End,     // the input ended cleanly (or was stopped)
        Broken,  // the input ended with a fault (cut short, damaged); what came before is good
    };
    virtual ~FrameSource() = default;

    // Fills `frame` (made by the engines' makeFrame()) with the next camera frame, in the
    // library's row layout, and its timestamp. Throws a ToolFailure when reading fails in a
    // way that spoils the run.
    virtual Result read(Image& frame, int64_t& timestamp) = 0;
    // From another thread, once the run stops early: a read that waits returns soon.
    virtual void stop() = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // Takes the panorama of the frame with this timestamp; its content is spent afterwards.
    // Throws a ToolFailure (kExitCannotWrite) when the output refuses it.
    virtual void write(Image& panorama, int64_t timestamp) = 0;
};

// A raw stream as a source: frames are numbered 0, 1, 2, ...; a stream that ends inside a
// frame is Broken, bytesOfLastFrame() saying how far into it.
class RawFrameSource : public FrameSource {
public:
    explicit RawFrameSource(RawFrameReader& reader);
    ~RawFrameSource() override;
    RawFrameSource(const RawFrameSource&) = delete;
    RawFrameSource& operator=(const RawFrameSource&) = delete;

    Result read(Image& frame, int64_t& timestamp) override;
    void stop() override;
    size_t bytesOfLastFrame() const { return reader.bytesOfLastFrame(); }

private:
    RawFrameReader& reader;
    int stopDescriptor;  // an eventfd that wakes a read waiting on a quiet pipe; -1 if refused
    int64_t nextFrame = 0;
};

class RawFrameSink : public FrameSink {
public:
    explicit RawFrameSink(RawFrameWriter& writer) : writer(writer) {}
    void write(Image& panorama, int64_t) override { writer.write(panorama); }

private:
    RawFrameWriter& writer;
};

#endif
