// An event with a payload of any number of bytes. `length` and `data` are independent fields:
// only setData(len, bytes) sets the length from the byte count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MIDISequences/EventNode.h"

class UserEvent : public EventNode {
public:
    UserEvent();

    // The base lines, then length, data, hexadecimal and text form.
    void dumpout() override;

    virtual std::uint32_t length() const;
    virtual void setLength(std::uint32_t length);
    virtual std::vector<std::uint8_t> data() const;
    // Replaces the payload; the length stays.
    virtual void setData(const std::vector<std::uint8_t>& data);
    // "%2X " per byte: "F0  5 7F ".
    virtual std::string toHex() const;
    // One character per byte (see kivo::byteCharacters).
    virtual std::string toText() const;
    // A new list with the payload's bytes.
    virtual std::vector<std::uint8_t> getData() const;
    // Appends the bytes and sets length to the byte count now held; `len` is not used.
    virtual void setData(std::uint32_t len, const std::vector<std::uint8_t>& data);
    // The number of payload bytes (not `length`).
    virtual std::int64_t getLength() const;

    using EventNode::toHex;

private:
    std::uint32_t length_ = 0;
    std::vector<std::uint8_t> data_;
};
