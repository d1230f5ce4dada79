// Splits a render-event list by MIDI channel: for instance k (0 to 15) a new list of the
// channel-k messages that the channel filter passes plus the system messages whose low status
// nibble is k; for instance -1 the system messages only. Output records are heap-allocated one
// by one, so this is not for the render thread. One caller at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "MIDISequences/ChannelFilter.h"

class AUMIDIEventListSplitter : public ChannelFilter {
public:
    // Instance slots; also the exclusive upper bound of a valid instance number.
    static constexpr std::int64_t NUMSAMPLERS = 16;

    AUMIDIEventListSplitter() = default;
    // Frees the lists still recorded in the slots.
    ~AUMIDIEventListSplitter() override;

    // Builds the list for `instance` (-1 or 0 to NUMSAMPLERS - 1) from the MIDI and SysEx events
    // of the list starting at `allEvents` (null: empty), in input order with times and bytes
    // unchanged. Each record copies the event's 24-byte MIDI view (three data bytes; `length`
    // as it was) with a null `next`. Null when nothing was built. For 0 to 15 the head (even
    // null) replaces slot `instance` without freeing what it held, unless no event survived
    // the collection; the slot owns that list. A list for -1 belongs to the caller
    // (releaseList()). An instance out of range changes nothing. The input is only read.
    virtual AURenderEvent* splitRealtimeEventListHead(const AURenderEvent* allEvents, std::int64_t instance);
    // Frees the list recorded for `instance` and empties the slot; -1 and out-of-range
    // numbers are ignored.
    virtual void deallocateRealtimeEventListHead(std::int64_t instance);

    // The head recorded for `instance`; null when empty or out of range.
    const AURenderEvent* channelHead(std::int64_t instance) const;

    // Frees a list this class built that no slot records (one built for instance -1, or one
    // that a later split replaced in its slot).
    static void releaseList(AURenderEvent* head) noexcept;

private:
    // Events that survived the collection pass of the current call, in input order.
    std::vector<AUMIDIEvent> tempListME;
    // A copy of every record the current call created, in creation order; never read back.
    std::vector<AURenderEvent> tempListRE;
    std::array<AURenderEvent*, NUMSAMPLERS> channelHeads{};
};
