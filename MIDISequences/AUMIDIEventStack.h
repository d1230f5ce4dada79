// A fixed set of 512 preallocated MIDI event records handed out in turn, so that the render
// thread can take one per incoming event without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MIDISequences/AUMIDIEventEx.h"

class AUMIDIEventStack {
public:
    static constexpr std::int64_t MAXEVENTS = 512;

    // Makes every record: MIDI type, 256 zero data bytes, time 0.
    AUMIDIEventStack();
    ~AUMIDIEventStack();
    AUMIDIEventStack(const AUMIDIEventStack&) = delete;
    AUMIDIEventStack& operator=(const AUMIDIEventStack&) = delete;

    // [render thread] The next record, round robin; it comes round again after 512 calls.
    // No allocation, no lock: one thread only.
    const std::shared_ptr<AUMIDIEventEx>& next() noexcept;

private:
    std::vector<std::shared_ptr<AUMIDIEventEx>> items;
    std::int64_t currentIndex = 0;
};
