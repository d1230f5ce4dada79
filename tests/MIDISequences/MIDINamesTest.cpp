/*
 * Checks the six MIDI name tables: their sizes, the exact status and meta lists, sampled entries
 * of the controller, key, patch and drum tables, and that every entry is non-empty printable
 * ASCII. Two local helpers take any table by its fixed size N and tag each failure with the
 * table's label and position. A second test has several threads make the first call to every
 * accessor at once and compares the addresses they got, so each accessor has to hand every caller
 * the same table object.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "MIDISequences/MIDINames.h"

namespace {

// One expected value: a position in a table and the text it must hold there; a list of these
// samples a 128-entry table without spelling out every name.
struct Entry {
    std::size_t position;
    const char* text;
};

// Uses at(), so a sample position at or past N throws instead of reading outside the array.
template <std::size_t N>
void expectEntries(const std::array<std::string, N>& table, const std::vector<Entry>& entries, const char* name) {
    for (const Entry& e : entries) EXPECT_EQ(table.at(e.position), e.text) << name << " " << e.position;
}

// Every entry must be non-empty and hold only printable ASCII, 0x20 (space) up to 0x7E; a control
// character or any byte of 0x80 or more fails, and the whole text is printed with the failure.
template <std::size_t N>
void expectAscii(const std::array<std::string, N>& table, const char* name) {
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_FALSE(table[i].empty()) << name << " " << i;
        for (char c : table[i]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name << " " << i << ": " << table[i];
    }
}

}  // namespace

TEST(MIDINames, TablesHoldTheirTextsAtTheirPositions) {
    // The status and meta tables hold 18 entries each; the four note-indexed tables hold 128, one
    // for each 7-bit MIDI data value 0 to 127.
    EXPECT_EQ(MIDIStatusNames().size(), 18u);
    EXPECT_EQ(MIDIControllerNames().size(), 128u);
    EXPECT_EQ(MIDIKeyNames().size(), 128u);
    EXPECT_EQ(MIDIPatchNames().size(), 128u);
    EXPECT_EQ(MIDIDrumNames().size(), 128u);
    EXPECT_EQ(MIDIMetaNames().size(), 18u);

    const std::array<std::string, 18> status = {
        "NOTE OFF", "NOTE ON", "POLYPHONIC PRESSURE", "CONTROL CHANGE", "PROGRAM CHANGE", "CHANNEL PRESSURE",
        "PITCH BEND", "MIDI TIME CODE", "SONG POSITION POINTER", "SONG SELECT", "TUNE REQUEST", "SYSTEM EXCLUSIVE",
        "TIMING CLOCK", "START SEQUENCE", "CONTINUE SEQUENCE", "STOP SEQUENCE", "ACTIVE SENSING", "SYSTEM RESET"};
    // Comparing whole arrays checks order as well as content, so two swapped neighbours fail here.
    EXPECT_EQ(MIDIStatusNames(), status);
    const std::array<std::string, 18> meta = {
        "SEQUENCE NUMBER", "TEXT", "COPYRIGHT", "TRACK NAME", "INSTRUMENT NAME", "LYRICS", "MARKER", "CUE POINT",
        "PROGRAM NAME", "DEVICE NAME", "CHANNEL PREFIX", "MIDI PORT", "END OF TRACK", "TEMPO", "SMTP OFFSET",
        "TIME SIGNATURE", "KEY SIGNATURE", "SEQUENCER SPECIFIC"};
    EXPECT_EQ(MIDIMetaNames(), meta);

    // The samples take both ends of each run of numbered placeholder names (20 to 31, 85 to 90,
    // 102 to 119), of the LSB run 32 to 63 and of the numbered sound, general purpose and effect
    // runs, so a run shifted by one shows up at an edge.
    expectEntries(MIDIControllerNames(),
                  {{0, "Bank Select"}, {1, "Modulation"}, {2, "Breath Controller"}, {3, "Controller No. 3"},
                   {4, "Foot Controller"}, {5, "Portamento Time"}, {6, "Data Entry (MSB)"}, {7, "Volume"},
                   {8, "Balance"}, {9, "Controller No. 9"}, {10, "Pan"}, {11, "Expression"},
                   {12, "Effect Controller 1"}, {13, "Effect Controller 2"}, {14, "Controller No. 14"},
                   {15, "Controller No. 15"}, {16, "General Purpose 1"}, {17, "General Purpose 2"},
                   {18, "General Purpose 3"}, {19, "General Purpose 4"}, {20, "Controller No. 20"},
                   {31, "Controller No. 31"}, {32, "Controller LSB 0"}, {63, "Controller LSB 31"},
                   {64, "Damper/Sustain Pedal"}, {65, "Portamento On/Off"}, {66, "Sustenuto On/Off"},
                   {67, "Soft Pedal On/Off"}, {68, "Legato Switch"}, {69, "Hold 2"}, {70, "Sound Controller 1"},
                   {79, "Sound Controller 10"}, {80, "General Purpose 5"}, {83, "General Purpose 8"},
                   {84, "Portamento Control"}, {85, "Controller No. 85"}, {90, "Controller No. 90"},
                   {91, "Effect 1 Depth"}, {95, "Effect 5 Depth"}, {96, "Data Increment"}, {97, "Data Decrement"},
                   {98, "NRPN LSB"}, {99, "NRPN MSB"}, {100, "RPN LSB"}, {101, "RPN MSB"},
                   {102, "Controller No. 102"}, {119, "Controller No. 119"}, {120, "All Sound Off"},
                   {121, "Reset All Controllers"}, {122, "Local On/Off"}, {123, "All Notes Off"},
                   {124, "Omni Mode Off"}, {125, "Omni Mode On"}, {126, "Mono Mode"}, {127, "Poly Mode"}},
                  "controller");
    // The octave is n div 12 - 2 for every pitch class: B-2 (11) sits just below C-1 (12).
    const std::vector<Entry> keys = {{0, "C-2"},  {1, "C#-2"}, {11, "B-2"}, {12, "C-1"}, {23, "B-1"},
                                     {24, "C0"},  {34, "A#0"}, {37, "C#1"}, {60, "C3"},  {82, "A#4"},
                                     {100, "E6"}, {127, "G8"}};
    // Worked example: 60 div 12 is 5, and 5 - 2 gives octave 3; 60 mod 12 is 0, so "C3". 127 div
    // 12 is 10, giving octave 8, and 127 mod 12 is 7, so "G8".
    expectEntries(MIDIKeyNames(), keys, "key");
    expectEntries(MIDIPatchNames(),
                  {{0, "Acoustic Grand Piano"}, {3, "Honky-tonk Piano"}, {24, "Acoustic Guitar (nylon)"},
                   {31, "Guitar harmonics"}, {50, "SynthStrings 1"}, {87, "Lead 8 (bass + lead)"},
                   {103, "FX 8 (sci-fi)"}, {109, "Bag pipe"}, {127, "Gunshot"}},
                  "patch");
    // Positions 34 and 82 sit just outside the named drum range 35 to 81 and must carry key names,
    // which checks both edges of the range.
    expectEntries(MIDIDrumNames(),
                  {{0, "C-2"}, {34, "A#0"}, {35, "Acoustic Bass Drum"}, {42, "Closed Hi Hat"}, {44, "Pedal Hi-Hat"},
                   {60, "Hi Bongo"}, {81, "Open Triangle"}, {82, "A#4"}, {127, "G8"}},
                  "drum");
    // Outside 35 to 81 the drum table is the key table.
    for (std::size_t n = 0; n < 128; ++n) {
        // Covers every position outside the range, 0 to 34 and 82 to 127.
        if (n < 35 || n > 81) {
            EXPECT_EQ(MIDIDrumNames()[n], MIDIKeyNames()[n]) << n;
        }
    }

    // Run over all six tables, including the two already compared whole, so every entry is checked
    // and not just the sampled ones.
    expectAscii(MIDIStatusNames(), "status");
    expectAscii(MIDIControllerNames(), "controller");
    expectAscii(MIDIKeyNames(), "key");
    expectAscii(MIDIPatchNames(), "patch");
    expectAscii(MIDIDrumNames(), "drum");
    expectAscii(MIDIMetaNames(), "meta");
}

// Several threads make the first use of every table at once; all see the same complete tables.
TEST(MIDINamesConcurrency, FirstUseFromSeveralThreadsBuildsEachTableOnce) {
    // Eight threads. Each one records the addresses of all six tables in its own slot of seen.
    constexpr int threads = 8;
    std::vector<std::vector<const void*>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each thread writes only seen[t], so no two threads write the same element.
        workers.emplace_back([&seen, t] {
            seen[t] = {&MIDIStatusNames(), &MIDIControllerNames(), &MIDIKeyNames(),
                       &MIDIPatchNames(),  &MIDIDrumNames(),       &MIDIMetaNames()};
            // Each thread also reads one entry from every table, so a thread that saw a half-built
            // table would fail one of these expectations.
            EXPECT_EQ(MIDIControllerNames()[70], "Sound Controller 1");
            EXPECT_EQ(MIDIDrumNames()[82], "A#4");
            EXPECT_EQ(MIDIKeyNames()[60], "C3");
            EXPECT_EQ(MIDIPatchNames()[127], "Gunshot");
            EXPECT_EQ(MIDIStatusNames()[17], "SYSTEM RESET");
            EXPECT_EQ(MIDIMetaNames()[17], "SEQUENCER SPECIFIC");
        });
    }
    // Joined before comparing, so every slot of seen has been written.
    for (auto& w : workers) w.join();
    // Every thread's six addresses must match thread 0's, so all threads got the same objects.
    for (int t = 1; t < threads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
}
