#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "MIDISequences/AUMIDIEventListSplitter.h"
#include "support/RenderEvents.h"

using kivo::test::records;
using kivo::test::RenderEventList;
using Indices = std::vector<std::size_t>;

namespace {

// The 24-byte MIDI view of `e` without its link.
AUMIDIEvent unlinked(const AURenderEvent& e) {
    AUMIDIEvent m{};
    std::memcpy(&m, &e.MIDI, sizeof m);
    m.next = nullptr;
    return m;
}

// Checks that `head` holds exactly the input events `expected`, in order, copied byte for byte
// into records of their own, linked first to last with a null link at the end.
void expectList(const AURenderEvent* head, const std::vector<const AURenderEvent*>& input, const Indices& expected,
                const std::string& what) {
    const auto out = records(head);
    ASSERT_EQ(out.size(), expected.size()) << what;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const AURenderEvent* source = input[expected[i]];
        EXPECT_NE(out[i], source) << what << " record " << i;
        const AUMIDIEvent want = unlinked(*source);
        const AUMIDIEvent got = unlinked(*out[i]);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << what << " record " << i;
        EXPECT_EQ(got.eventSampleTime, want.eventSampleTime) << what << " record " << i;
        EXPECT_EQ(got.length, want.length) << what << " record " << i;
        EXPECT_EQ(got.cable, want.cable) << what << " record " << i;
    }
    if (!out.empty()) {
        EXPECT_EQ(out.back()->MIDI.next, nullptr) << what;
    }
}

// A mixed list: channel messages of several channels (out of time order), system messages with
// various low nibbles, a SysEx longer than three bytes, a running-status data byte, and
// parameter events whose byte at the status position looks like a note-on of channel 3.
struct MixedList {
    RenderEventList list;
    std::vector<const AURenderEvent*> events;

    MixedList() {
        list.ramp(0, 5, 0.5f, 0x9300)                             // 0  byte 21 is 0x93
            .midi(10, {0x93, 60, 100}, 1)                         // 1  note-on ch 3, cable 1
            .midi(5, {0x83, 60, 0})                               // 2  note-off ch 3, earlier time
            .midi(20, {0xB5, 7, 90}, 2)                           // 3  controller ch 5
            .midi(21, {0xC3, 12})                                 // 4  program ch 3, 2 bytes
            .midi(30, {0xF8})                                     // 5  timing clock
            .midi(31, {0xFE})                                     // 6  active sensing
            .sysex(40, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})      // 7  SysEx, length 6
            .midi(41, {0x45, 0x10})                               // 8  running-status data byte
            .midi(-50, {0xE0, 0x00, 0x40}, 15)                    // 9  pitch bend ch 0, negative time
            .midi(51, {0xF3, 4})                                  // 10 song select
            .parameter(52, 3, 1.0f)                               // 11
            .midi(std::numeric_limits<AUEventSampleTime>::max(), {0x9E, 1, 2});  // 12 note-on ch 14
        for (const AURenderEvent* e = list.head(); e != nullptr; e = e->head.next) events.push_back(e);
        // A reserved byte that must survive the copy.
        const_cast<AURenderEvent*>(events[3])->MIDI.reserved = 0x5A;
    }
};

// Snapshot of the input records, links included.
std::vector<AURenderEvent> snapshot(const std::vector<const AURenderEvent*>& events) {
    std::vector<AURenderEvent> copy;
    for (const AURenderEvent* e : events) copy.push_back(*e);
    return copy;
}

// A splitter whose filter lets only even channels pass, whatever the channel set says.
class EvenChannels : public AUMIDIEventListSplitter {
public:
    bool filters(std::uint8_t channel) const override { return channel % 2 != 0; }
};

}  // namespace

