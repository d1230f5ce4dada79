// The twelve pitch classes, counted in semitones from C and named with sharps only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class EnumMIDINotes : std::int64_t { C = 0, C_, D, D_, E, F, F_, G, G_, A, A_, B };

class EnumMIDINotesTable {
public:
    // "C" ... "B" for 0 to 11, "" for any other number.
    static std::string getName(std::int64_t number);
    // True when the text holds a "#" anywhere ("F#" and "F#3" alike).
    static bool isBlackKey(std::string_view name);
    static std::optional<EnumMIDINotes> fromRaw(std::int64_t number);
};
