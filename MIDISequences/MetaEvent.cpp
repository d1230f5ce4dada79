/*
 * Holds a MIDI file meta event as a user event: it keeps the meta type byte, clears the status
 * mask, and stores the length given at construction. holdsBytes lets readers check the payload
 * size before indexing it, logging the message when there are too few bytes.
 */
#include "MIDISequences/MetaEvent.h"

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"

MetaEvent::MetaEvent() : MetaEvent(META_SPECIFIC, 0) {}

MetaEvent::MetaEvent(std::uint8_t type, std::uint32_t length) : type_(type) {
    setStatusMask(0);
    setLength(length);
}

void MetaEvent::dumpout() { UserEvent::dumpout(); }

std::uint8_t MetaEvent::type() const { return type_; }
void MetaEvent::setType(std::uint8_t type) { type_ = type; }

void MetaEvent::replacePayload(const std::vector<std::uint8_t>& bytes) {
    setData(std::vector<std::uint8_t>{});
    setData(static_cast<std::uint32_t>(bytes.size()), bytes);
}

bool MetaEvent::holdsBytes(std::size_t count, const char* message) const {
    // Example: a count of 3 against 2 stored bytes logs the message and returns false.
    if (data().size() >= count) return true;
    safeprint(message);
    return false;
}
