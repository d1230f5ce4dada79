/*
 * Tests the sorter that copies the channel messages of one host list into new records, shifted by
 * an offset and ordered by time. Each case builds a list, applies a channel setup, calls
 * sortEvents once and compares every output record byte for byte with its source, with the time
 * and link replaced. The tests also check that inputs stay unchanged and that specialEvents stays
 * empty. Other tests show that a null input allocates nothing and that earlier results are freed
 * at the next call, by deallocate and at destruction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "MIDISequences/AUMIDIEventListSorter.h"
#include "support/AllocationCounter.h"
#include "support/RenderEvents.h"

using kivo::test::AllocationCounter;
using kivo::test::records;
using kivo::test::RenderEventList;
using kivo::test::sameRecords;
using kivo::test::snapshot;

namespace {

constexpr AUEventSampleTime kMax = std::numeric_limits<AUEventSampleTime>::max();
constexpr AUEventSampleTime kMin = std::numeric_limits<AUEventSampleTime>::min();

// An expected result record: input event `index` at sample time `time`.
struct Want {
    // index is the position of the source record in the input list.
    std::size_t index;
    AUEventSampleTime time;
};

// The result must hold copies of the input's MIDI views (link and time aside) in the wanted
// order and times, in records of its own, the last link null; tempListSort mirrors it.
void expectResult(const AUMIDIEventListSorter& sorter, const AURenderEvent* result,
                  const std::vector<const AURenderEvent*>& input, const std::vector<Want>& wanted,
                  const std::string& what) {
    // For each wanted record, the expected view is the source's MIDI view with the wanted time and
    // a link to the next output record. Every other byte, cable and length included, must be
    // copied unchanged, and the output record must be a different object from its source.
    const auto out = records(result);
    ASSERT_EQ(out.size(), wanted.size()) << what;
    if (wanted.empty()) {
        EXPECT_EQ(sorter.lastResult(), nullptr) << what;
        return;
    }
    EXPECT_EQ(sorter.lastResult(), result) << what;
    ASSERT_EQ(sorter.tempListSort().size(), wanted.size()) << what;
    for (std::size_t i = 0; i < out.size(); ++i) {
        AUMIDIEvent want = input[wanted[i].index]->MIDI;
        // Links must run first to last through the output records, with the last link null.
        want.next = i + 1 < out.size() ? const_cast<AURenderEvent*>(out[i + 1]) : nullptr;
        want.eventSampleTime = wanted[i].time;
        EXPECT_NE(out[i], input[wanted[i].index]) << what << " record " << i;
        EXPECT_EQ(std::memcmp(&out[i]->MIDI, &want, sizeof want), 0) << what << " record " << i;
        EXPECT_EQ(out[i]->MIDI.eventSampleTime, wanted[i].time) << what << " record " << i;
        // The tempListSort copies match the output records except for their null links.
        want.next = nullptr;
        EXPECT_EQ(std::memcmp(&sorter.tempListSort()[i].MIDI, &want, sizeof want), 0) << what << " copy " << i;
    }
}

}  // namespace

TEST(AUMIDIEventListSorter, KeepsAndSortsChannelMessages) {
    struct Case {
        const char* name;
        std::function<void(RenderEventList&)> build;
        std::function<void(ChannelFilter&)> setup;
        std::int64_t offset;
        std::vector<Want> wanted;
    };
    const auto none = [](ChannelFilter&) {};
    // Note-on at 100 and note-off at 50 with offset 10 come out as 60 then 110. At equal time 20,
    // host order 0, 2, 3 is kept. Muting 3 drops both records, and solo 5 keeps only 0xA5. In the
    // saturation cases, kMax-1+5 and kMax+5 both clamp to kMax and stay in host order. kMin+1 and
    // -3 shifted by kMin both clamp to kMin.
    const std::vector<Case> cases = {
        {"note-on then earlier note-off, offset 10",
         [](RenderEventList& l) { l.midi(100, {0x93, 60, 100}, 1).midi(50, {0x83, 60, 0}); }, none, 10,
         {{1, 60}, {0, 110}}},
        {"equal times keep host order",
         [](RenderEventList& l) { l.midi(20, {0xB0, 7, 1}).midi(10, {0x90, 1, 1}).midi(20, {0xC0, 5}).midi(20, {0xE0, 0, 64}); },
         none, 0, {{1, 10}, {0, 20}, {2, 20}, {3, 20}}},
        {"channel 3 muted",
         [](RenderEventList& l) { l.midi(100, {0x93, 60, 100}).midi(50, {0x83, 60, 0}); },
         [](ChannelFilter& f) { f.mute(3); }, 10, {}},
        {"solo 5 keeps channel 5 only",
         [](RenderEventList& l) { l.midi(1, {0x93, 60, 100}).midi(2, {0xA5, 60, 9}).midi(3, {0xD4, 9}); },
         [](ChannelFilter& f) { f.solo(5); }, 0, {{1, 2}}},
        {"data bytes, system messages, parameters and ramps dropped",
         [](RenderEventList& l) {
             // Only the 0xEF record at time 9 passes. The data byte, the system statuses 0xF8,
             // 0xFF and 0xFA, the SysEx starting 0xF0, and the parameter, ramp and MIDIEventList
             // events are all dropped.
             l.midi(1, {0x45, 0x10})
                 .midi(2, {0xF8})
                 .sysex(3, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
                 .midi(4, {0xFF})
                 .midi(5, {0xFA})
                 .parameter(6, 3, 1.0f)
                 .ramp(7, 5, 0.5f, 0x643C9300)  // byte at the status position reads 0x93
                 .other(8, AURenderEventMIDIEventList)
                 .midi(9, {0xEF, 1, 2});
         },
         none, 0, {{8, 9}}},
        {"a channel message typed SysEx passes", [](RenderEventList& l) { l.sysex(4, {0x92, 1, 2}); }, none, 0, {{0, 4}}},
        {"negative offset lowers times",
         [](RenderEventList& l) { l.midi(5, {0x90, 1, 2}).midi(0, {0x80, 1, 0}); }, none, -20, {{1, -20}, {0, -15}}},
        {"shifted times saturate",
         [](RenderEventList& l) { l.midi(kMax - 1, {0x90, 1, 2}).midi(kMax, {0x90, 3, 4}).midi(kMin, {0x80, 1, 0}); },
         none, 5, {{2, kMin + 5}, {0, kMax}, {1, kMax}}},
        {"saturate downwards", [](RenderEventList& l) { l.midi(kMin + 1, {0x90, 1, 2}).midi(-3, {0x80, 1, 0}); }, none,
         kMin, {{0, kMin}, {1, kMin}}},
    };
    for (const Case& c : cases) {
        RenderEventList list;
        c.build(list);
        // Pointers are taken before the call so the wanted indices refer to the host's own
        // records.
        std::vector<const AURenderEvent*> input = records(list.head());
        const auto before = snapshot(list.head());
        auto sorter = ChannelFilter::create<AUMIDIEventListSorter>();
        c.setup(*sorter);
        const AURenderEvent* result = sorter->sortEvents(list.head(), c.offset);
        expectResult(*sorter, result, input, c.wanted, c.name);
        EXPECT_TRUE(sameRecords(snapshot(list.head()), before)) << c.name;
        // Dropped system messages are not set aside here, unlike in the mixer.
        EXPECT_TRUE(sorter->specialEvents().empty()) << c.name;
    }
}

TEST(AUMIDIEventListSorter, NoInputAllocatesNothingAndReturnsNone) {
    auto sorter = ChannelFilter::create<AUMIDIEventListSorter>();
    // No allocation may be counted during a call with no input; the result stays null and
    // tempListSort stays empty.
    AllocationCounter counter;
    EXPECT_EQ(sorter->sortEvents(nullptr, 10), nullptr);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(sorter->lastResult(), nullptr);
    EXPECT_TRUE(sorter->tempListSort().empty());
}

// Each call frees the previous result; a call that keeps nothing leaves the copies of the last
// non-empty result. The leak sanitiser checks that nothing is lost, the destructor included.
TEST(AUMIDIEventListSorter, EarlierResultsAreFreedAtTheNextCallAndAtDestruction) {
    RenderEventList three;
    // Times 30, 10 and 20 sort to 10, 20, 30, each raised by the round's offset of 0 to 2.
    three.midi(30, {0x90, 1, 1}).midi(10, {0x91, 2, 2}).midi(20, {0x92, 3, 3});
    RenderEventList clock;
    clock.midi(5, {0xF8});
    const auto input = records(three.head());

    AUMIDIEventListSorter sorter;
    for (int round = 0; round < 3; ++round) {
        const AURenderEvent* result = sorter.sortEvents(three.head(), round);
        expectResult(sorter, result, input, {{1, 10 + round}, {2, 20 + round}, {0, 30 + round}},
                     "round " + std::to_string(round));
    }
    // A clock-only list yields null and clears lastResult, but tempListSort keeps round 2's three
    // copies, the last at 30 + 2 = 32.
    EXPECT_EQ(sorter.sortEvents(clock.head()), nullptr);
    EXPECT_EQ(sorter.lastResult(), nullptr);
    ASSERT_EQ(sorter.tempListSort().size(), 3u);
    EXPECT_EQ(sorter.tempListSort()[2].MIDI.eventSampleTime, 32);

    ASSERT_NE(sorter.sortEvents(three.head()), nullptr);
    // Frees the result just built; the second call finds nothing held.
    sorter.deallocateRealtimeEventListHead();
    EXPECT_EQ(sorter.lastResult(), nullptr);
    sorter.deallocateRealtimeEventListHead();  // nothing left to free

    // Left live for the destructor.
    ASSERT_NE(sorter.sortEvents(three.head()), nullptr);
}
