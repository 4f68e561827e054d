// The buffers of the video pipeline: a small fixed ring of slots, each a camera frame and a
// panorama, made once and reused for the whole stream. Frame n of the stream always lives in
// slot n mod size. The reader, the engines' workers and the writer pass a slot on from one
// to the next in stream order (free -> read -> stitched -> free), and each waits here until
// the slot of the frame it wants has reached its stage, which gives back-pressure both ways.
#ifndef VANTORIX_STITCH_FRAMERING_H
#define VANTORIX_STITCH_FRAMERING_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "FrameExposure.h"
#include "Image.h"

class FrameRing {
public:
    struct Slot {
        Image frame;             // camera frame in the library's row layout
        Image panorama;          // its panorama, until the writer has sent it
        int64_t timestamp = 0;   // the frame's, from the source to the sink
        FrameExposure exposure;  // when the engines follow the exposure together: the frame's
    };

    // slotCount slots, each a copy of the two buffers given; allocates every buffer now.
    FrameRing(size_t slotCount, const Image& frame, const Image& panorama);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    size_t size() const { return slots.size(); }

    // Each wait returns the slot of frame `sequence` once it has reached the stage named, or
    // null when the run was stopped or, for the stitch and write stages, when the stream
    // ended before that frame. Frames must be asked for in stream order at each stage (the
    // workers, taking every n-th frame, keep that order between them).

    // The reader: waits until the slot has been written out and may be filled again.
    Slot* waitToRead(uint64_t sequence);
    void finishRead(uint64_t sequence);
    // The reader: the stream holds frames 0 .. frameCount - 1 and no more.
    void endStream(uint64_t frameCount);

    // A worker: waits until the frame has been read.
    Slot* waitToStitch(uint64_t sequence);
    void finishStitch(uint64_t sequence);

    // The writer: waits until the frame has been stitched.
    Slot* waitToWrite(uint64_t sequence);
    void finishWrite(uint64_t sequence);

    // Wakes every waiter, now and in future, with null: the run ends without finishing.
    void stop();
    bool stopped() const;

private:
    enum class Stage { Free, Read, Stitched };
    struct State {
        Stage stage = Stage::Free;
        uint64_t sequence = 0;  // the frame in the slot, when it is not free
    };

    Slot* waitFor(uint64_t sequence, Stage stage);
    void advance(uint64_t sequence, Stage from, Stage to);

    std::vector<Slot> slots;
    std::vector<State> states;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool streamEnded = false;
    uint64_t frameCount = 0;  // once streamEnded
    bool runStopped = false;
};

#endif
