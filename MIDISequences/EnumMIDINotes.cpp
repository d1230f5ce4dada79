/*
 * Maps pitch-class numbers 0 to 11 to sharp names and to enum cases, and rejects any number
 * outside that range.
 */
#include "MIDISequences/EnumMIDINotes.h"

#include <array>

namespace {
constexpr std::array<std::string_view, 12> kPitchClassNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};
}

std::string EnumMIDINotesTable::getName(std::int64_t number) {
    if (number < 0 || number >= 12) return "";
    return std::string(kPitchClassNames[static_cast<std::size_t>(number)]);
}

// Only the sharp sign is tested, so "Bb" or an empty text counts as a white key.
bool EnumMIDINotesTable::isBlackKey(std::string_view name) { return name.find('#') != std::string_view::npos; }

std::optional<EnumMIDINotes> EnumMIDINotesTable::fromRaw(std::int64_t number) {
    if (number < 0 || number >= 12) return std::nullopt;
    return static_cast<EnumMIDINotes>(number);
}
