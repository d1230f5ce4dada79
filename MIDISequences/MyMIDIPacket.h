// A short MIDI packet (up to 4 data bytes) behind the head of the platform packet, and its owner
// with a fixed platform view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "CoreMIDI/MIDIPacket.h"

struct MIDIPacketEx {
    MIDITimeStamp timeStamp = 0;
    std::uint16_t length = 0;
    std::array<std::uint8_t, 4> data{};

    MIDIPacketEx() = default;
    // The caller keeps length at 4 or below.
    MIDIPacketEx(MIDITimeStamp timeStamp, std::uint16_t length, std::array<std::uint8_t, 4> data)
        : timeStamp(timeStamp), length(length), data(data) {}
};
static_assert(offsetof(MIDIPacketEx, timeStamp) == 0 && offsetof(MIDIPacketEx, length) == 8 &&
              offsetof(MIDIPacketEx, data) == 10 && sizeof(MIDIPacketEx) == 16);

// Made in a shared_ptr and never copied or moved: the pointers address its own record.
class MyMIDIPacket final {
    struct Key {};

public:
    // The first at most 4 bytes; the rest is dropped without a word.
    static std::shared_ptr<MyMIDIPacket> make(std::span<const std::uint8_t> data);

    MyMIDIPacket(Key, std::span<const std::uint8_t> data);
    MyMIDIPacket(const MyMIDIPacket&) = delete;
    MyMIDIPacket& operator=(const MyMIDIPacket&) = delete;

    MIDIPacketEx& ext() { return ext_; }
    MIDIPacketEx extCopy() const { return ext_; }
    void setExt(const MIDIPacketEx& record) { ext_ = record; }
    // Read through it: the head and at most `length` (4) data bytes, not a whole platform packet.
    MIDIPacket* MIDIPacketPtr() const { return packetPtr_; }
    std::uint8_t* dataPtr() const { return dataPtr_; }

private:
    MIDIPacketEx ext_;
    MIDIPacket* const packetPtr_ = reinterpret_cast<MIDIPacket*>(&ext_);
    std::uint8_t* const dataPtr_ = ext_.data.data();
};
