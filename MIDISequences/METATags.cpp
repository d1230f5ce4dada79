#include "MIDISequences/METATags.h"

#include <array>

#include "MIDISequences/NameTableRows.h"

namespace {

// Texts as the table has always shown them ("Meta Kex", "Meta Channel Preix", "Meta SMTPE Offset").
constexpr std::array<kivo::NameRow, 23> kMetaRows{{
    {0x00, "Meta Sequencer Number"},  // META_SEQUENCENUMBER
    {0x01, "Meta Text"},  // META_TEXTf
    {0x02, "Meta Copyright"},  // META_COPYRIGHT
    {0x03, "Meta Track Name"},  // META_TRACKNAME
    {0x04, "Meta Instrument Name"},  // META_INSTRUMENTNAME
    {0x05, "Meta Lyrics"},  // META_LYRICS
    {0x06, "Meta Marker"},  // META_MARKER
    {0x07, "Meta Cue Point"},  // META_CUEPOINT
    {0x08, "Meta Program Name"},  // META_PROGRAMNAME
    {0x09, "Meta Device Name"},  // META_DEVICENAME
    {0x20, "Meta Channel Preix"},  // META_CHANNELPREFIX
    {0x21, "Meta MIDI Port"},  // META_MIDIPORT
    {0x2F, "Meta End Of Track"},  // META_EOT
    {0x51, "Meta Set Tempo"},  // META_SETTEMPO
    {0x54, "Meta SMTPE Offset"},  // META_SMTPOFFSET
    {0x58, "Meta Time Signature"},  // META_TIMESIGNATURE
    {0x59, "Meta Kex"},  // META_KEYSIGNATURE
    {0x7F, "Meta Sequencer Specific"},  // META_SPECIFIC
    {0xF0, "Meta SysEx"},  // META_SYSEX
    {0xFF, "Meta Unknown"},  // META_UNKNOWN
    {0xF1, "Meta Extended Note"},  // META_EXTENDEDNOTE
    {0xF2, "Meta AU Parameter"},  // META_AUPARAMETER
    {0xF3, "Meta AU Preset"},  // META_AUPRESET
}};

}  // namespace

std::optional<METATags> METATagsTable::fromRaw(std::uint8_t value) {
    if (!kivo::findNameRow(kMetaRows, value)) return std::nullopt;
    return static_cast<METATags>(value);
}

std::string METATagsTable::getName(std::uint8_t number) {
    return std::string(kivo::findNameRow(kMetaRows, number).value_or("Meta Unknown"));
}
