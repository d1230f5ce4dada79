/*
 * Stores a byte payload with a separately kept length, and prints both with hexadecimal and
 * character forms. Plain setData replaces the bytes and leaves the length alone. The two-argument
 * setData appends bytes and then sets the length to the new size. Subclasses reuse the dump
 * helpers.
 */
#include "MIDISequences/UserEvent.h"

#include "Common/Logging.h"
#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"
#include "MIDISequences/ByteText.h"
#include "MIDISequences/NodeText.h"

// Subclasses set their own status mask after this constructor has run.
UserEvent::UserEvent() { setStatusMask(STATUS_RESET); }

void UserEvent::dumpout() {
    EventNode::dumpout();
    using kivo::eventDumpLine;
    safeprint(eventDumpLine("length", kivo::describe(length())));
    safeprint(eventDumpLine("data", kivo::describe(data())));
    safeprint(eventDumpLine("hexadecimal", toHex()));
    safeprint(eventDumpLine("verbose", toText()));
}

std::uint32_t UserEvent::length() const { return length_; }
void UserEvent::setLength(std::uint32_t length) { length_ = length; }
std::vector<std::uint8_t> UserEvent::data() const { return data_; }
void UserEvent::setData(const std::vector<std::uint8_t>& data) { data_ = data; }

std::string UserEvent::toHex() const { return kivo::byteHex(data(), " "); }

std::string UserEvent::toText() const { return kivo::byteCharacters(data()); }

std::vector<std::uint8_t> UserEvent::getData() const { return data(); }

void UserEvent::setData(std::uint32_t, const std::vector<std::uint8_t>& bytes) {
    // The append works on a copy that goes back through the virtual setData, so an override sees
    // the full new payload. Example: holding 3 bytes, appending 2 gives length 5.
    auto held = data();
    held.insert(held.end(), bytes.begin(), bytes.end());
    setData(held);
    // The count is held in 32 bits; payloads stay far below that.
    setLength(static_cast<std::uint32_t>(held.size()));
}

// This counts the bytes held. It can differ from length() after a plain setData.
std::int64_t UserEvent::getLength() const { return static_cast<std::int64_t>(data().size()); }
