/*
 * Encodes and decodes the payloads of the fixed-structure meta events. Setters write the parts in
 * payload order through replacePayload. Getters check the byte count with holdsBytes, then copy
 * each byte into a newly made value record, so callers can change the record without touching the
 * event. The V getters repeat the count check before calling the record getter, which makes them
 * return "" rather than a text built from a default record.
 */
#include "MIDISequences/MetaValueEvents.h"

#include "Common/MIDIConstants.h"
#include "Foundation/Describe.h"

using kivo::describe;

namespace {
constexpr const char* kTempoMessage = "Fehler: Das Tempo Event ist nicht initialisiert.";
constexpr const char* kOffsetMessage = "Fehler: Das SMTP Event ist nicht initialisiert.";
constexpr const char* kSignatureMessage = "Fehler: Das Signatur Event ist nicht initialisiert.";

// 2 raised to the power byte; beyond 7 the denominator has no byte value and reads as 0.
std::uint8_t denominatorOf(std::uint8_t power) { return power > 7 ? 0 : static_cast<std::uint8_t>(1u << power); }
}  // namespace

// Declared length 3 with no bytes, so until setTempo runs, getTempo prints the message and returns
// a default Tempo.
MetaSetTempoEvent::MetaSetTempoEvent() : MetaEvent(META_SETTEMPO, 3) {}

MetaSetTempoEvent::MetaSetTempoEvent(double position, std::uint8_t value1, std::uint8_t value2, std::uint8_t value3)
    : MetaSetTempoEvent() {
    setPosition(position);
    setTempo(value1, value2, value3);
}

std::shared_ptr<Tempo> MetaSetTempoEvent::getTempo() const {
    auto tempo = std::make_shared<Tempo>();
    // The record is made before the check, so a short payload still yields a non-null record with
    // its default fields.
    if (!holdsBytes(3, kTempoMessage)) return tempo;
    const auto bytes = data();
    // bytes[0] is the most significant: {0x07, 0xA1, 0x20} stand for 0x07A120, kept here as three
    // separate bytes.
    tempo->setB1(bytes[0]);
    tempo->setB2(bytes[1]);
    tempo->setB3(bytes[2]);
    return tempo;
}

std::string MetaSetTempoEvent::getTempoV() const {
    // Without this check the message would still print once, but the text would be built from a
    // default record instead of being empty.
    if (!holdsBytes(3, kTempoMessage)) return "";
    const auto tempo = getTempo();
    return describe(tempo->b1()) + ", " + describe(tempo->b2()) + ", " + describe(tempo->b3());
}

void MetaSetTempoEvent::setTempo(std::uint8_t value1, std::uint8_t value2, std::uint8_t value3) {
    replacePayload({value1, value2, value3});
}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent() : MetaEvent(META_SMTPOFFSET, 5) {}

MetaSMTPOffsetEvent::MetaSMTPOffsetEvent(double position, std::uint8_t hours, std::uint8_t minutes,
                                         std::uint8_t seconds, std::uint8_t frames, std::uint8_t fract)
    : MetaSMTPOffsetEvent() {
    setPosition(position);
    setOffset(hours, minutes, seconds, frames, fract);
}

std::shared_ptr<SMTPOffset> MetaSMTPOffsetEvent::getOffset() const {
    auto offset = std::make_shared<SMTPOffset>();
    if (!holdsBytes(5, kOffsetMessage)) return offset;
    const auto bytes = data();
    // The hours byte is copied as the payload holds it, frame-rate bits included; nothing here
    // masks them off.
    offset->setHours(bytes[0]);
    offset->setMinutes(bytes[1]);
    offset->setSeconds(bytes[2]);
    offset->setFrames(bytes[3]);
    offset->setFract(bytes[4]);
    return offset;
}

std::string MetaSMTPOffsetEvent::getOffsetV() const {
    // Same early check as getTempoV: a short payload gives "" rather than five default fields
    // joined by colons.
    if (!holdsBytes(5, kOffsetMessage)) return "";
    const auto offset = getOffset();
    return describe(offset->hours()) + ":" + describe(offset->minutes()) + ":" + describe(offset->seconds()) + ":" +
           describe(offset->frames()) + ":" + describe(offset->fract());
}

void MetaSMTPOffsetEvent::setOffset(std::uint8_t hours, std::uint8_t minutes, std::uint8_t seconds,
                                    std::uint8_t frames, std::uint8_t fract) {
    replacePayload({hours, minutes, seconds, frames, fract});
}

MetaTimeSignatureEvent::MetaTimeSignatureEvent() : MetaEvent(META_TIMESIGNATURE, 4) {}

MetaTimeSignatureEvent::MetaTimeSignatureEvent(double position, std::uint8_t numerator, std::uint8_t denumerator,
                                               std::uint8_t _8th, std::uint8_t _32nd)
    : MetaTimeSignatureEvent() {
    setPosition(position);
    setSignature(numerator, denumerator, _8th, _32nd);
}

std::shared_ptr<TimeSignature> MetaTimeSignatureEvent::getSignature() const {
    auto signature = std::make_shared<TimeSignature>();
    if (!holdsBytes(4, kSignatureMessage)) return signature;
    const auto bytes = data();
    signature->setNumerator(bytes[0]);
    // Turns the power byte into the denominator itself: 3 gives 1 << 3 = 8, so {6, 3, 24, 8} reads
    // as 6/8. A power of 8 would give 256, which does not fit in a byte, hence 0.
    signature->setDenumerator(denominatorOf(bytes[1]));
    signature->set_8th(bytes[2]);
    signature->set_32nd(bytes[3]);
    return signature;
}

std::string MetaTimeSignatureEvent::getSignatureV() const {
    if (!holdsBytes(4, kSignatureMessage)) return "";
    const auto signature = getSignature();
    return describe(signature->numerator()) + "/" + describe(signature->denumerator()) + ", " +
           describe(signature->_8th()) + ", " + describe(signature->_32nd());
}

void MetaTimeSignatureEvent::setSignature(std::uint8_t numerator, std::uint8_t denumerator, std::uint8_t _8th,
                                          std::uint8_t _32nd) {
    // The denominator goes in as the power byte, so a 4/4 bar is set with 2, and passing 4 would
    // read back as 16.
    replacePayload({numerator, denumerator, _8th, _32nd});
}

MetaKeySignatureEvent::MetaKeySignatureEvent() : MetaEvent(META_KEYSIGNATURE, 2) {}

MetaKeySignatureEvent::MetaKeySignatureEvent(double position, std::uint8_t sf, std::uint8_t mi)
    : MetaKeySignatureEvent() {
    setPosition(position);
    setSignature(sf, mi);
}

std::shared_ptr<KeySignature> MetaKeySignatureEvent::getSignature() const {
    auto signature = std::make_shared<KeySignature>();
    if (!holdsBytes(2, kSignatureMessage)) return signature;
    const auto bytes = data();
    // sf stays an unsigned byte: three flats, -3 in two's complement, is held and read back as
    // 253.
    signature->setSf(bytes[0]);
    signature->setMi(bytes[1]);
    return signature;
}

std::string MetaKeySignatureEvent::getSignatureV() const {
    if (!holdsBytes(2, kSignatureMessage)) return "";
    const auto signature = getSignature();
    return describe(signature->mi()) + ", " + describe(signature->sf());
}

void MetaKeySignatureEvent::setSignature(std::uint8_t sf, std::uint8_t mi) { replacePayload({sf, mi}); }
