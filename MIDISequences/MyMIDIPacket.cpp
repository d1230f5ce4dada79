/*
 * Builds a packet owner in a shared_ptr and copies in up to four data bytes, setting length to the
 * count copied while the time stamp stays 0.
 */
#include "MIDISequences/MyMIDIPacket.h"

#include <algorithm>

std::shared_ptr<MyMIDIPacket> MyMIDIPacket::make(std::span<const std::uint8_t> data) {
    return std::make_shared<MyMIDIPacket>(Key{}, data);
}

MyMIDIPacket::MyMIDIPacket(Key, std::span<const std::uint8_t> data) {
    // Six input bytes give count 4 and length 4; an empty span gives length 0 and leaves the
    // zeroed data.
    const std::size_t count = std::min(data.size(), ext_.data.size());
    std::copy_n(data.begin(), count, ext_.data.begin());
    ext_.length = static_cast<std::uint16_t>(count);
}