TEST(AUMIDIEventListSplitter, SplitsAMixedListPerInstanceUnderEachChannelSet) {
    struct Case {
        const char* name;
        std::function<void(ChannelFilter&)> setup;
        std::map<std::int64_t, Indices> expected;  // instances not named get nothing
    };
    const Indices system = {5, 6, 7, 10};
    const std::vector<Case> cases = {
        {"all pass", [](ChannelFilter&) {},
         {{-1, system}, {0, {7, 9}}, {3, {1, 2, 4, 10}}, {5, {3}}, {8, {5}}, {14, {6, 12}}}},
        {"mute 3", [](ChannelFilter& f) { f.mute(3); },
         {{-1, system}, {0, {7, 9}}, {3, {10}}, {5, {3}}, {8, {5}}, {14, {6, 12}}}},
        {"mute 3 then unmute 3", [](ChannelFilter& f) { f.mute(3); f.unmute(3); },
         {{-1, system}, {0, {7, 9}}, {3, {1, 2, 4, 10}}, {5, {3}}, {8, {5}}, {14, {6, 12}}}},
        {"solo 5", [](ChannelFilter& f) { f.solo(5); },
         {{-1, system}, {0, {7}}, {3, {10}}, {5, {3}}, {8, {5}}, {14, {6}}}},
        {"mute all", [](ChannelFilter& f) { f.muteAll(); },
         {{-1, system}, {0, {7}}, {3, {10}}, {8, {5}}, {14, {6}}}},
    };

    MixedList mixed;
    const auto before = snapshot(mixed.events);
    for (const Case& c : cases) {
        AUMIDIEventListSplitter splitter;
        c.setup(splitter);
        for (std::int64_t instance = -1; instance < AUMIDIEventListSplitter::NUMSAMPLERS; ++instance) {
            const std::string what = std::string(c.name) + ", instance " + std::to_string(instance);
            const auto found = c.expected.find(instance);
            const Indices expected = found == c.expected.end() ? Indices{} : found->second;

            AURenderEvent* head = splitter.splitRealtimeEventListHead(mixed.list.head(), instance);
            expectList(head, mixed.events, expected, what);
            if (instance == -1) {
                for (std::int64_t k = 0; k < AUMIDIEventListSplitter::NUMSAMPLERS; ++k)
                    EXPECT_EQ(splitter.channelHead(k), nullptr) << what << " touched slot " << k;
                AUMIDIEventListSplitter::releaseList(head);
            } else {
                EXPECT_EQ(splitter.channelHead(instance), head) << what;
            }
        }
        // Every slot still holds its list: the destructor frees them.
    }
    // The input is only read: records, bytes and links unchanged.
    for (std::size_t i = 0; i < mixed.events.size(); ++i)
        EXPECT_EQ(std::memcmp(&before[i], mixed.events[i], sizeof(AURenderEvent)), 0) << "input event " << i;
}

TEST(AUMIDIEventListSplitter, ChannelTestGoesThroughTheFilterSlot) {
    MixedList mixed;
    EvenChannels splitter;
    splitter.muteAll();  // ignored: the override decides
    expectList(splitter.splitRealtimeEventListHead(mixed.list.head(), 3), mixed.events, {10}, "odd channel 3");
    expectList(splitter.splitRealtimeEventListHead(mixed.list.head(), 14), mixed.events, {6, 12}, "even channel 14");
}

TEST(AUMIDIEventListSplitter, CallsThatBuildNothingLeaveTheSlotAsItWas) {
    MixedList mixed;
    AUMIDIEventListSplitter splitter;
    AURenderEvent* held = splitter.splitRealtimeEventListHead(mixed.list.head(), 3);
    ASSERT_NE(held, nullptr);

    RenderEventList parameters;
    parameters.parameter(0, 1, 0.5f).ramp(8, 2, 0.25f, 0x9300).ramp(9, 2, 0.25f, 0xF000).other(10, AURenderEventMIDIEventList);
    RenderEventList dataBytesOnly;
    dataBytesOnly.midi(0, {0x13, 0x40}).sysex(1, {0x7F});

    struct Case {
        const char* name;
        const AURenderEvent* input;
        std::int64_t instance;
    };
    const Case cases[] = {
        {"instance 16", mixed.list.head(), 16},
        {"instance -2", mixed.list.head(), -2},
        {"largest instance", mixed.list.head(), std::numeric_limits<std::int64_t>::max()},
        {"smallest instance", mixed.list.head(), std::numeric_limits<std::int64_t>::min()},
        {"no first event", nullptr, 3},
        {"parameter and ramp events only", parameters.head(), 3},
        {"status bytes below 0x80 only", dataBytesOnly.head(), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitter.splitRealtimeEventListHead(c.input, c.instance), nullptr) << c.name;
        EXPECT_EQ(splitter.channelHead(3), held) << c.name;
        EXPECT_EQ(records(held).size(), 4u) << c.name;
    }
    EXPECT_EQ(splitter.splitRealtimeEventListHead(parameters.head(), -1), nullptr);
}

