// Meta-event type bytes of the standard MIDI file and five marks of the song model's own, with
// their display names. Scoped: the case names are also the names of the meta-type constants,
// which keep values of their own (0xF1 to 0xF3 are 0xFF there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class METATags : std::uint8_t {
    META_SEQUENCENUMBER = 0x00,
    META_TEXTf = 0x01,
    META_COPYRIGHT = 0x02,
    META_TRACKNAME = 0x03,
    META_INSTRUMENTNAME = 0x04,
    META_LYRICS = 0x05,
    META_MARKER = 0x06,
    META_CUEPOINT = 0x07,
    META_PROGRAMNAME = 0x08,
    META_DEVICENAME = 0x09,
    META_CHANNELPREFIX = 0x20,
    META_MIDIPORT = 0x21,
    META_EOT = 0x2F,
    META_SETTEMPO = 0x51,
    META_SMTPOFFSET = 0x54,
    META_TIMESIGNATURE = 0x58,
    META_KEYSIGNATURE = 0x59,
    META_SPECIFIC = 0x7F,
    META_SYSEX = 0xF0,
    META_UNKNOWN = 0xFF,
    META_EXTENDEDNOTE = 0xF1,
    META_AUPARAMETER = 0xF2,
    META_AUPRESET = 0xF3,
};

class METATagsTable {
public:
    static std::optional<METATags> fromRaw(std::uint8_t value);
    // "Meta Unknown" for a number without a row.
    static std::string getName(std::uint8_t number);
};
