// A Standard MIDI File meta event: a type byte and the payload bytes that follow the type and the
// length in a file (without 0xFF, the type and the count). Base of every meta event class and a
// generic meta event by itself.
#pragma once

#include <cstdint>

#include "MIDISequences/UserEvent.h"

class MetaEvent : public UserEvent {
public:
    MetaEvent();

    // The user event's dump; no line of its own.
    void dumpout() override;

    virtual std::uint8_t type() const;
    virtual void setType(std::uint8_t type);

protected:
    // A meta event of the given type whose declared length is `length`, with no payload bytes.
    MetaEvent(std::uint8_t type, std::uint32_t length);
    // Replaces the payload and sets length to its byte count: what every typed setter does.
    void replacePayload(const std::vector<std::uint8_t>& bytes);
    // True when the payload holds at least `count` bytes; otherwise prints `message` through
    // safeprint. Only the byte count counts, never `length`.
    bool holdsBytes(std::size_t count, const char* message) const;

private:
    std::uint8_t type_;
};
