/*
 * Builds MAXEVENTS records up front, each with MAXBYTES of zeroed room, and next() cycles through
 * them by index.
 */
#include "MIDISequences/AUMIDIEventStack.h"

AUMIDIEventStack::AUMIDIEventStack() {
    items.reserve(MAXEVENTS);
    const std::vector<std::uint8_t> zeros(AUMIDIEventEx::MAXBYTES, 0);
    for (std::int64_t i = 0; i < MAXEVENTS; ++i)
        items.push_back(std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, zeros, AUMIDIEventEx::MAXBYTES, 0));
}

AUMIDIEventStack::~AUMIDIEventStack() { items.clear(); }

const std::shared_ptr<AUMIDIEventEx>& AUMIDIEventStack::next() noexcept {
    // The index wraps before use, so it never reaches past the last record.
    if (currentIndex >= static_cast<std::int64_t>(items.size())) currentIndex = 0;
    return items[static_cast<std::size_t>(currentIndex++)];
}
