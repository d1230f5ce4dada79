/*
 * Builds the typed meta events that hold a small number, a text or raw bytes on top of MetaEvent.
 * Each default constructor fixes the type byte and a declared length but adds no payload. Each
 * positional constructor delegates to it, sets the position and then calls the typed setter, which
 * goes through replacePayload so payload and length agree. Getters read back from data() after a
 * holdsBytes check, so an event made by the default constructor and never set prints its message
 * and yields 0.
 */
#include "MIDISequences/MetaEvents.h"

#include "Common/Logging.h"
#include "Foundation/Describe.h"
#include "MIDISequences/ByteText.h"
#include "MIDISequences/NodeText.h"

namespace {
constexpr const char* kSequenceNumberMessage = "Fehler: Das Sequenznummer Event ist nicht initialisiert.";
constexpr const char* kPrefixMessage = "Fehler: Das Prefix Event ist nicht initialisiert.";
}  // namespace

// Declares length 2 but holds no bytes, so getSequenceNumber prints the message and returns 0
// until setSequenceNumber runs.
MetaSequenceNumberEvent::MetaSequenceNumberEvent() : MetaEvent(META_SEQUENCENUMBER, 2) {}

MetaSequenceNumberEvent::MetaSequenceNumberEvent(double position, std::uint16_t number) : MetaSequenceNumberEvent() {
    setPosition(position);
    setSequenceNumber(number);
}

void MetaSequenceNumberEvent::dumpout() {
    MetaEvent::dumpout();
    safeprint(kivo::eventDumpLine("number", kivo::describe(getSequenceNumber())));
}

std::uint16_t MetaSequenceNumberEvent::getSequenceNumber() const {
    if (!holdsBytes(2, kSequenceNumberMessage)) return 0;
    const auto bytes = data();
    // Low byte first: the bytes {0x34, 0x12} give 0x34 | 0x1200 = 0x1234.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void MetaSequenceNumberEvent::setSequenceNumber(std::uint16_t number) {
    // Splits the number to match the reader above: 0x1234 is stored as 0x34 then 0x12, and the
    // length becomes 2.
    replacePayload({static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)});
}

MetaTextualEvent::MetaTextualEvent(std::uint8_t type) : MetaEvent(type, 0) {}

MetaTextualEvent::MetaTextualEvent(std::uint8_t type, double position, const std::string& text)
    : MetaTextualEvent(type) {
    setPosition(position);
    setText(text);
}

std::string MetaTextualEvent::getText() const { return kivo::byteCharacters(data()); }

// Each char is copied as one byte as it stands, so a multi-byte UTF-8 character takes several
// payload bytes and the length counts bytes, not characters.
void MetaTextualEvent::setText(const std::string& text) { replacePayload(std::vector<std::uint8_t>(text.begin(), text.end())); }

MetaChannelPrefixEvent::MetaChannelPrefixEvent() : MetaEvent(META_CHANNELPREFIX, 1) {}

MetaChannelPrefixEvent::MetaChannelPrefixEvent(double position, std::uint8_t value) : MetaChannelPrefixEvent() {
    setPosition(position);
    setPrefix(value);
}

// Reads the single byte only after holdsBytes has confirmed that it exists, so a default-built
// event yields 0.
std::uint8_t MetaChannelPrefixEvent::getPrefix() const { return holdsBytes(1, kPrefixMessage) ? data()[0] : 0; }

void MetaChannelPrefixEvent::setPrefix(std::uint8_t value) { replacePayload({value}); }

MetaMidiPortEvent::MetaMidiPortEvent() : MetaEvent(META_MIDIPORT, 1) {}

MetaMidiPortEvent::MetaMidiPortEvent(double position, std::uint8_t value) : MetaMidiPortEvent() {
    setPosition(position);
    setPort(value);
}

std::uint8_t MetaMidiPortEvent::getPort() const { return holdsBytes(1, kPrefixMessage) ? data()[0] : 0; }

void MetaMidiPortEvent::setPort(std::uint8_t value) { replacePayload({value}); }

// Declared length 0 and no setter, so the event carries only its type and position.
MetaEndOfTrackEvent::MetaEndOfTrackEvent() : MetaEvent(META_EOT, 0) {}

MetaEndOfTrackEvent::MetaEndOfTrackEvent(double position) : MetaEndOfTrackEvent() { setPosition(position); }

MetaSequencerSpecificEvent::MetaSequencerSpecificEvent() : MetaEvent(META_SPECIFIC, 0) {}

MetaSequencerSpecificEvent::MetaSequencerSpecificEvent(double position, std::uint32_t length,
                                                       const std::vector<std::uint8_t>& data)
    : MetaSequencerSpecificEvent() {
    setPosition(position);
    setData(length, data);
}

MetaUnknownEvent::MetaUnknownEvent() : MetaEvent(META_UNKNOWN, 0) {}

MetaUnknownEvent::MetaUnknownEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data)
    : MetaUnknownEvent() {
    setPosition(position);
    setData(length, data);
}
