/*
 * Holds the note-name list that the index-based lookups run on. The constructor copies the fixed
 * 128-name table, and setValues may replace it with any list. Both lookups read through values(),
 * so an override or a replaced list changes their answers.
 */
#include "MIDISequences/NoteNames.h"

#include <array>
#include <string_view>

namespace {

// Twelve names per octave from C-2 at index 0, so index 60 is "C3" and index 127 is "G8"; the last
// row stops at G8 to make 128.
constexpr std::array<std::string_view, 128> kNoteNames{
    "C-2", "C#-2", "D-2", "D#-2", "E-2", "F-2", "F#-2", "G-2", "G#-2", "A-2", "A#-2", "B-2",
    "C-1", "C#-1", "D-1", "D#-1", "E-1", "F-1", "F#-1", "G-1", "G#-1", "A-1", "A#-1", "B-1",
    "C0", "C#0", "D0", "D#0", "E0", "F0", "F#0", "G0", "G#0", "A0", "A#0", "B0",
    "C1", "C#1", "D1", "D#1", "E1", "F1", "F#1", "G1", "G#1", "A1", "A#1", "B1",
    "C2", "C#2", "D2", "D#2", "E2", "F2", "F#2", "G2", "G#2", "A2", "A#2", "B2",
    "C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3",
    "C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4",
    "C5", "C#5", "D5", "D#5", "E5", "F5", "F#5", "G5", "G#5", "A5", "A#5", "B5",
    "C6", "C#6", "D6", "D#6", "E6", "F6", "F#6", "G6", "G#6", "A6", "A#6", "B6",
    "C7", "C#7", "D7", "D#7", "E7", "F7", "F#7", "G7", "G#7", "A7", "A#7", "B7",
    "C8", "C#8", "D8", "D#8", "E8", "F8", "F#8", "G8",
};

}  // namespace

NoteNames::NoteNames() : values_(kNoteNames.begin(), kNoteNames.end()) {}

const std::vector<std::string>& NoteNames::values() const { return values_; }
void NoteNames::setValues(const std::vector<std::string>& values) { values_ = values; }

std::int64_t NoteNames::getKeyNumber(const std::string& key) const {
    const auto& names = values();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Linear search with exact, case-sensitive comparison: "C3" gives 60, while "c3" or "Db3"
        // gives -1.
        if (names[i] == key) return static_cast<std::int64_t>(i);
    }
    return -1;
}

bool NoteNames::isBlackKey(std::int64_t key) const {
    const auto& names = values();
    // A list set shorter than 128 names is checked against its own length.
    if (key < 0 || key >= 128 || key >= static_cast<std::int64_t>(names.size())) return false;
    // Index 61 is "C#3" and gives true; any name without '#' gives false, so flat spellings in a
    // replaced list count as white keys.
    return names[static_cast<std::size_t>(key)].find('#') != std::string::npos;
}

NoteNames& noteNames() {
    // A heap object that is never destroyed stays usable while other statics are torn down, and
    // the function-local static makes its first creation thread-safe.
    static NoteNames* const shared = new NoteNames();
    return *shared;
}
