/*
 * Tests the mixer that merges two host render-event lists into one time-ordered list of channel
 * messages, applying offsets, a velocity map, channel muting and an optional note filter. Each
 * case builds two lists, configures a fresh mixer and calls mixEvents once. It then checks the
 * linked result against expected records and checks that tempListSort mirrors that result with
 * null links. System messages must be appended to specialEvents, the main-queue log must match,
 * and both inputs must stay unchanged. Further tests cover the three-byte copy bound, the reset
 * state, note filter shapes and when results are freed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "MIDISequences/AUMIDIEventListMixer.h"
#include "support/RenderEvents.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::records;
using kivo::test::RenderEventList;
using kivo::test::sameRecords;
using kivo::test::snapshot;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Expected log text when a note-on velocity maps to zero. The velocity cases compare the drained
// main queue against it, and one copy is expected per call.
const std::string kWarning = "AUMIDIEvents::mixEvents() : WARNING: An ON velocity was mapped to zero!\n";

// An expected record: time, type and the held data bytes (their count is the length).
struct Out {
    AUEventSampleTime time;
    Bytes bytes;
    AURenderEventType type = AURenderEventMIDI;
};

// Compares one output MIDI view with an expected Out. The length must equal the number of given
// bytes, but all three data bytes are compared with missing ones taken as zero, so {0xC0, 5} must
// carry 0 in data[2]. A zero cable means any input cable is dropped.
void expectRecord(const AUMIDIEvent& got, const Out& want, const std::string& what) {
    EXPECT_EQ(got.eventSampleTime, want.time) << what;
    EXPECT_EQ(got.eventType, want.type) << what;
    EXPECT_EQ(got.length, want.bytes.size()) << what;
    EXPECT_EQ(got.reserved, 0) << what;
    EXPECT_EQ(got.cable, 0) << what;
    Bytes three(want.bytes);
    three.resize(3, 0);
    EXPECT_EQ(Bytes(got.data, got.data + 3), three) << what;
}

// Checks the record count and that lastResult is the returned head. For non-empty results it also
// checks that each tempListSort entry equals its output record byte for byte once the output's
// next link is cleared.
void expectResult(const AUMIDIEventListMixer& mixer, const AURenderEvent* result, const std::vector<Out>& wanted,
                  const std::string& what) {
    const auto out = records(result);
    ASSERT_EQ(out.size(), wanted.size()) << what;
    EXPECT_EQ(mixer.lastResult(), result) << what;
    // An empty result leaves tempListSort holding the copies from an earlier call (see the freeing
    // test), so its size is only checked when records are expected.
    if (wanted.empty()) return;
    ASSERT_EQ(mixer.tempListSort().size(), wanted.size()) << what;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::string at = what + " record " + std::to_string(i);
        expectRecord(out[i]->MIDI, wanted[i], at);
        // The output records are linked while the tempListSort copies hold null links, so the link
        // is cleared before the memcmp.
        AUMIDIEvent copy = out[i]->MIDI;
        copy.next = nullptr;
        EXPECT_EQ(std::memcmp(&mixer.tempListSort()[i].MIDI, &copy, sizeof copy), 0) << at;
    }
}

// An expected set-aside system message: its original time (no offset), its event type and the
// bytes kept. The six-byte SysEx case shows only three bytes are kept.
struct Special {
    AUEventSampleTime time;
    AURenderEventType type;
    Bytes bytes;
};

// One call on a new mixer: the two host lists, its setup, offsets and split, and what comes out
// (result, system messages set aside, log).
struct Case {
    const char* name;
    std::function<void(RenderEventList&, RenderEventList&)> build;
    std::function<void(AUMIDIEventListMixer&)> setup;
    // offset1 shifts the times of kept events from the first list and offset2 those from the
    // second; noteSplit turns the note filter on.
    std::int64_t offset1, offset2;
    bool noteSplit;
    std::vector<Out> wanted;
    std::vector<Special> specials;
    std::string log;
};

// A setup that leaves the created mixer in its reset state.
const auto none = [](AUMIDIEventListMixer&) {};

}  // namespace

TEST(AUMIDIEventListMixer, MixesTwoListsThroughItsFilters) {
    const std::vector<Case> cases = {
        {"both lists none", [](RenderEventList&, RenderEventList&) {}, none, 0, 0, false, {}, {}, ""},
        {"system messages only, set aside unshifted",
         [](RenderEventList& a, RenderEventList& b) {
             // The six-byte SysEx is kept as three bytes at time 40 despite offset 7, and the
             // clock 0xF8 keeps time 50 despite offset 9: set-aside messages are not shifted.
             a.sysex(40, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
             b.midi(50, {0xF8}, 3);
         },
         none, 7, 9, false, {},
         {{40, AURenderEventMIDISysEx, {0xF0, 0x7E, 0x7F}}, {50, AURenderEventMIDI, {0xF8}}}, ""},
        {"times interleave",
         [](RenderEventList& a, RenderEventList& b) {
             a.midi(10, {0x90, 60, 1}).midi(30, {0x90, 62, 3});
             b.midi(20, {0xB0, 7, 2});
         },
         none, 0, 0, false, {{10, {0x90, 60, 1}}, {20, {0xB0, 7, 2}}, {30, {0x90, 62, 3}}}, {}, ""},
        {"a tie goes to the first list, list order kept",
         [](RenderEventList& a, RenderEventList& b) {
             // b is filled first, yet at the shared time 10 both of a's records come before b's,
             // and each list keeps its own order.
             b.midi(10, {0xB0, 7, 2}).midi(10, {0xB0, 8, 2});
             a.midi(10, {0x90, 60, 1}).midi(10, {0x80, 60, 0});
         },
         none, 0, 0, false, {{10, {0x90, 60, 1}}, {10, {0x80, 60, 0}}, {10, {0xB0, 7, 2}}, {10, {0xB0, 8, 2}}}, {},
         ""},
        {"offsets shift the kept events only",
         [](RenderEventList& a, RenderEventList& b) {
             // Offset -10 moves a's 7 to -3 and +100 moves b's 5 to 105, while b's active sensing
             // 0xFE is set aside at its original time 5.
             a.midi(7, {0xC1, 4});
             b.midi(5, {0x90, 60, 1}).midi(5, {0xFE});
         },
         none, -10, 100, false, {{-3, {0xC1, 4}}, {105, {0x90, 60, 1}}}, {{5, AURenderEventMIDI, {0xFE}}}, ""},
        {"shifted times saturate",
         [](RenderEventList& a, RenderEventList& b) {
             // max-1 plus 5 clamps to max and min+1 minus 5 clamps to min instead of wrapping, so
             // b's record sorts first.
             a.midi(std::numeric_limits<AUEventSampleTime>::max() - 1, {0x90, 60, 1});
             b.midi(std::numeric_limits<AUEventSampleTime>::min() + 1, {0x90, 61, 1});
         },
         none, 5, -5, false,
         {{std::numeric_limits<AUEventSampleTime>::min(), {0x90, 61, 1}},
          {std::numeric_limits<AUEventSampleTime>::max(), {0x90, 60, 1}}},
         {}, ""},
        {"velocity map in the reset state",
         [](RenderEventList& a, RenderEventList& b) {
             // The reset map is the identity for 1..127, so 100 stays 100 and a velocity-zero
             // note-on stays 0.
             a.midi(1, {0x90, 60, 100}).midi(2, {0x90, 60, 0});
             b.midi(3, {0x91, 60, 100});
         },
         none, 0, 0, false, {{1, {0x90, 60, 100}}, {2, {0x90, 60, 0}}, {3, {0x91, 60, 100}}}, {}, ""},
        {"velocity 100 mapped to 64",
         [](RenderEventList& a, RenderEventList& b) {
             // Only note-ons (0x9n) from either list are mapped, so 100 becomes 64 there. The
             // note-off 0x80 and the poly pressure 0xA0 keep 100.
             a.midi(1, {0x90, 60, 100}).midi(2, {0x80, 60, 100}).midi(3, {0xA0, 60, 100});
             b.midi(4, {0x91, 60, 100});
         },
         [](AUMIDIEventListMixer& m) { m.velocities()[100] = 64; }, 0, 0, false,
         {{1, {0x90, 60, 64}}, {2, {0x80, 60, 100}}, {3, {0xA0, 60, 100}}, {4, {0x91, 60, 64}}}, {}, ""},
        {"velocity mapped to zero warns for the first list only",
         [](RenderEventList& a, RenderEventList& b) {
             // Both note-ons map to 0, yet the expected log holds a single warning.
             a.midi(1, {0x90, 60, 100});
             b.midi(2, {0x91, 60, 100});
         },
         [](AUMIDIEventListMixer& m) { m.velocities()[100] = 0; }, 0, 0, false, {{1, {0x90, 60, 0}}, {2, {0x91, 60, 0}}},
         {}, kWarning},
        {"velocity 0 is never mapped",
         [](RenderEventList& a, RenderEventList&) { a.midi(1, {0x90, 60, 0}); },
         [](AUMIDIEventListMixer& m) { m.velocities()[0] = 99; }, 0, 0, false, {{1, {0x90, 60, 0}}}, {}, ""},
        {"velocity past a short map stays",
         [](RenderEventList& a, RenderEventList&) { a.midi(1, {0x90, 60, 100}).midi(2, {0x90, 60, 10}); },
         [](AUMIDIEventListMixer& m) { m.velocities().assign(50, 0); }, 0, 0, false,
         {{1, {0x90, 60, 100}}, {2, {0x90, 60, 0}}}, {}, kWarning},
        {"channel 3 muted: the first list's all-off controllers pass",
         [](RenderEventList& a, RenderEventList& b) {
             // From a, only controllers 120, 121 and 123 on channel 3 pass; controller 7, the
             // note-on, and 0xA3 with 123 are dropped. All of b's channel 3 records are dropped,
             // its own 0xB3 123 included. At time 4 a's record still precedes b's 0xB4.
             a.midi(1, {0x93, 60, 100})
                 .midi(2, {0xB3, 123, 0})
                 .midi(3, {0xB3, 7, 90})
                 .midi(4, {0xB3, 120, 0})
                 .midi(5, {0xB3, 121, 0})
                 .midi(6, {0xA3, 123, 0})
                 .midi(7, {0x94, 60, 100});
             b.midi(1, {0x93, 60, 100}).midi(2, {0xB3, 123, 0}).midi(3, {0xB3, 7, 90}).midi(4, {0xB4, 7, 90});
         },
         [](AUMIDIEventListMixer& m) { m.mute(3); }, 0, 0, false,
         {{2, {0xB3, 123, 0}}, {4, {0xB3, 120, 0}}, {4, {0xB4, 7, 90}}, {5, {0xB3, 121, 0}}, {7, {0x94, 60, 100}}},
         {}, ""},
        {"note split 4/1",
         [](RenderEventList& a, RenderEventList& b) {
             // makeNoteFilter(4, 1) yields notes 1, 5, …, 125, so note 61 passes and note 60 is
             // dropped from note-ons and note-offs of both lists. The poly pressure on note 60
             // still passes.
             a.midi(1, {0x90, 61, 100}).midi(2, {0x80, 61, 0}).midi(3, {0x90, 60, 100}).midi(4, {0x80, 60, 0});
             b.midi(5, {0xA0, 60, 30}).midi(6, {0x91, 60, 100}).midi(7, {0x91, 125, 100});
         },
         [](AUMIDIEventListMixer& m) { m.makeNoteFilter(4, 1); }, 0, 0, true,
         {{1, {0x90, 61, 100}}, {2, {0x80, 61, 0}}, {5, {0xA0, 60, 30}}, {7, {0x91, 125, 100}}}, {}, ""},
        {"note filter set but split off",
         [](RenderEventList& a, RenderEventList&) {
             // With noteSplit false, the filter set up above is not applied and note 60 passes.
             a.midi(1, {0x90, 61, 100}).midi(2, {0x90, 60, 100}).midi(3, {0xA0, 60, 30});
         },
         [](AUMIDIEventListMixer& m) { m.makeNoteFilter(4, 1); }, 0, 0, false,
         {{1, {0x90, 61, 100}}, {2, {0x90, 60, 100}}, {3, {0xA0, 60, 30}}}, {}, ""},
        {"an empty note filter drops every note",
         [](RenderEventList& a, RenderEventList&) { a.midi(1, {0x90, 61, 100}).midi(2, {0x80, 0, 0}).midi(3, {0xB0, 1, 2}); },
         [](AUMIDIEventListMixer& m) { m.makeNoteFilter(5, 200); }, 0, 0, true, {{3, {0xB0, 1, 2}}}, {}, ""},
        {"cable dropped, short messages zero-filled",
         [](RenderEventList& a, RenderEventList&) {
             // The first two records are given cable 2, but the output cables are 0. The lengths 2
             // and 1 are kept, with unused data bytes zero.
             a.midi(1, {0x90, 60, 100}, 2).midi(2, {0xC0, 5}, 2).midi(3, {0xD0});
         },
         none, 0, 0, false, {{1, {0x90, 60, 100}}, {2, {0xC0, 5}}, {3, {0xD0}}}, {}, ""},
        {"running-status bytes, parameters and other types dropped",
         [](RenderEventList& a, RenderEventList& b) {
             // A status below 0x80, parameter and ramp events, and the MIDIEventList type are
             // dropped. A SysEx-typed record starting with the channel status 0x92 passes and
             // keeps its SysEx type.
             a.midi(1, {0x45, 0x10}).parameter(2, 3, 1.0f).ramp(3, 5, 0.5f, 0x643C9300);  // reads 0x93 60 100
             b.other(4, AURenderEventMIDIEventList).sysex(5, {0x92, 1, 2});
         },
         none, 0, 0, false, {{5, {0x92, 1, 2}, AURenderEventMIDISysEx}}, {}, ""},
    };

    // Clears any text already queued so each case's log comparison sees only what its own call
    // wrote.
    drainMainQueue();
    for (const Case& c : cases) {
        RenderEventList a;
        RenderEventList b;
        c.build(a, b);
        // Snapshots taken before the call let the end of the loop show the inputs were only read.
        const auto beforeA = snapshot(a.head());
        const auto beforeB = snapshot(b.head());

        // A new mixer for each case, so filters, maps and specials start from the created state.
        auto mixer = ChannelFilter::create<AUMIDIEventListMixer>();
        c.setup(*mixer);
        // A pre-seeded entry shows that set-aside messages are appended rather than replacing the
        // list, hence the +1 in the size check and the i + 1 index below.
        mixer->specialEvents().push_back(std::make_shared<AUMIDIEventEx>(Bytes{0xF0, 0xF7}));
        const AURenderEvent* result = mixer->mixEvents(a.head(), b.head(), c.offset1, c.offset2, c.noteSplit);
        expectResult(*mixer, result, c.wanted, c.name);

        // Appended after what the list held.
        const auto& specials = mixer->specialEvents();
        ASSERT_EQ(specials.size(), c.specials.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.specials.size(); ++i) {
            const AUMIDIEvent got = specials[i + 1]->event();
            EXPECT_EQ(got.eventType, c.specials[i].type) << c.name << " special " << i;
            EXPECT_EQ(got.eventSampleTime, c.specials[i].time) << c.name << " special " << i;
            EXPECT_EQ(specials[i + 1]->array(), c.specials[i].bytes) << c.name << " special " << i;
            EXPECT_EQ(got.cable, 0) << c.name << " special " << i;
        }
        EXPECT_EQ(drainMainQueue(), c.log) << c.name;

        EXPECT_TRUE(sameRecords(snapshot(a.head()), beforeA)) << c.name;
        EXPECT_TRUE(sameRecords(snapshot(b.head()), beforeB)) << c.name;
    }
}

// The host record holds three data bytes; a longer length must not make the copy read past it.
TEST(AUMIDIEventListMixer, CopiesAtMostTheThreeBytesAHostRecordHolds) {
    RenderEventList a;
    // The first record is given five bytes, yet the expected output has length 3 and only the
    // first three bytes.
    a.midi(1, {0x90, 60, 100, 0x11, 0x22}).midi(2, {0xC0, 5});
    const auto input = records(a.head());
    // A stray byte behind a two-byte message is not taken.
    const_cast<AURenderEvent*>(input[1])->MIDI.data[2] = 0x55;

    AUMIDIEventListMixer mixer;
    // A null second list is taken as empty.
    const AURenderEvent* result = mixer.mixEvents(a.head(), nullptr, 0, 0);
    expectResult(mixer, result, {{1, {0x90, 60, 100}}, {2, {0xC0, 5}}}, "long and short");
}

TEST(AUMIDIEventListMixer, ResetStateAndNoteFilters) {
    // The reset state is velocity entry 0 equal to 1, entries 1..127 equal to their index, notes
    // 0..127 and 16 channels.
    const auto expectResetState = [](const AUMIDIEventListMixer& m, const std::string& what) {
        ASSERT_GE(m.velocities().size(), 128u) << what;
        EXPECT_EQ(m.velocities()[0], 1) << what;
        for (std::size_t v = 1; v < 128; ++v) EXPECT_EQ(m.velocities()[v], v) << what << " velocity " << v;
        Bytes all(128);
        for (std::size_t n = 0; n < 128; ++n) all[n] = static_cast<std::uint8_t>(n);
        EXPECT_EQ(m.notes(), all) << what;
        EXPECT_EQ(m.channels().size(), 16u) << what;
    };
    const auto created = ChannelFilter::create<AUMIDIEventListMixer>();
    expectResetState(*created, "create");
    EXPECT_EQ(created->velocities().size(), 128u);
    EXPECT_TRUE(created->specialEvents().empty());
    EXPECT_EQ(created->lastResult(), nullptr);
    const AUMIDIEventListMixer plain;
    expectResetState(plain, "constructor");

    // reset() restores the maps and channels, grows a short map, keeps entries past 127 and the
    // set-aside system messages.
    AUMIDIEventListMixer m;
    // Solo, a note filter, a ten-entry zero map and an extra special are all changed before reset.
    m.solo(2);
    m.makeNoteFilter(3, 0);
    m.velocities().assign(10, 0);
    m.specialEvents().push_back(std::make_shared<AUMIDIEventEx>(Bytes{0xF0, 0xF7}));
    m.reset();
    expectResetState(m, "reset of a short map");
    // reset leaves the set-aside system messages in place.
    EXPECT_EQ(m.specialEvents().size(), 1u);
    // Padding entries 128 and 129 with 9 shows reset rewrites only 0..127 and keeps the size.
    m.velocities().resize(130, 9);
    m.reset();
    expectResetState(m, "reset of a long map");
    EXPECT_EQ(m.velocities().size(), 130u);
    EXPECT_EQ(m.velocities()[129], 9);

    struct NoteCase {
        std::int64_t channels, index;
        std::size_t count;
        int first, last;
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Each case is step, start, count, first, last. Notes run from start up to 127 in steps of the
    // step value. For example, {12, 0} gives 0, 12, …, 120, which is 11 notes. {5, -3} starts at
    // -3 + 5 = 2 and gives 2..122, which is 25 notes. A start past 127, a zero or negative step,
    // or an extreme start gives no notes, and {kMax, 0} gives only 0.
    const NoteCase cases[] = {
        {12, 0, 11, 0, 120},  {1, 100, 28, 100, 127}, {5, 200, 0, 0, 0},  {4, 1, 32, 1, 125},
        {1, 127, 1, 127, 127}, {1, 128, 0, 0, 0},    {0, 0, 0, 0, 0},    {-3, 5, 0, 0, 0},
        {5, -3, 25, 2, 122},   {1, kMin, 0, 0, 0},   {1, kMax, 0, 0, 0}, {kMax, 0, 1, 0, 0},
    };
    for (const NoteCase& c : cases) {
        const std::string what = std::to_string(c.channels) + "/" + std::to_string(c.index);
        m.makeNoteFilter(c.channels, c.index);
        ASSERT_EQ(m.notes().size(), c.count) << what;
        if (c.count == 0) continue;
        EXPECT_EQ(m.notes().front(), c.first) << what;
        EXPECT_EQ(m.notes().back(), c.last) << what;
        for (std::size_t i = 1; i < m.notes().size(); ++i)
            EXPECT_EQ(m.notes()[i] - m.notes()[i - 1], c.channels) << what;
    }
}

// Each call frees the previous result; a call that keeps nothing leaves the copies of the last
// non-empty result. The leak sanitiser checks that nothing is lost, the destructor included.
TEST(AUMIDIEventListMixer, EarlierResultsAreFreedAtTheNextCallAndAtDestruction) {
    RenderEventList a;
    a.midi(20, {0x90, 1, 1});
    RenderEventList b;
    b.midi(10, {0x91, 2, 2});
    RenderEventList clock;
    clock.midi(5, {0xF8});

    AUMIDIEventListMixer mixer;
    for (int round = 0; round < 3; ++round) {
        // The offset equals the round, so a's time 20 becomes 20 + round, while b's record at 10
        // stays first.
        const AURenderEvent* result = mixer.mixEvents(a.head(), b.head(), round, 0);
        expectResult(mixer, result, {{10, {0x91, 2, 2}}, {20 + round, {0x90, 1, 1}}}, "round " + std::to_string(round));
    }
    // A clock-only list yields no channel messages, so the result and lastResult are null.
    // tempListSort still holds round 2's two copies, and the clock is the single set-aside
    // message.
    EXPECT_EQ(mixer.mixEvents(clock.head(), nullptr, 0, 0), nullptr);
    EXPECT_EQ(mixer.lastResult(), nullptr);
    ASSERT_EQ(mixer.tempListSort().size(), 2u);
    EXPECT_EQ(mixer.tempListSort()[1].MIDI.eventSampleTime, 22);
    EXPECT_EQ(mixer.specialEvents().size(), 1u);

    ASSERT_NE(mixer.mixEvents(a.head(), nullptr, 0, 0), nullptr);
    // Frees the live result and clears lastResult; the repeated call below with nothing held must
    // be harmless.
    mixer.deallocateRealtimeEventListHead();
    EXPECT_EQ(mixer.lastResult(), nullptr);
    mixer.deallocateRealtimeEventListHead();

    // Left live for the destructor.
    ASSERT_NE(mixer.mixEvents(nullptr, b.head(), 0, 0), nullptr);
}
