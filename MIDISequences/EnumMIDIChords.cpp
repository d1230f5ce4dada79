/*
 * Holds one constant row per chord kind and answers name and interval queries by kind number.
 * Every query goes through kindAt, which bounds-checks the number, so an unknown kind gives an
 * empty string or an empty list instead of reading past the table. The rows live in a constexpr
 * array of string_views, so each getter call copies its row into a fresh std::string or
 * std::vector. The enum conversion is separate: it checks only the enum's own raw range, not the
 * table's.
 */
#include "MIDISequences/EnumMIDIChords.h"

#include <array>
#include <string_view>

namespace {

// One chord kind: its names and its intervals in semitones above the root, stored in a fixed
// seven-slot array of which only the first count entries are meaningful.
struct ChordKind {
    std::string_view longName;
    std::string_view shortName;
    // Seven slots fit the longest rows. Shorter rows leave the tail zero-filled by aggregate
    // initialisation, which is why getRule must cut at count and not at the first zero, since 0 is
    // also the root.
    std::array<std::int8_t, 7> rule;
    // Number of used slots in rule; in every row it equals the number of intervals written, from 1
    // for kind 0 to 7 for kinds 82 onward.
    std::size_t count;
};

// Written out as given, repeats and odd rows included (62 "n11", 100 with 8 as its fifth).
constexpr std::size_t kKindCount = 103;

// Indexed by kind number: row i is kind i, as the trailing comments show. Intervals past 11 (13,
// 14, 15, 17, 18, 21) reach into the next octave, which limitToOctave folds back.
constexpr std::array<ChordKind, kKindCount> kKinds{{
    {"key", "8", {0}, 1},  // 0
    {"5th", "5", {0, 7}, 2},  // 1
    {"Major", "M", {0, 4, 7}, 3},  // 2
    {"Minor", "m", {0, 3, 7}, 3},  // 3
    {"Diminished", "o", {0, 3, 6}, 3},  // 4
    {"Augmented", "+", {0, 4, 8}, 3},  // 5
    {"Suspended 2nd", "sus2", {0, 2, 7}, 3},  // 6
    {"Suspended 4th", "sus4", {0, 5, 7}, 3},  // 7
    {"Flat 5th", "-5", {0, 4, 6}, 3},  // 8
    {"6th", "6", {0, 4, 7, 9}, 4},  // 9
    {"Minor 6th", "m6", {0, 3, 7, 9}, 4},  // 10
    {"7th", "7", {0, 4, 7, 10}, 4},  // 11
    {"Minor 7th", "m7", {0, 3, 7, 10}, 4},  // 12
    {"Diminished 7th", "o7", {0, 3, 6, 9}, 4},  // 13
    {"Major 7th", "M7", {0, 4, 7, 11}, 4},  // 14
    {"Minor, Major 7th", "m,M7", {0, 3, 7, 11}, 4},  // 15
    {"Added 9th", "add9", {0, 4, 7, 14}, 4},  // 16
    {"Minor Added 9th", "madd9", {0, 3, 7, 14}, 4},  // 17
    {"Added 11th", "add11", {0, 4, 7, 17}, 4},  // 18
    {"Minor Added 11th", "madd11", {0, 3, 7, 17}, 4},  // 19
    {"Added 13th", "add13", {0, 4, 7, 21}, 4},  // 20
    {"Minor Added 13th", "madd13", {0, 3, 7, 21}, 4},  // 21
    {"7th Suspended 2nd", "7sus2", {0, 2, 7, 10}, 4},  // 22
    {"7th Suspended 4th", "7sus4", {0, 5, 7, 10}, 4},  // 23
    {"7th -5", "7-5", {0, 4, 6, 10}, 4},  // 24
    {"7th +5", "7+5", {0, 4, 8, 10}, 4},  // 25
    {"Minor 7th -5", "m7-5", {0, 3, 6, 10}, 4},  // 26
    {"Minor 7th +5", "m7+5", {0, 3, 8, 10}, 4},  // 27
    {"Major 7th Suspended 2nd", "M7sus2", {0, 2, 7, 11}, 4},  // 28
    {"Major 7th Suspended 4th", "M7sus4", {0, 5, 7, 11}, 4},  // 29
    {"Major 7th -5", "M7-5", {0, 4, 6, 11}, 4},  // 30
    {"Major 7th +5", "M7+5", {0, 4, 8, 11}, 4},  // 31
    {"Minor, Major 7th -5", "m,M7-5", {0, 3, 6, 11}, 4},  // 32
    {"Minor, Major 7th +5", "m,M7+5", {0, 3, 8, 11}, 4},  // 33
    {"Seven-Six", "7/6", {0, 4, 7, 9, 10}, 5},  // 34
    {"9th", "9", {0, 4, 7, 10, 14}, 5},  // 35
    {"Minor 9th", "m9", {0, 3, 7, 10, 14}, 5},  // 36
    {"Flat 9th", "-9", {0, 4, 7, 10, 13}, 5},  // 37
    {"Minor Flat 9th", "m-9", {0, 3, 7, 10, 13}, 5},  // 38
    {"Augmented 9th", "+9", {0, 4, 7, 10, 15}, 5},  // 39
    {"Nine-Six", "9/6", {0, 4, 7, 9, 14}, 5},  // 40
    {"Minor Nine Six", "m9/6", {0, 3, 7, 9, 14}, 5},  // 41
    {"Major 9th", "M9", {0, 4, 7, 11, 14}, 5},  // 42
    {"9th Suspended 4th", "9sus4", {0, 5, 7, 10, 14}, 5},  // 43
    {"9th -5", "9-5", {0, 4, 6, 10, 14}, 5},  // 44
    {"9th +5", "9+5", {0, 4, 8, 10, 14}, 5},  // 45
    {"9th 7", "97", {0, 4, 7, 10, 14}, 5},  // 46
    {"Minor 9th -5", "m9-5", {0, 3, 6, 10, 14}, 5},  // 47
    {"Minor 9th +5", "m9+5", {0, 3, 8, 10, 14}, 5},  // 48
    {"Minor 9th", "m97", {0, 3, 7, 10, 14}, 5},  // 49
    {"Flat 9th Suspended 4th", "-9sus4", {0, 5, 7, 10, 13}, 5},  // 50
    {"Flat 9th -5", "-9-5", {0, 4, 6, 10, 13}, 5},  // 51
    {"Flat 9th +5", "-9+5", {0, 4, 8, 10, 13}, 5},  // 52
    {"Flat 9th 7", "-97", {0, 4, 7, 10, 13}, 5},  // 53
    {"Minor Flat 9th -5", "m-9-5", {0, 3, 6, 10, 13}, 5},  // 54
    {"Minor Flat 9th +5", "m-9+5", {0, 3, 8, 10, 13}, 5},  // 55
    {"Minor Flat 9th 7", "m-97", {0, 3, 7, 10, 13}, 5},  // 56
    {"Augmented 9th sus4", "9sus4", {0, 5, 7, 10, 15}, 5},  // 57
    {"Augmented 9th -5", "9+-5", {0, 4, 6, 10, 15}, 5},  // 58
    {"Augmented 9th +5", "9++5", {0, 4, 8, 10, 15}, 5},  // 59
    {"Augmented 9th 7", "9+7", {0, 4, 7, 10, 15}, 5},  // 60
    {"11th", "11", {0, 4, 7, 10, 14, 17}, 6},  // 61
    {"Minor 11th", "n11", {0, 3, 7, 10, 14, 17}, 6},  // 62
    {"Augmented 11th", "11+", {0, 4, 7, 10, 14, 18}, 6},  // 63
    {"Minor Augmented 11th", "m11+", {0, 3, 7, 10, 14, 18}, 6},  // 64
    {"Major 11th", "M11", {0, 4, 7, 11, 14, 17}, 6},  // 65
    {"11th -5", "11-5", {0, 4, 6, 10, 14, 17}, 6},  // 66
    {"11th +5", "11+5", {0, 4, 8, 10, 14, 17}, 6},  // 67
    {"11th 7", "117", {0, 4, 7, 10, 14, 17}, 6},  // 68
    {"11th -9", "11-9", {0, 4, 7, 10, 13, 17}, 6},  // 69
    {"11th +9", "11+9", {0, 4, 7, 10, 15, 17}, 6},  // 70
    {"Minor 11th -5", "m11-5", {0, 3, 6, 10, 14, 17}, 6},  // 71
    {"Minor 11th +5", "m11+5", {0, 3, 8, 10, 14, 17}, 6},  // 72
    {"Minor 11th 7", "m117", {0, 3, 7, 10, 14, 17}, 6},  // 73
    {"Minor 11th -9", "m11-9", {0, 3, 7, 10, 13, 17}, 6},  // 74
    {"Augmented 11th +5", "11++5", {0, 4, 8, 10, 14, 18}, 6},  // 75
    {"Augmented 11th 7", "11+7", {0, 4, 7, 10, 14, 18}, 6},  // 76
    {"Augmented 11th -9", "11+-9", {0, 4, 7, 10, 13, 18}, 6},  // 77
    {"Augmented 11th +9", "11++9", {0, 4, 7, 10, 15, 18}, 6},  // 78
    {"Minor Augmented 11th +5", "m11++5", {0, 3, 8, 10, 14, 18}, 6},  // 79
    {"Minor Augmented 11th 7", "m11+7", {0, 3, 7, 10, 14, 18}, 6},  // 80
    {"Minor Augmented 11th -9", "m11+-9", {0, 3, 7, 10, 13, 18}, 6},  // 81
    {"13th", "13", {0, 4, 7, 10, 14, 17, 21}, 7},  // 82
    {"Minor 13th", "m13", {0, 3, 7, 10, 14, 17, 21}, 7},  // 83
    {"13th Augmented 11th", "13#11", {0, 4, 7, 10, 14, 18, 21}, 7},  // 84
    {"Minor 13th Augmented 11th", "m13#11", {0, 3, 7, 10, 14, 18, 21}, 7},  // 85
    {"Major 13th", "M13", {0, 4, 7, 11, 14, 17, 21}, 7},  // 86
    {"13th -5", "13-5", {0, 4, 6, 10, 14, 17, 21}, 7},  // 87
    {"13th +5", "13+5", {0, 4, 8, 10, 14, 17, 21}, 7},  // 88
    {"13th 7", "137", {0, 4, 7, 10, 14, 17, 21}, 7},  // 89
    {"13th -9", "13-9", {0, 4, 7, 10, 13, 17, 21}, 7},  // 90
    {"13th +9", "13+9", {0, 4, 7, 10, 15, 17, 21}, 7},  // 91
    {"Minor 13th -5", "m13-5", {0, 3, 6, 10, 14, 17, 21}, 7},  // 92
    {"Minor 13th +5", "m13+5", {0, 3, 8, 10, 14, 17, 21}, 7},  // 93
    {"Minor 13th 7", "m137", {0, 3, 7, 10, 14, 17, 21}, 7},  // 94
    {"Minor 13th -9", "m13-9", {0, 3, 7, 10, 13, 17, 21}, 7},  // 95
    {"13th Augmented 11th +5", "13#11+5", {0, 4, 8, 10, 14, 18, 21}, 7},  // 96
    {"13th Augmented 11th 7", "13#117", {0, 4, 7, 10, 14, 18, 21}, 7},  // 97
    {"13th Augmented 11th -9", "13#11-9", {0, 4, 7, 10, 13, 18, 21}, 7},  // 98
    {"13th Augmented 11th +9", "13#11+9", {0, 4, 7, 10, 15, 18, 21}, 7},  // 99
    {"Minor 13th Augmented 11th -5", "m13#11-5", {0, 3, 8, 10, 14, 18, 21}, 7},  // 100
    {"Minor 13th Augmented 11th 7", "m13#117", {0, 3, 7, 10, 14, 18, 21}, 7},  // 101
    {"Minor 13th Augmented 11th -9", "m13#11-9", {0, 3, 7, 10, 13, 18, 21}, 7},  // 102
}};


// Single bounds check shared by all getters. The comparison is done in int64, so a negative kind
// is rejected before the unsigned index cast, which would otherwise turn -1 into a huge size_t.
const ChordKind* kindAt(std::int64_t kind) {
    if (kind < 0 || kind >= static_cast<std::int64_t>(kKindCount)) return nullptr;
    return &kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

// Accepts 0 to 14 inclusive, so NUMBEROFCHORDSINKEY itself is a valid result. The value is not
// checked against the 103-row table: kinds 15 to 102 give nullopt here, while the name getters
// accept them.
std::optional<EnumMIDIChords> EnumMIDIChordsTable::fromRaw(std::int64_t value) {
    if (value < 0 || value > static_cast<std::int64_t>(EnumMIDIChords::NUMBEROFCHORDSINKEY)) return std::nullopt;
    return static_cast<EnumMIDIChords>(value);
}

std::string EnumMIDIChordsTable::getLongName(std::int64_t kind) {
    const ChordKind* row = kindAt(kind);
    return row ? std::string(row->longName) : std::string();
}

std::string EnumMIDIChordsTable::getShortName(std::int64_t kind) {
    const ChordKind* row = kindAt(kind);
    return row ? std::string(row->shortName) : std::string();
}

std::vector<std::int64_t> EnumMIDIChordsTable::getRule(std::int64_t kind) {
    const ChordKind* row = kindAt(kind);
    if (!row) return {};
    // Copies only the first count slots, so the zero tail is never returned: kind 2 gives {0, 4,
    // 7}, and kind 0 gives {0}.
    return std::vector<std::int64_t>(row->rule.begin(), row->rule.begin() + static_cast<std::ptrdiff_t>(row->count));
}

// Keeps the input order and length apart from dropped negatives, without sorting or removing
// duplicates: {0, 4, 7, 14} gives {0, 4, 7, 2}, and {0, 3, 7, 10, 14, 17, 21} gives {0, 3, 7, 10,
// 2, 5, 9}.
std::vector<std::int64_t> EnumMIDIChordsTable::limitToOctave(const std::vector<std::int64_t>& values) {
    std::vector<std::int64_t> out;
    for (std::int64_t v : values) {
        if (v < 0) continue;
        // A single subtraction: 24 becomes 12 and stays outside 0..11. This is enough for the
        // table's largest interval, 21.
        out.push_back(v >= 12 ? v - 12 : v);
    }
    return out;
}
