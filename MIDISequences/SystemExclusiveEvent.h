// A system-exclusive message. `data` holds the bytes exactly as given: the 0xF0/0xF7 framing is
// neither added nor removed.
#pragma once

#include <cstdint>

#include "MIDISequences/UserEvent.h"

class SystemExclusiveEvent : public UserEvent {
public:
    SystemExclusiveEvent();

    // Exactly four lines: type, length, data and hexadecimal form.
    void dumpout() override;

    std::uint8_t start() const { return start_; }
    std::uint8_t stop() const { return stop_; }
    virtual std::uint8_t type() const;
    virtual void setType(std::uint8_t type);

private:
    const std::uint8_t start_ = 0xF0;
    const std::uint8_t stop_ = 0xF7;
    std::uint8_t type_ = 0xF0;
};
