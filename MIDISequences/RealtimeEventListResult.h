// The result list of the event-list sorter and mixer: one heap record per kept event, linked
// through head.next in output order, owned here until the next build, release() or destruction.
// Allocates per build, so not for the render thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"

class RealtimeEventListResult {
public:
    RealtimeEventListResult() = default;
    // Frees the records of the last result.
    ~RealtimeEventListResult();
    RealtimeEventListResult(const RealtimeEventListResult&) = delete;
    RealtimeEventListResult& operator=(const RealtimeEventListResult&) = delete;

    // Builds a list of `events` in the given order, each record a copy of the event with a null
    // link before linking; tempList() is refilled and lastResult() set. With no events nothing is
    // allocated, nothing changes and the result is null. A list still live is freed first.
    AURenderEvent* build(std::span<const AUMIDIEvent> events);
    // Frees the records of the last result and forgets it; nothing when there is none.
    void release() noexcept;

    // `time` + `offset`, held at the limits of the 64-bit range instead of overflowing.
    static AUEventSampleTime shifted(AUEventSampleTime time, std::int64_t offset) noexcept;

    // Value copies of the records of the last non-empty result, in output order.
    const std::vector<AURenderEvent>& tempList() const { return tempListSort; }
    // The first record of the live result; null when there is none.
    const AURenderEvent* lastResult() const { return lastResult_; }

private:
    std::vector<AURenderEvent> tempListSort;
    AURenderEvent* lastResult_ = nullptr;
};
