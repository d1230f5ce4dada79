// Chord kinds 0 to 102 (long name, short name, intervals above the root) and the first 14 of
// them that become chord rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The raw values are not kind numbers; only NUMBEROFCHORDSINKEY (14) is used.
enum class EnumMIDIChords : std::int64_t {
    C8 = 0,
    C5,
    CM,
    Cm,
    Cd,
    Ca,
    C7,
    CM7,
    Cm7,
    CSus2,
    CSus4,
    C_5,
    C6,
    Cm6,
    NUMBEROFCHORDSINKEY,
};

class EnumMIDIChordsTable {
public:
    static std::optional<EnumMIDIChords> fromRaw(std::int64_t value);
    // "" and an empty rule for kinds outside 0..102.
    static std::string getLongName(std::int64_t kind);
    static std::string getShortName(std::int64_t kind);
    static std::vector<std::int64_t> getRule(std::int64_t kind);
    // Drops negative entries and lowers entries of 12 or more by one octave, once.
    static std::vector<std::int64_t> limitToOctave(const std::vector<std::int64_t>& values);
};