TEST(AUMIDIEventListSplitter, ASecondSplitReplacesTheSlotWithoutFreeingTheFirst) {
    MixedList mixed;
    AUMIDIEventListSplitter splitter;

    // Output both times: the slot takes the second list; the first stays readable.
    AURenderEvent* first = splitter.splitRealtimeEventListHead(mixed.list.head(), 3);
    AURenderEvent* second = splitter.splitRealtimeEventListHead(mixed.list.head(), 3);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(splitter.channelHead(3), second);
    expectList(first, mixed.events, {1, 2, 4, 10}, "first list");
    AUMIDIEventListSplitter::releaseList(first);

    // A timing clock alone survives the collection but is not for instance 3: the slot empties
    // and the list it held is left to its holder.
    RenderEventList clock;
    clock.midi(7, {0xF8});
    EXPECT_EQ(splitter.splitRealtimeEventListHead(clock.head(), 3), nullptr);
    EXPECT_EQ(splitter.channelHead(3), nullptr);
    expectList(second, mixed.events, {1, 2, 4, 10}, "second list");
    AUMIDIEventListSplitter::releaseList(second);

    // The same clock for instance 8 and -1.
    AURenderEvent* forEight = splitter.splitRealtimeEventListHead(clock.head(), 8);
    ASSERT_EQ(records(forEight).size(), 1u);
    EXPECT_EQ(forEight->MIDI.eventSampleTime, 7);
    AURenderEvent* forAll = splitter.splitRealtimeEventListHead(clock.head(), -1);
    ASSERT_EQ(records(forAll).size(), 1u);
    EXPECT_EQ(splitter.channelHead(8), forEight);
    AUMIDIEventListSplitter::releaseList(forAll);
}

TEST(AUMIDIEventListSplitter, DeallocateFreesTheRecordedListAndRebuildWorks) {
    MixedList mixed;
    AUMIDIEventListSplitter splitter;

    // Empty slots, -1 and out-of-range numbers: nothing happens.
    for (std::int64_t instance : {std::int64_t{-2}, std::int64_t{-1}, std::int64_t{0}, std::int64_t{15},
                                  std::int64_t{16}})
        splitter.deallocateRealtimeEventListHead(instance);

    for (int round = 0; round < 3; ++round) {
        for (std::int64_t k = 0; k < AUMIDIEventListSplitter::NUMSAMPLERS; ++k)
            splitter.splitRealtimeEventListHead(mixed.list.head(), k);
        ASSERT_NE(splitter.channelHead(3), nullptr);
        ASSERT_NE(splitter.channelHead(14), nullptr);
        for (std::int64_t k = 0; k < AUMIDIEventListSplitter::NUMSAMPLERS; ++k) {
            splitter.deallocateRealtimeEventListHead(k);
            EXPECT_EQ(splitter.channelHead(k), nullptr) << "round " << round << " slot " << k;
        }
        splitter.deallocateRealtimeEventListHead(3);  // already empty
    }
    // A rebuilt list matches the input exactly.
    expectList(splitter.splitRealtimeEventListHead(mixed.list.head(), 3), mixed.events, {1, 2, 4, 10}, "rebuilt");
    // Lists left in their slots are freed by the destructor (checked by the leak sanitiser).
}
