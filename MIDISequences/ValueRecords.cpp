/*
 * Converts a pitch-bend number to and from its two bytes, msb low and lsb high. For example, 0x34
 * and 0x12 give 0x1234.
 */
#include "MIDISequences/ValueRecords.h"

std::uint16_t PitchBend::getIntValue() {
    setValue(static_cast<std::uint16_t>(msb() | (lsb() << 8)));
    return value();
}

void PitchBend::setIntValue(std::uint16_t value) {
    setValue(value);
    setMsb(static_cast<std::uint8_t>(value & 0xFF));
    setLsb(static_cast<std::uint8_t>(value >> 8));
}
