// The meta events that carry no value, a text, or a small number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/MIDIConstants.h"
#include "MIDISequences/MetaEvent.h"

// Two payload bytes, low byte first (files this system wrote carry it so).
class MetaSequenceNumberEvent : public MetaEvent {
public:
    MetaSequenceNumberEvent();
    MetaSequenceNumberEvent(double position, std::uint16_t number);
    // The meta event's lines, then the number.
    void dumpout() override;
    // 0 with a message when fewer than two bytes are held.
    virtual std::uint16_t getSequenceNumber() const;
    virtual void setSequenceNumber(std::uint16_t number);
};

// The nine text meta events differ only in their type byte.
class MetaTextualEvent : public MetaEvent {
public:
    // One character per payload byte, as toText(): no UTF-8 decoding.
    virtual std::string getText() const;
    // The text's UTF-8 bytes, without terminator.
    virtual void setText(const std::string& text);

protected:
    explicit MetaTextualEvent(std::uint8_t type);
    MetaTextualEvent(std::uint8_t type, double position, const std::string& text);
};

template <std::uint8_t Type>
class MetaTextEventOf : public MetaTextualEvent {
public:
    MetaTextEventOf() : MetaTextualEvent(Type) {}
    MetaTextEventOf(double position, const std::string& text) : MetaTextualEvent(Type, position, text) {}
};

class MetaTextEvent : public MetaTextEventOf<META_TEXT> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaCopyrightEvent : public MetaTextEventOf<META_COPYRIGHT> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaTrackNameEvent : public MetaTextEventOf<META_TRACKNAME> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaInstrumentNameEvent : public MetaTextEventOf<META_INSTRUMENTNAME> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaLyricsEvent : public MetaTextEventOf<META_LYRICS> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaMarkerEvent : public MetaTextEventOf<META_MARKER> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaCuePointEvent : public MetaTextEventOf<META_CUEPOINT> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaProgramNameEvent : public MetaTextEventOf<META_PROGRAMNAME> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};
class MetaDeviceNameEvent : public MetaTextEventOf<META_DEVICENAME> {
public:
    using MetaTextEventOf::MetaTextEventOf;
};

class MetaChannelPrefixEvent : public MetaEvent {
public:
    MetaChannelPrefixEvent();
    MetaChannelPrefixEvent(double position, std::uint8_t value);
    // 0 with a message when no byte is held.
    virtual std::uint8_t getPrefix() const;
    virtual void setPrefix(std::uint8_t value);
};

class MetaMidiPortEvent : public MetaEvent {
public:
    MetaMidiPortEvent();
    MetaMidiPortEvent(double position, std::uint8_t value);
    // 0 with a message when no byte is held.
    virtual std::uint8_t getPort() const;
    virtual void setPort(std::uint8_t value);
};

class MetaEndOfTrackEvent : public MetaEvent {
public:
    MetaEndOfTrackEvent();
    explicit MetaEndOfTrackEvent(double position);
};

// Opaque bytes; the length argument is not used (the byte count becomes the length).
class MetaSequencerSpecificEvent : public MetaEvent {
public:
    MetaSequencerSpecificEvent();
    MetaSequencerSpecificEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data);
};

// The bytes of a meta event of a type the readers do not know; its own type is 0xFF.
class MetaUnknownEvent : public MetaEvent {
public:
    MetaUnknownEvent();
    MetaUnknownEvent(double position, std::uint32_t length, const std::vector<std::uint8_t>& data);
};
