// One platform meta event with a payload of any length, in one zeroed allocation of exactly
// 12 + n bytes that the object owns and frees once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "AudioToolbox/MusicSequence.h"

class MyMetaEvent final {
    struct Key {};

public:
    static std::shared_ptr<MyMetaEvent> make(std::uint8_t type, std::span<const std::uint8_t> data);

    MyMetaEvent(Key, std::uint8_t type, std::span<const std::uint8_t> data);
    ~MyMetaEvent();
    MyMetaEvent(const MyMetaEvent&) = delete;
    MyMetaEvent& operator=(const MyMetaEvent&) = delete;

    // Lends the record for the call only; body neither keeps nor writes through it.
    void withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const;

private:
    std::int64_t size_;
    std::uint8_t* mem_;
};

// Builds a sequencer-specific event of three zero bytes, lends it to a body that does nothing and
// lets it go.
void test_MyMetaEvent();
