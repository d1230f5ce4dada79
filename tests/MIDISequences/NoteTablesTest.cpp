/*
 * Checks the lookup tables for note names, MIDI status bytes, controller numbers and meta tags
 * against fixed examples, along with the MIDINote and NoteNames objects built from them. Each
 * table's static getName and fromRaw map a raw number to a name or an enum case, and give an empty
 * name, a fallback name or no value for numbers without a case. MIDINotes::sharedInstance() and
 * noteNames() are process-wide singletons. A test that changes one of their entries must restore
 * it, since later tests in the same run read the same objects. MIDINote::transpose is checked for
 * wrapping into 0..127 and for steps so large that the sum would overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MIDISequences/EnumMIDINotes.h"
#include "MIDISequences/METATags.h"
#include "MIDISequences/MIDIControllers.h"
#include "MIDISequences/MIDINotes.h"
#include "MIDISequences/MIDIStatus.h"
#include "MIDISequences/NoteNames.h"

// Indexes 12 and -1 fall outside the twelve pitch classes and give an empty name. isBlackKey works
// on the name text: a sharp with an octave suffix counts, while the flat spelling Db and the empty
// name do not.
TEST(EnumMIDINotes, NamesBlackKeysAndCases) {
    EXPECT_EQ(EnumMIDINotesTable::getName(0), "C");
    EXPECT_EQ(EnumMIDINotesTable::getName(6), "F#");
    EXPECT_EQ(EnumMIDINotesTable::getName(11), "B");
    EXPECT_EQ(EnumMIDINotesTable::getName(12), "");
    EXPECT_EQ(EnumMIDINotesTable::getName(-1), "");
    EXPECT_TRUE(EnumMIDINotesTable::isBlackKey("C#"));
    EXPECT_TRUE(EnumMIDINotesTable::isBlackKey("G#-1"));
    EXPECT_FALSE(EnumMIDINotesTable::isBlackKey("C"));
    EXPECT_FALSE(EnumMIDINotesTable::isBlackKey("Db"));
    EXPECT_FALSE(EnumMIDINotesTable::isBlackKey(""));
    EXPECT_EQ(EnumMIDINotesTable::fromRaw(10), EnumMIDINotes::A_);
    EXPECT_EQ(EnumMIDINotesTable::fromRaw(12), std::nullopt);
}

TEST(MIDINotes, SharedTableNamesEveryNoteWithItsOctave) {
    struct Row {
        std::size_t n;
        const char* name;
        std::int64_t octave;
        std::int64_t position;
    };
    // Key n is named pitch n % 12 with octave n / 12 - 2. So key 60 gives 60 / 12 - 2 = 3, which
    // is C3, and key 127 gives position 7 and octave 8, which is G8.
    const auto& notes = MIDINotes::sharedInstance().notes();
    ASSERT_EQ(notes.size(), 128u);
    for (const auto& row : std::vector<Row>{{0, "C-2", -2, 0},
                                            {11, "B-2", -2, 11},
                                            {12, "C-1", -1, 0},
                                            {24, "C0", 0, 0},
                                            {60, "C3", 3, 0},
                                            {61, "C#3", 3, 1},
                                            {127, "G8", 8, 7}}) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(notes[row.n]->index(), static_cast<std::int64_t>(row.n));
        EXPECT_EQ(notes[row.n]->name(), row.name);
        EXPECT_EQ(notes[row.n]->octaveIndex(), row.octave);
        EXPECT_EQ(notes[row.n]->noteIndex(), row.position);
    }
    EXPECT_TRUE(notes[61]->isSharp());
    EXPECT_FALSE(notes[60]->isSharp());
    // Both calls return the same object, which is why tests that change its notes must undo the
    // change.
    EXPECT_EQ(&MIDINotes::sharedInstance(), &MIDINotes::sharedInstance());
}

TEST(MIDINotes, OctaveAndNewNote) {
    // A default-built octave holds twelve notes with octaveIndex 2 and names without an octave
    // suffix.
    MIDIOctave octave;
    ASSERT_EQ(octave.notes().size(), 12u);
    EXPECT_EQ(octave.notes()[1]->index(), 1);
    EXPECT_EQ(octave.notes()[1]->name(), "C#");
    EXPECT_EQ(octave.notes()[1]->octaveIndex(), 2);
    EXPECT_EQ(octave.notes()[1]->noteIndex(), 1);
    EXPECT_EQ(octave.notes()[11]->name(), "B");

    // A default note has index -1 and octave -3, but position 0 and the name C.
    MIDINote note;
    EXPECT_EQ(note.index(), -1);
    EXPECT_EQ(note.octaveIndex(), -3);
    EXPECT_EQ(note.noteIndex(), 0);
    EXPECT_EQ(note.name(), "C");
    EXPECT_FALSE(note.isSharp());
}

TEST(MIDINotes, TransposeWrapsOnceAndRenamesFromTheIndex) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t from;
        std::int64_t by;
        std::int64_t index;
        std::int64_t position;
        std::int64_t octave;
        std::string name;
    };
    // Results outside 0..127 move by one step of 128. For 120 + 10 = 130 the index becomes 2, with
    // position 2 % 12 = 2 (D) and octave 2 / 12 = 0. For 5 - 10 = -5 it becomes 123, position 3
    // (D#) and octave 10. After a transpose the octave is index / 12 with no -2 offset, and the
    // name has no octave suffix. The extreme rows expect kMax + 127 - 128 and kMin - 127 + 128;
    // for kMin the remainder is negative, so the name lookup gives the empty string.
    for (const auto& c : std::vector<Case>{
             {120, 10, 2, 2, 0, "D"},
             {5, -10, 123, 3, 10, "D#"},
             {127, 127, 126, 6, 10, "F#"},
             {-1, 0, 127, 7, 10, "G"},
             {60, 0, 60, 0, 5, "C"},
             // Indexes a caller set far outside: no signed overflow, one wrap only.
             {kMax, 127, kMax - 1, (kMax - 1) % 12, (kMax - 1) / 12, EnumMIDINotesTable::getName((kMax - 1) % 12)},
             {kMin, -127, kMin + 1, (kMin + 1) % 12, (kMin + 1) / 12, ""},
         }) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.by));
        MIDINote note;
        note.setIndex(c.from);
        note.transpose(c.by);
        EXPECT_EQ(note.index(), c.index);
        EXPECT_EQ(note.noteIndex(), c.position);
        EXPECT_EQ(note.octaveIndex(), c.octave);
        EXPECT_EQ(note.name(), c.name);
    }

    // A step of magnitude 128 or more, including both int64 extremes, leaves every field exactly
    // as set, even the name E3 with its suffix.
    for (std::int64_t step : {std::int64_t{128}, std::int64_t{-128}, kMin, kMax}) {
        MIDINote note;
        note.setIndex(64);
        note.setOctaveIndex(3);
        note.setNoteIndex(4);
        note.setName("E3");
        note.transpose(step);
        EXPECT_EQ(note.index(), 64);
        EXPECT_EQ(note.octaveIndex(), 3);
        EXPECT_EQ(note.noteIndex(), 4);
        EXPECT_EQ(note.name(), "E3");
    }
}

TEST(MIDINotes, TransposedSharedNoteIsSeenByLaterReaders) {
    // notes() hands out shared pointers into the singleton, so a change made through this pointer
    // shows up on the next lookup. 100 + 1 = 101 gives 101 % 12 = 5 (F) and 101 / 12 = 8.
    auto note = MIDINotes::sharedInstance().notes()[100];
    // Copies the note's value so that the final assignment can put the shared entry back.
    const auto before = *note;
    note->transpose(1);
    const auto& again = MIDINotes::sharedInstance().notes()[100];
    EXPECT_EQ(again->index(), 101);
    EXPECT_EQ(again->name(), "F");
    EXPECT_EQ(again->octaveIndex(), 8);
    *note = before;  // leave the shared table as other tests expect it
}

// Names follow pitch + (n / 12 - 2). getKeyNumber matches whole names exactly and
// case-sensitively, and gives -1 for c3, for a bare C# and for the empty string. isBlackKey takes
// a key number and is false outside the list.
TEST(NoteNames, KeyNumbersAndBlackKeys) {
    NoteNames& names = noteNames();
    EXPECT_EQ(&names, &noteNames());
    ASSERT_EQ(names.values().size(), 128u);
    const char* pitch[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int n = 0; n < 128; ++n) EXPECT_EQ(names.values()[n], pitch[n % 12] + std::to_string(n / 12 - 2));

    for (const auto& [key, number] : std::vector<std::pair<std::string, std::int64_t>>{
             {"C-2", 0}, {"C3", 60}, {"C#3", 61}, {"G8", 127}, {"c3", -1}, {"C#", -1}, {"", -1}}) {
        EXPECT_EQ(names.getKeyNumber(key), number) << key;
    }
    EXPECT_TRUE(names.isBlackKey(61));
    EXPECT_TRUE(names.isBlackKey(1));
    EXPECT_FALSE(names.isBlackKey(60));
    EXPECT_FALSE(names.isBlackKey(-1));
    EXPECT_FALSE(names.isBlackKey(128));

    // A shorter list set by a caller is never read past its end.
    NoteNames shortList;
    shortList.setValues({"X#", "Y"});
    // Key 0 counts as black because its name carries a sharp, and key 5 lies past the two-entry
    // list, so the result is false.
    EXPECT_TRUE(shortList.isBlackKey(0));
    EXPECT_FALSE(shortList.isBlackKey(5));
    EXPECT_EQ(shortList.getKeyNumber("Y"), 1);
}

TEST(MIDIStatus, NamesValuesAndHex) {
    for (const auto& [number, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0x80, "Note Off"}, {0x90, "Note On"}, {0x91, "Unknown MIDI Status"}, {0xE0, "Pitch Bend"},
             {0xF4, "Unknown MIDI Status"}, {0xF7, "End Of System Exclusive"}, {0xF8, "MIDI Clock"},
             {0xF9, "Unknown MIDI Status"}, {0xFD, "Unknown MIDI Status"}, {0xFF, "System Reset"},
             {0x00, "Unknown MIDI Status"}}) {
        // Bytes without a named case, such as 0x91, 0xF4, 0xF9, 0xFD and 0x00, get the generic
        // name.
        EXPECT_EQ(MIDIStatusTable::getName(number), name) << int(number);
    }
    // fromRaw still yields a case for 0xF4, 0xF5 and 0xFD even though their names are generic,
    // while 0x91 and 0x00 give no value.
    EXPECT_EQ(MIDIStatusTable::fromRaw(0xF4), MIDIStatus::_0x4F);
    EXPECT_EQ(MIDIStatusTable::fromRaw(0xF5), MIDIStatus::_0x5F);
    EXPECT_EQ(MIDIStatusTable::fromRaw(0xFD), MIDIStatus::_0xFD);
    EXPECT_EQ(MIDIStatusTable::fromRaw(0x91), std::nullopt);
    EXPECT_EQ(MIDIStatusTable::fromRaw(0x00), std::nullopt);
    EXPECT_EQ(static_cast<std::uint8_t>(MIDIStatus::SystemReset), 0xFF);
    // getHex writes the raw byte as 0x followed by two upper-case hex digits, so 0x00 stays 0x00.
    EXPECT_EQ(MIDIStatusTable::getHex(MIDIStatus::SystemReset), "0xFF");
    EXPECT_EQ(MIDIStatusTable::getHex(MIDIStatus::NoteOn), "0x90");
}

TEST(MIDIControllers, NamesValuesAndHex) {
    for (const auto& [number, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0, "Bank Select MSB"}, {3, "Controller 3"}, {42, "Controller 42"}, {57, "Controller 57"},
             {64, "Hold 1"}, {68, "Legato Footswitch"}, {121, "Controller Reset"},
             {126, "Mono On/ Poly Off"}, {127, "Poly On / Mono Off"}, {200, "Controller 200"}}) {
        EXPECT_EQ(MIDIControllersTable::getName(number), name) << int(number);
    }
    int named = 0;
    int cases = 0;
    // Scans every byte value. 57 of them have a name other than the "Controller n" fallback and
    // 112 have an enum case, so more values map to a case than have a name of their own. Bytes of
    // 128 and above, such as 200, get the fallback name and no case.
    for (int n = 0; n < 256; ++n) {
        const auto value = static_cast<std::uint8_t>(n);
        if (MIDIControllersTable::getName(value) != "Controller " + std::to_string(n)) ++named;
        if (MIDIControllersTable::fromRaw(value)) ++cases;
    }
    EXPECT_EQ(named, 57);
    EXPECT_EQ(cases, 112);
    EXPECT_EQ(MIDIControllersTable::fromRaw(64), MIDIControllers::Hold1);
    EXPECT_EQ(MIDIControllersTable::fromRaw(58), MIDIControllers::_0x3A);
    EXPECT_EQ(MIDIControllersTable::fromRaw(41), MIDIControllers::_0x29);
    EXPECT_EQ(MIDIControllersTable::fromRaw(42), std::nullopt);
    EXPECT_EQ(MIDIControllersTable::fromRaw(128), std::nullopt);
    EXPECT_EQ(MIDIControllersTable::getHex(MIDIControllers::Hold1), "0x40");
    EXPECT_EQ(MIDIControllersTable::getHex(MIDIControllers::BankSelectMSB), "0x00");
    EXPECT_EQ(MIDIControllersTable::getHex(MIDIControllers::PolyOn), "0x7F");
}

TEST(METATags, NamesAndValues) {
    for (const auto& [number, name] : std::vector<std::pair<std::uint8_t, std::string>>{
             {0x00, "Meta Sequencer Number"}, {0x01, "Meta Text"}, {0x59, "Meta Kex"},
             {0x20, "Meta Channel Preix"}, {0x54, "Meta SMTPE Offset"}, {0xF1, "Meta Extended Note"},
             {0xF3, "Meta AU Preset"}, {0xFF, "Meta Unknown"}, {0x10, "Meta Unknown"}}) {
        // Names are expected exactly as the table spells them. 0x10 has no case of its own but
        // shares the name of 0xFF, and only 0xFF yields an enum case.
        EXPECT_EQ(METATagsTable::getName(number), name) << int(number);
    }
    EXPECT_EQ(METATagsTable::fromRaw(0xF1), METATags::META_EXTENDEDNOTE);
    EXPECT_EQ(METATagsTable::fromRaw(0xFF), METATags::META_UNKNOWN);
    EXPECT_EQ(METATagsTable::fromRaw(0x01), METATags::META_TEXTf);
    EXPECT_EQ(METATagsTable::fromRaw(0x10), std::nullopt);
}
