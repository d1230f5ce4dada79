// Rebuilds a render-event list as a time-sorted list of the channel messages (0x80 to 0xEF)
// whose channels the filter passes, with their sample times shifted by an offset. The result
// records are heap-allocated one by one, so this is not for the render thread. One caller at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "MIDISequences/AUMIDIEventEx.h"
#include "MIDISequences/ChannelFilter.h"
#include "MIDISequences/RealtimeEventListResult.h"

class AUMIDIEventListSorter : public ChannelFilter {
public:
    AUMIDIEventListSorter() = default;

    // Open to users; the sorter never touches it.
    std::vector<std::shared_ptr<AUMIDIEventEx>>& specialEvents() { return specialEvents_; }
    const std::vector<std::shared_ptr<AUMIDIEventEx>>& specialEvents() const { return specialEvents_; }

    // Frees the previous result, then builds a new one from the list starting at `event` (null:
    // empty): MIDI and SysEx-typed events with a channel status of a passing channel, each a copy
    // of its 24-byte MIDI view (three data bytes, `length` as it was) at time + `offset`
    // (saturating), stably sorted by time. Null, allocating nothing, when none is kept; the
    // list stays valid until the next call, deallocateRealtimeEventListHead() or destruction.
    // The input is only read.
    virtual AURenderEvent* sortEvents(const AURenderEvent* event, std::int64_t offset = 0);
    // Frees the last result.
    virtual void deallocateRealtimeEventListHead();

    // Copies of the last non-empty result's records, and the head of the live result.
    const std::vector<AURenderEvent>& tempListSort() const { return result.tempList(); }
    const AURenderEvent* lastResult() const { return result.lastResult(); }

private:
    std::vector<std::shared_ptr<AUMIDIEventEx>> specialEvents_;
    RealtimeEventListResult result;
};
