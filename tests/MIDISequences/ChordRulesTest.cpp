/*
 * Checks the chord kind table, the per-root rule set built from it, and the matching,
 * octave-reduction and transposition queries on that set. The kind table must read back in full
 * and give empty results outside kinds 0 to 102. A ChordRules object holds 168 rules, indexed kind
 * × 12 + root over the first fourteen kinds. findMatches, reduceToOctave and transpose each leave
 * state behind (the matching index, the octave pattern and the current keys), which the tests read
 * through getters after each call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "MIDISequences/ChordRules.h"
#include "MIDISequences/EnumMIDIChords.h"
#include "support/TestHelpers.h"

using kivo::test::StdoutCapture;
using Ints = std::vector<std::int64_t>;

namespace {

// One expected row of the kind table: kind number, long and short name, and the interval list
// above the root.
struct KindRow {
    std::int64_t kind;
    const char* longName;
    const char* shortName;
    Ints rule;
};

// The whole kind table, as it must read.
const std::vector<KindRow>& kindTable() {
    // Kind numbers run 0 to 102 with no gaps, so the row position equals the kind.
    static const std::vector<KindRow> rows = {
        {0, "key", "8", {0}},
        {1, "5th", "5", {0, 7}},
        {2, "Major", "M", {0, 4, 7}},
        {3, "Minor", "m", {0, 3, 7}},
        {4, "Diminished", "o", {0, 3, 6}},
        {5, "Augmented", "+", {0, 4, 8}},
        {6, "Suspended 2nd", "sus2", {0, 2, 7}},
        {7, "Suspended 4th", "sus4", {0, 5, 7}},
        {8, "Flat 5th", "-5", {0, 4, 6}},
        {9, "6th", "6", {0, 4, 7, 9}},
        {10, "Minor 6th", "m6", {0, 3, 7, 9}},
        {11, "7th", "7", {0, 4, 7, 10}},
        {12, "Minor 7th", "m7", {0, 3, 7, 10}},
        {13, "Diminished 7th", "o7", {0, 3, 6, 9}},
        {14, "Major 7th", "M7", {0, 4, 7, 11}},
        {15, "Minor, Major 7th", "m,M7", {0, 3, 7, 11}},
        {16, "Added 9th", "add9", {0, 4, 7, 14}},
        {17, "Minor Added 9th", "madd9", {0, 3, 7, 14}},
        {18, "Added 11th", "add11", {0, 4, 7, 17}},
        {19, "Minor Added 11th", "madd11", {0, 3, 7, 17}},
        {20, "Added 13th", "add13", {0, 4, 7, 21}},
        {21, "Minor Added 13th", "madd13", {0, 3, 7, 21}},
        {22, "7th Suspended 2nd", "7sus2", {0, 2, 7, 10}},
        {23, "7th Suspended 4th", "7sus4", {0, 5, 7, 10}},
        {24, "7th -5", "7-5", {0, 4, 6, 10}},
        {25, "7th +5", "7+5", {0, 4, 8, 10}},
        {26, "Minor 7th -5", "m7-5", {0, 3, 6, 10}},
        {27, "Minor 7th +5", "m7+5", {0, 3, 8, 10}},
        {28, "Major 7th Suspended 2nd", "M7sus2", {0, 2, 7, 11}},
        {29, "Major 7th Suspended 4th", "M7sus4", {0, 5, 7, 11}},
        {30, "Major 7th -5", "M7-5", {0, 4, 6, 11}},
        {31, "Major 7th +5", "M7+5", {0, 4, 8, 11}},
        {32, "Minor, Major 7th -5", "m,M7-5", {0, 3, 6, 11}},
        {33, "Minor, Major 7th +5", "m,M7+5", {0, 3, 8, 11}},
        {34, "Seven-Six", "7/6", {0, 4, 7, 9, 10}},
        {35, "9th", "9", {0, 4, 7, 10, 14}},
        {36, "Minor 9th", "m9", {0, 3, 7, 10, 14}},
        {37, "Flat 9th", "-9", {0, 4, 7, 10, 13}},
        {38, "Minor Flat 9th", "m-9", {0, 3, 7, 10, 13}},
        {39, "Augmented 9th", "+9", {0, 4, 7, 10, 15}},
        {40, "Nine-Six", "9/6", {0, 4, 7, 9, 14}},
        {41, "Minor Nine Six", "m9/6", {0, 3, 7, 9, 14}},
        {42, "Major 9th", "M9", {0, 4, 7, 11, 14}},
        {43, "9th Suspended 4th", "9sus4", {0, 5, 7, 10, 14}},
        {44, "9th -5", "9-5", {0, 4, 6, 10, 14}},
        {45, "9th +5", "9+5", {0, 4, 8, 10, 14}},
        {46, "9th 7", "97", {0, 4, 7, 10, 14}},
        {47, "Minor 9th -5", "m9-5", {0, 3, 6, 10, 14}},
        {48, "Minor 9th +5", "m9+5", {0, 3, 8, 10, 14}},
        {49, "Minor 9th", "m97", {0, 3, 7, 10, 14}},
        {50, "Flat 9th Suspended 4th", "-9sus4", {0, 5, 7, 10, 13}},
        {51, "Flat 9th -5", "-9-5", {0, 4, 6, 10, 13}},
        {52, "Flat 9th +5", "-9+5", {0, 4, 8, 10, 13}},
        {53, "Flat 9th 7", "-97", {0, 4, 7, 10, 13}},
        {54, "Minor Flat 9th -5", "m-9-5", {0, 3, 6, 10, 13}},
        {55, "Minor Flat 9th +5", "m-9+5", {0, 3, 8, 10, 13}},
        {56, "Minor Flat 9th 7", "m-97", {0, 3, 7, 10, 13}},
        {57, "Augmented 9th sus4", "9sus4", {0, 5, 7, 10, 15}},
        {58, "Augmented 9th -5", "9+-5", {0, 4, 6, 10, 15}},
        {59, "Augmented 9th +5", "9++5", {0, 4, 8, 10, 15}},
        {60, "Augmented 9th 7", "9+7", {0, 4, 7, 10, 15}},
        {61, "11th", "11", {0, 4, 7, 10, 14, 17}},
        {62, "Minor 11th", "n11", {0, 3, 7, 10, 14, 17}},
        {63, "Augmented 11th", "11+", {0, 4, 7, 10, 14, 18}},
        {64, "Minor Augmented 11th", "m11+", {0, 3, 7, 10, 14, 18}},
        {65, "Major 11th", "M11", {0, 4, 7, 11, 14, 17}},
        {66, "11th -5", "11-5", {0, 4, 6, 10, 14, 17}},
        {67, "11th +5", "11+5", {0, 4, 8, 10, 14, 17}},
        {68, "11th 7", "117", {0, 4, 7, 10, 14, 17}},
        {69, "11th -9", "11-9", {0, 4, 7, 10, 13, 17}},
        {70, "11th +9", "11+9", {0, 4, 7, 10, 15, 17}},
        {71, "Minor 11th -5", "m11-5", {0, 3, 6, 10, 14, 17}},
        {72, "Minor 11th +5", "m11+5", {0, 3, 8, 10, 14, 17}},
        {73, "Minor 11th 7", "m117", {0, 3, 7, 10, 14, 17}},
        {74, "Minor 11th -9", "m11-9", {0, 3, 7, 10, 13, 17}},
        {75, "Augmented 11th +5", "11++5", {0, 4, 8, 10, 14, 18}},
        {76, "Augmented 11th 7", "11+7", {0, 4, 7, 10, 14, 18}},
        {77, "Augmented 11th -9", "11+-9", {0, 4, 7, 10, 13, 18}},
        {78, "Augmented 11th +9", "11++9", {0, 4, 7, 10, 15, 18}},
        {79, "Minor Augmented 11th +5", "m11++5", {0, 3, 8, 10, 14, 18}},
        {80, "Minor Augmented 11th 7", "m11+7", {0, 3, 7, 10, 14, 18}},
        {81, "Minor Augmented 11th -9", "m11+-9", {0, 3, 7, 10, 13, 18}},
        {82, "13th", "13", {0, 4, 7, 10, 14, 17, 21}},
        {83, "Minor 13th", "m13", {0, 3, 7, 10, 14, 17, 21}},
        {84, "13th Augmented 11th", "13#11", {0, 4, 7, 10, 14, 18, 21}},
        {85, "Minor 13th Augmented 11th", "m13#11", {0, 3, 7, 10, 14, 18, 21}},
        {86, "Major 13th", "M13", {0, 4, 7, 11, 14, 17, 21}},
        {87, "13th -5", "13-5", {0, 4, 6, 10, 14, 17, 21}},
        {88, "13th +5", "13+5", {0, 4, 8, 10, 14, 17, 21}},
        {89, "13th 7", "137", {0, 4, 7, 10, 14, 17, 21}},
        {90, "13th -9", "13-9", {0, 4, 7, 10, 13, 17, 21}},
        {91, "13th +9", "13+9", {0, 4, 7, 10, 15, 17, 21}},
        {92, "Minor 13th -5", "m13-5", {0, 3, 6, 10, 14, 17, 21}},
        {93, "Minor 13th +5", "m13+5", {0, 3, 8, 10, 14, 17, 21}},
        {94, "Minor 13th 7", "m137", {0, 3, 7, 10, 14, 17, 21}},
        {95, "Minor 13th -9", "m13-9", {0, 3, 7, 10, 13, 17, 21}},
        {96, "13th Augmented 11th +5", "13#11+5", {0, 4, 8, 10, 14, 18, 21}},
        {97, "13th Augmented 11th 7", "13#117", {0, 4, 7, 10, 14, 18, 21}},
        {98, "13th Augmented 11th -9", "13#11-9", {0, 4, 7, 10, 13, 18, 21}},
        {99, "13th Augmented 11th +9", "13#11+9", {0, 4, 7, 10, 15, 18, 21}},
        {100, "Minor 13th Augmented 11th -5", "m13#11-5", {0, 3, 8, 10, 14, 18, 21}},
        {101, "Minor 13th Augmented 11th 7", "m13#117", {0, 3, 7, 10, 14, 18, 21}},
        {102, "Minor 13th Augmented 11th -9", "m13#11-9", {0, 3, 7, 10, 13, 18, 21}},
    };
    return rows;
}

Ints indicesOf(const ChordRules::RuleList& rules) {
    Ints out;
    for (const auto& rule : rules) out.push_back(rule->index());
    return out;
}

}  // namespace

TEST(ChordKinds, TableReadsInFullAndOutsideGivesNothing) {
    // 103 rows means kinds 0 to 102; the first kind outside is 103.
    ASSERT_EQ(kindTable().size(), 103u);
    for (const auto& row : kindTable()) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(EnumMIDIChordsTable::getLongName(row.kind), row.longName);
        EXPECT_EQ(EnumMIDIChordsTable::getShortName(row.kind), row.shortName);
        EXPECT_EQ(EnumMIDIChordsTable::getRule(row.kind), row.rule);
    }
    // Out-of-range kinds, including the most negative int64, must give empty names and an empty
    // rule rather than fail.
    for (std::int64_t kind : {std::int64_t{-1}, std::int64_t{103}, std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(EnumMIDIChordsTable::getLongName(kind), "");
        EXPECT_EQ(EnumMIDIChordsTable::getShortName(kind), "");
        EXPECT_TRUE(EnumMIDIChordsTable::getRule(kind).empty());
    }
}

TEST(ChordKinds, CasesAndLimitToOctave) {
    // Raw values 0 to 14 map to enum cases, and 14 is the count marker, so 15 and -1 have no case.
    EXPECT_EQ(EnumMIDIChordsTable::fromRaw(14), EnumMIDIChords::NUMBEROFCHORDSINKEY);
    EXPECT_EQ(EnumMIDIChordsTable::fromRaw(6), EnumMIDIChords::C7);
    EXPECT_EQ(EnumMIDIChordsTable::fromRaw(15), std::nullopt);
    EXPECT_EQ(EnumMIDIChordsTable::fromRaw(-1), std::nullopt);
    // Negative values are dropped and values from 12 up lose 12: 5 stays, 12 becomes 0 and 25
    // becomes 13.
    EXPECT_EQ(EnumMIDIChordsTable::limitToOctave({-3, 5, 12, 25}), (Ints{5, 0, 13}));
    EXPECT_EQ(EnumMIDIChordsTable::limitToOctave({23, 24}), (Ints{11, 12}));
    EXPECT_TRUE(EnumMIDIChordsTable::limitToOctave({}).empty());
}

TEST(ChordRules, BuildsTheRulesOfTheFirstFourteenKindsOnEachRoot) {
    ChordRules rules;
    ASSERT_EQ(rules.rules().size(), 168u);
    // Each rule's index equals its position in the list, which later lookups such as
    // rules()[index] rely on.
    for (std::size_t i = 0; i < 168; ++i) EXPECT_EQ(rules.rules()[i]->index(), static_cast<std::int64_t>(i));

    struct Expected {
        std::size_t index;
        const char* shortName;
        const char* longName;
        Ints rule;
    };
    // Index 71 = 5 × 12 + 11 is Augmented on B: {0, 4, 8} shifted by 11 gives 11, 15 and 19,
    // reduced to {11, 3, 7}.
    for (const auto& e : std::vector<Expected>{{0, "C8", "C key", {0}},
                                               {12, "C5", "C 5th", {0, 7}},
                                               {25, "C#M", "C# Major", {1, 5, 8}},
                                               {71, "B+", "B Augmented", {11, 3, 7}},
                                               {167, "Bo7", "B Diminished 7th", {11, 2, 5, 8}}}) {
        const auto& rule = *rules.rules()[e.index];
        EXPECT_EQ(rule.shortName(), e.shortName);
        EXPECT_EQ(rule.longName(), e.longName);
        EXPECT_EQ(rule.rule(), e.rule);
        // Built rules start with inversion 0.
        EXPECT_EQ(rule.inversion(), 0);
    }

    StdoutCapture out;
    rules.dumpout();
    const std::string text = out.take();
    // Only the header and the first rule line are compared.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "The count of chord rules is: 168\n0: C8, C key\n");

    // A second makeRules appends another full set rather than replacing it, so indices restart at
    // 0 from position 168.
    rules.makeRules();
    ASSERT_EQ(rules.rules().size(), 336u);
    EXPECT_EQ(rules.rules()[168]->index(), 0);
    EXPECT_EQ(rules.rules()[335]->index(), 167);
    EXPECT_EQ(rules.rules()[335]->shortName(), "Bo7");
}

TEST(ChordRules, FindMatchesListsEveryRuleOfTheSetAndMarksTheLastExactOne) {
    struct Case {
        Ints notes;
        Ints matches;
        std::int64_t exact;
    };
    // Each case gives the notes, the rule indices findMatches must return in order, and the
    // position in that list that getMatchingIndex must report, or -1.
    const std::vector<Case> cases = {
        {{60}, {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156}, 0},
        {{60, 64, 67}, {24, 108, 132}, 0},
        {{48, 60, 64, 67}, {24, 108, 132}, 0},
        {{60, 64, 68}, {60, 64, 68}, 2},        // C+, E+, G#+
        {{60, 63, 66, 69}, {156, 159, 162, 165}, 3},  // Co7, D#o7, F#o7, Ao7
        {{60, 62, 67}, {72, 91}, 1},            // Csus2, Gsus4
        {{60, 64, 67, 69}, {108, 153}, 1},      // C6, Am7
        {{60, 63, 67, 70}, {111, 144}, 1},      // D#6, Cm7
        {{60, 64, 67, 70}, {132}, 0},           // C7
        {{60, 61}, {}, -1},
        {{60, 62, 64, 65, 67}, {}, -1},
        {{128}, {1, 13, 25, 37, 49, 61, 73, 85, 97, 109, 121, 133, 145, 157}, 0},  // C#
        {{-1}, {6, 18, 30, 42, 54, 66, 78, 90, 102, 114, 126, 138, 150, 162}, 0},  // F#
    };
    // One ChordRules object serves every case, so each query must fully replace the previous
    // query's results.
    ChordRules rules;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.notes));
        const auto found = rules.findMatches(c.notes);
        EXPECT_EQ(indicesOf(found), c.matches);
        EXPECT_EQ(rules.getMatchingIndex(), c.exact);
        const auto exact = rules.getExactMatch(found);
        if (c.exact < 0) {
            EXPECT_EQ(exact, nullptr);
        } else {
            // The list holds the set's own rules, not copies.
            EXPECT_EQ(exact, rules.rules()[static_cast<std::size_t>(c.matches[static_cast<std::size_t>(c.exact)])]);
        }
    }

    rules.findMatches({48, 60, 64, 67});
    // The pattern counts notes per pitch class: 48 and 60 both count at 0, and 64 and 67 at 4 and
    // 7.
    const std::array<std::int64_t, 12> pattern{2, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(rules.getOctavePattern(), pattern);

    // Empty notes: no rule, no message, the pattern of the last query stays.
    StdoutCapture out;
    // Unlike reduceToOctave on empty input, findMatches on empty input prints nothing and leaves
    // the previous pattern.
    EXPECT_TRUE(rules.findMatches({}).empty());
    EXPECT_EQ(rules.getMatchingIndex(), -1);
    EXPECT_EQ(rules.getExactMatch(rules.rules()), nullptr);
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(rules.getOctavePattern(), pattern);
}

TEST(ChordRules, ReduceToOctaveWrapsBySteps127AndWarnsOnEmpty) {
    struct Case {
        std::int64_t note;
        std::int64_t pitchClass;
    };
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // 128 -> 1, 254 -> 127, 255 -> 1, -1 -> 126, -127 -> 0; 2^63 leaves 1 over a multiple of 127.
    for (const auto& c : std::vector<Case>{
             {128, 1}, {254, 7}, {255, 1}, {-1, 6}, {-127, 0}, {kMin, 6}, {kMax, 7}, {127, 7}, {0, 0}}) {
        SCOPED_TRACE(c.note);
        ChordRules rules;
        EXPECT_EQ(rules.reduceToOctave({c.note}), (Ints{c.pitchClass}));
    }

    ChordRules rules;
    // 60 and 72 share pitch class 0, so the result holds each class once while the pattern counts
    // 0 twice.
    EXPECT_EQ(rules.reduceToOctave({60, 72, 64}), (Ints{0, 4}));
    const std::array<std::int64_t, 12> pattern{2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    StdoutCapture out;
    EXPECT_TRUE(rules.reduceToOctave({}).empty());
    EXPECT_EQ(out.take(), "Warning: The notes array is empty.\n");
    // The empty call warns but keeps the pattern from the previous call.
    EXPECT_EQ(rules.getOctavePattern(), pattern);
}

TEST(ChordRules, TransposeMovesEachNoteToTheNextFreeChordTone) {
    ChordRules rules;
    // Indices 24 and 132 are kind 2 and kind 11 on root C, both by kind × 12.
    const auto& major = *rules.rules()[24];  // CM: 0, 4, 7
    const auto& seventh = *rules.rules()[132];  // C7: 0, 4, 7, 10
    struct Case {
        const ChordRule* rule;
        Ints notes;
        Ints result;
    };
    // Each note moves up to a chord tone, for example 62 to 64 and 65 to 67 on C major. On the
    // seventh chord, 69 goes to 70.
    const std::vector<Case> cases = {
        {&major, {60, 62, 65}, {60, 64, 67}},
        {&major, {65, 64}, {64, 72}},
        {&major, {127}, {}},
        {&major, {0, 127}, {0}},
        {&major, {128}, {}},
        {&major, {-5, 60}, {60}},  // a note outside 0..127 claims nothing
        {&major, {}, {}},
        {&seventh, {60, 62, 65}, {60, 64, 67}},
        {&seventh, {60, 62, 65, 69}, {60, 64, 67, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule->shortName() + " " + ::testing::PrintToString(c.notes));
        EXPECT_EQ(rules.transpose(*c.rule, c.notes), c.result);
    }

    // The second 60 finds 60 already taken and moves on to 64.
    EXPECT_EQ(rules.transpose(major, {60, 60}), (Ints{60, 64}));
    const auto keys = rules.getCurrentKeys();
    for (std::int64_t key = 0; key < 128; ++key) {
        // After the call, keys 60 and 64 hold 2, every other C or E key holds 1, and all remaining
        // keys hold 0.
        const std::int64_t expected = (key == 60 || key == 64) ? 2 : (key % 12 == 0 || key % 12 == 4) ? 1 : 0;
        EXPECT_EQ(keys[static_cast<std::size_t>(key)], expected) << key;
    }

    // A rule with no intervals transposes nothing and clears all 128 current keys to zero.
    ChordRule empty;
    EXPECT_TRUE(rules.transpose(empty, {60, 64}).empty());
    const auto cleared = rules.getCurrentKeys();
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), 128);
}
