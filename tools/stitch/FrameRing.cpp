// One mutex and one condition guard every slot: the ring changes a few times per frame, at
// most some hundred times a second, so waking all waiters on each change costs nothing next
// to a frame, and one lock keeps the hand-over easy to follow. The buffers themselves are
// touched outside the lock, by the one thread that holds the slot in its stage.
#include "FrameRing.h"

#include <stdexcept>

FrameRing::FrameRing(size_t slotCount, const Image& frame, const Image& panorama)
    : slots(slotCount, Slot{frame, panorama, 0, FrameExposure{}}), states(slotCount) {
    if (slotCount == 0) {
        throw std::logic_error("a frame ring needs at least one slot");
    }
}

FrameRing::Slot* FrameRing::waitFor(uint64_t sequence, Stage stage) {
    const size_t index = static_cast<size_t>(sequence % slots.size());
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (runStopped) {
            return nullptr;
        }
        const State& state = states[index];
        if (stage == Stage::Free) {
            // The slot's earlier frame, sequence - size, has been written (the writer goes in
            // order), so this frame may be read into it.
            if (state.stage == Stage::Free) {
                return &slots[index];
            }
        } else {
            if (state.stage == stage && state.sequence == sequence) {
                return &slots[index];
            }
            if (streamEnded && sequence >= frameCount) {
                return nullptr;
            }
        }
        changed.wait(lock);
    }
}

void FrameRing::advance(uint64_t sequence, Stage from, Stage to) {
    const size_t index = static_cast<size_t>(sequence % slots.size());
    {
        std::lock_guard<std::mutex> lock(mutex);
        State& state = states[index];
        if (state.stage != from || (from != Stage::Free && state.sequence != sequence)) {
            throw std::logic_error("frame ring: a slot was passed on out of turn");
        }
        state.stage = to;
        state.sequence = sequence;
    }
    changed.notify_all();
}

FrameRing::Slot* FrameRing::waitToRead(uint64_t sequence) { return waitFor(sequence, Stage::Free); }

void FrameRing::finishRead(uint64_t sequence) { advance(sequence, Stage::Free, Stage::Read); }

void FrameRing::endStream(uint64_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        streamEnded = true;
        frameCount = count;
    }
    changed.notify_all();
}

FrameRing::Slot* FrameRing::waitToStitch(uint64_t sequence) {
    return waitFor(sequence, Stage::Read);
}

void FrameRing::finishStitch(uint64_t sequence) { advance(sequence, Stage::Read, Stage::Stitched); }

FrameRing::Slot* FrameRing::waitToWrite(uint64_t sequence) {
    return waitFor(sequence, Stage::Stitched);
}

void FrameRing::finishWrite(uint64_t sequence) { advance(sequence, Stage::Stitched, Stage::Free); }

void FrameRing::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        runStopped = true;
    }
    changed.notify_all();
}

bool FrameRing::stopped() const {
    std::lock_guard<std::mutex> lock(mutex);
    return runStopped;
}
