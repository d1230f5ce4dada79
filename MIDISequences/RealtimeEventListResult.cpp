/*
 * Copies each event into a zeroed render record, keeping one value copy in the scratch vector and
 * one heap clone chained after the previous tail. lastResult_ holds the head of that chain.
 * release walks the chain from the head and deletes each record, and both the next build and the
 * destructor call it.
 */
#include "MIDISequences/RealtimeEventListResult.h"

#include <cstring>
#include <limits>

RealtimeEventListResult::~RealtimeEventListResult() { release(); }

AURenderEvent* RealtimeEventListResult::build(std::span<const AUMIDIEvent> events) {
    // An empty span returns before release, so a list from an earlier build stays live in
    // lastResult() and tempList() keeps its old copies.
    if (events.empty()) return nullptr;
    if (lastResult_ != nullptr) release();

    // Swapping with a temporary frees the old capacity as well as the elements; reserve then sizes
    // the vector for this build alone.
    std::vector<AURenderEvent>().swap(tempListSort);
    tempListSort.reserve(events.size());
    AURenderEvent* head = nullptr;
    AURenderEvent* tail = nullptr;
    for (const AUMIDIEvent& event : events) {
        AURenderEvent record;
        // Zeroing the whole record clears the bytes of the other members that share its storage,
        // which assigning MIDI alone would leave undefined.
        std::memset(&record, 0, sizeof record);
        record.MIDI = event;
        record.head.next = nullptr;
        tempListSort.push_back(record);
        auto* node = new AURenderEvent(record);
        if (head == nullptr) head = node;
        // Links the previous record to this one, so records keep the order of the span.
        if (tail != nullptr) tail->head.next = node;
        tail = node;
    }
    lastResult_ = head;
    return head;
}

void RealtimeEventListResult::release() noexcept {
    AURenderEvent* record = lastResult_;
    while (record != nullptr) {
        // The link is read before the delete, because the record can't be touched once it is
        // freed.
        AURenderEvent* next = record->head.next;
        delete record;
        record = next;
    }
    lastResult_ = nullptr;
}

AUEventSampleTime RealtimeEventListResult::shifted(AUEventSampleTime time, std::int64_t offset) noexcept {
    AUEventSampleTime sum = 0;
    if (!__builtin_add_overflow(time, offset, &sum)) return sum;
    // For example, a time 10 below the maximum plus an offset of 20 overflows with a positive
    // offset and gives the maximum; an overflow with a negative offset gives the minimum.
    return offset > 0 ? std::numeric_limits<AUEventSampleTime>::max() : std::numeric_limits<AUEventSampleTime>::min();
}
