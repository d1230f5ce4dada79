// A MIDI packet: a time stamp, a byte count and up to 256 data bytes.
#pragma once

#include <cstddef>
#include <cstdint>

using MIDITimeStamp = std::uint64_t;

struct MIDIPacket {
    MIDITimeStamp timeStamp;
    std::uint16_t length;
    std::uint8_t data[256];
};
static_assert(offsetof(MIDIPacket, timeStamp) == 0 && offsetof(MIDIPacket, length) == 8 &&
              offsetof(MIDIPacket, data) == 10);
