// A short queue between two threads of the video-file stages: the producer waits while it is
// full, the consumer while it is empty, and close() ends both waits (the consumer still gets
// what was queued before). Items are cheap handles (frame pointers), moved in and out.
#ifndef VANTORIX_STITCH_HANDOFF_H
#define VANTORIX_STITCH_HANDOFF_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

template <typename Item>
class HandOff {
public:
    explicit HandOff(size_t capacity) : capacity(capacity) {}

    // False when the hand-off was closed (the item stays with the caller).
    bool put(Item& item) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closed || items.size() < capacity; });
        if (closed) {
            return false;
        }
        items.push_back(std::move(item));
        changed.notify_all();
        return true;
    }

    // The oldest item; none once the hand-off is closed and empty.
    std::optional<Item> take() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closed || !items.empty(); });
        if (items.empty()) {
            return std::nullopt;
        }
        std::optional<Item> item(std::move(items.front()));
        items.pop_front();
        changed.notify_all();
        return item;
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        changed.notify_all();
    }

private:
    const size_t capacity;
    std::deque<Item> items;
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
};

#endif
