// Work handed from a render thread to the main queue as small plain records in a preallocated
// queue: the render side queues a record without allocating, locking or waiting; the main run
// loop performs the records in the main queue's order. When the queue is full the new record is
// dropped (the older ones keep their order), counted, and reported once on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Dispatch/RealtimeQueue.h"
#include "Dispatch/RunLoop.h"

namespace kivo {

template <typename Record, std::size_t Capacity>
class RenderWorkQueue final : public RenderWorkSource {
public:
    using Perform = std::function<void(const Record&)>;
    using ReportLoss = std::function<void(std::uint64_t lost)>;

    // [main thread] A queue that the main run loop drains while it lives.
    static std::shared_ptr<RenderWorkQueue> create(Perform perform, ReportLoss reportLoss) {
        std::shared_ptr<RenderWorkQueue> queue(new RenderWorkQueue(std::move(perform), std::move(reportLoss)));
        RunLoop::main().addRenderWorkSource(queue);
        return queue;
    }

    // [any thread, render-safe] Queues the record at the next place of the main queue's order;
    // false when the queue is full.
    bool push(const Record& record) noexcept {
        return queue_.tryPush(Entry{RunLoop::main().takeSequence(), record});
    }

    std::uint64_t nextSequence() override {
        if (!havePending_ && queue_.tryPop(pending_)) havePending_ = true;
        return havePending_ ? pending_.sequence : UINT64_MAX;
    }

    void performNext() override {
        if (!havePending_ && !queue_.tryPop(pending_)) return;
        havePending_ = false;
        if (perform_) perform_(pending_.record);
    }

    bool reportLosses() override {
        const std::uint64_t lost = queue_.takeDropped();
        if (lost == 0 || !reportLoss_) return false;
        reportLoss_(lost);
        return true;
    }

    static constexpr std::size_t capacity() { return Capacity; }

private:
    struct Entry {
        std::uint64_t sequence;
        Record record;
    };

    RenderWorkQueue(Perform perform, ReportLoss reportLoss)
        : perform_(std::move(perform)), reportLoss_(std::move(reportLoss)) {}

    Perform perform_;
    ReportLoss reportLoss_;
    RealtimeQueue<Entry, Capacity> queue_;
    // Main thread only: the oldest record, taken out of the queue to read its place.
    Entry pending_{};
    bool havePending_ = false;
};

}  // namespace kivo
