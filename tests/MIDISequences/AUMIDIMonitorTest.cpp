/*
 * Exercises AUMIDIMonitor, which keeps copies of incoming MIDI events in a stored list. Beside
 * that list it keeps a running-note list and sixteen per-channel sustain flags, both of which
 * follow note and pedal messages. Each test builds a monitor through create(), which runs reset()
 * once, and feeds it events through addMonitoring() or trackEvents(). The test then reads the
 * stored list, the running list and the flags. The last two tests drive one monitor from several
 * threads and check that its counts still add up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Common/MIDIConstants.h"
#include "MIDISequences/AUMIDIMonitor.h"
#include "support/TestHelpers.h"

using Bytes = std::vector<std::uint8_t>;

namespace {
// Builds a three-byte channel event of type AURenderEventMIDI; the length 3 matches the three
// bytes, and time becomes its eventSampleTime, 0 unless given.
AUMIDIEventEx midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int64_t time = 0) {
    return AUMIDIEventEx(AURenderEventMIDI, Bytes{status, data1, data2}, 3, time);
}

// Gathers data byte 1, the key of a note message, from every running record in list order, so a
// test can see which keys are still held.
std::vector<std::uint8_t> notesOf(const AUMIDIMonitor& monitor) {
    std::vector<std::uint8_t> notes;
    for (const auto& e : monitor.getRunningNotes()) notes.push_back(e->pEvent()->data[1]);
    return notes;
}

// Gathers the status byte of every running record; its high nibble gives the kind of message and
// its low nibble the channel, so 0x91 is a note on for channel 1 and one list checks both.
std::vector<std::uint8_t> statusesOf(const AUMIDIMonitor& monitor) {
    std::vector<std::uint8_t> statuses;
    for (const auto& e : monitor.getRunningNotes()) statuses.push_back(e->pEvent()->data[0]);
    return statuses;
}

// A subclass overriding reset(), as the sequencer and the recorder do.
class CountingMonitor : public AUMIDIMonitor {
public:
    // Counts each call before chaining to the base, so a test can see that both create() and a
    // call through a base reference reach this override.
    void reset() override {
        ++resets;
        AUMIDIMonitor::reset();
    }
    int resets = 0;
};
}  // namespace

// A new monitor starts with empty lists, auto-clear on and no channel sustained; popping the empty
// stored list gives null rather than failing.
TEST(AUMIDIMonitor, FreshMonitorIsEmpty) {
    auto monitor = AUMIDIMonitor::create();
    EXPECT_EQ(monitor->getSize(), 0);
    EXPECT_EQ(monitor->getRunningNotesCount(), 0);
    EXPECT_EQ(monitor->popMonitoring(), nullptr);
    EXPECT_TRUE(monitor->autoClear());
    EXPECT_EQ(monitor->isSustained(), (std::array<bool, 16>{}));
    EXPECT_EQ(monitor->queue().label(), "com.velmaro.aumidi-queue");
}

TEST(AUMIDIMonitor, CreationAndResetRunTheSubclassOverride) {
    auto monitor = AUMIDIMonitor::create<CountingMonitor>();
    // create<CountingMonitor>() ran the override once while building the subclass.
    EXPECT_EQ(monitor->resets, 1);
    monitor->addMonitoring(midi(0x90, 60, 100));
    AUMIDIMonitor& base = *monitor;
    // Called through the base reference, reset() still dispatches to the override, and the base
    // part empties both lists.
    base.reset();
    EXPECT_EQ(monitor->resets, 2);
    EXPECT_EQ(monitor->getSize(), 0);
    EXPECT_EQ(monitor->getRunningNotesCount(), 0);
}

TEST(AUMIDIMonitor, StoresCopiesAndClearsItselfAbove512) {
    auto monitor = AUMIDIMonitor::create();
    AUMIDIEventEx event = midi(0x90, 60, 100, 5);
    event.id = 7;
    event.meta = 3;
    // addMonitoring stores a copy: a new object with the same bytes and sample time, whose id and
    // meta read 0 and 127 instead of the caller's 7 and 3.
    monitor->addMonitoring(event);
    const auto stored = monitor->getEvents().at(0);
    EXPECT_NE(stored.get(), &event);
    EXPECT_EQ(stored->array(), event.array());
    EXPECT_EQ(stored->event().eventSampleTime, 5);
    EXPECT_EQ(stored->id, 0);
    EXPECT_EQ(stored->meta, 127);
    EXPECT_EQ(monitor->getRunningNotes().at(0), stored);  // the same record in both lists

    // Events 1 to 511 bring the stored list to exactly 512, the most it holds without clearing
    // itself.
    for (int i = 1; i < 512; ++i) monitor->addMonitoring(midi(0x90, 61, 100, i));
    EXPECT_EQ(monitor->getSize(), 512);
    // The 513th event triggers the clear: afterwards the stored list, the running notes and every
    // sustain flag are empty, so even this pedal-down leaves no channel held.
    monitor->addMonitoring(midi(0xB0, CONTROLLER_SUSTAIN, 127));
    EXPECT_EQ(monitor->getSize(), 0);
    EXPECT_EQ(monitor->getRunningNotesCount(), 0);
    EXPECT_EQ(monitor->isSustained(), (std::array<bool, 16>{}));

    // With auto-clear off the list grows past 512, here to 600 unmatched note offs, and stays that
    // size until clearMonitoring() empties it.
    monitor->setAutoClear(false);
    for (int i = 0; i < 600; ++i) monitor->addMonitoring(midi(0x80, 1, 0, i));
    EXPECT_EQ(monitor->getSize(), 600);
    monitor->clearMonitoring();
    EXPECT_EQ(monitor->getSize(), 0);
}

TEST(AUMIDIMonitor, PopsOldestFirstAndSortsBySampleTime) {
    auto monitor = AUMIDIMonitor::create();
    monitor->sort();  // empty: nothing happens
    // Program changes stamped 30, 10 and 20 go in out of order; the data byte repeats the stamp,
    // so each one is distinct.
    for (std::int64_t t : {30, 10, 20}) monitor->addMonitoring(midi(0xC0, static_cast<std::uint8_t>(t), 0, t));
    // sort() orders the stored list by eventSampleTime ascending, so the times read 10, 20, 30.
    monitor->sort();
    std::vector<std::int64_t> times;
    for (const auto& e : monitor->getEvents()) times.push_back(e->event().eventSampleTime);
    EXPECT_EQ(times, (std::vector<std::int64_t>{10, 20, 30}));

    // After reset(), popMonitoring() takes from the front: events come back in the order they were
    // added, each pop shrinks the list, and an empty list gives null.
    monitor->reset();
    monitor->addMonitoring(midi(0xC0, 1, 0));
    monitor->addMonitoring(midi(0xC0, 2, 0));
    EXPECT_EQ(monitor->popMonitoring()->pEvent()->data[1], 1);
    EXPECT_EQ(monitor->popMonitoring()->pEvent()->data[1], 2);
    EXPECT_EQ(monitor->popMonitoring(), nullptr);
    EXPECT_EQ(monitor->getSize(), 0);
}

TEST(AUMIDIMonitor, FollowsRunningNotesAndSustainPerChannel) {
    // Each scenario feeds its events to a fresh monitor and names the running statuses and the one
    // sustained channel expected afterwards.
    struct Scenario {
        const char* name;
        std::vector<Bytes> events;
        std::vector<std::uint8_t> runningStatuses;
        int sustainedChannel;  // -1: none
    };
    // A note on followed by an off, or by velocity 0, empties the list. With channel 0's pedal
    // down, a note on and its off both stay as entries until the pedal-up removes them. Pedal
    // values 1, 100 and 127 all count as down. Key pressure is kept only under the pedal.
    const Scenario scenarios[] = {
        {"note on", {{0x90, 60, 100}}, {0x90}, -1},
        {"note on then off", {{0x90, 60, 100}, {0x80, 60, 0}}, {}, -1},
        {"velocity 0 is a note off", {{0x90, 60, 100}, {0x90, 60, 0}}, {}, -1},
        {"note off removes the oldest entry of that note, any channel",
         {{0x90, 60, 100}, {0x91, 60, 100}, {0x81, 60, 0}}, {0x91}, -1},
        {"pedal down keeps note offs as entries", {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}}, {0x90, 0x80}, 0},
        {"pedal up releases the channel",
         {{0xB0, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 64, 0}}, {}, -1},
        {"value 1 is pedal down", {{0xB3, 64, 1}}, {}, 3},
        {"key pressure without pedal is ignored", {{0xA0, 60, 50}}, {}, -1},
        {"key pressure with pedal is kept", {{0xB0, 64, 100}, {0xA0, 60, 50}}, {0xA0}, 0},
        {"other controllers change nothing", {{0x90, 60, 100}, {0xB0, 7, 0}}, {0x90}, -1},
        {"pedal on another channel leaves this one", {{0xB1, 64, 127}, {0x90, 60, 100}, {0x80, 60, 0}}, {}, 1},
        {"program change passes", {{0xC0, 5, 0}}, {}, -1},
    };
    for (const auto& s : scenarios) {
        auto monitor = AUMIDIMonitor::create();
        for (const auto& bytes : s.events) monitor->addMonitoring(AUMIDIEventEx(AURenderEventMIDI, bytes, 3, 0));
        EXPECT_EQ(statusesOf(*monitor), s.runningStatuses) << s.name;
        EXPECT_EQ(monitor->getRunningNotesCount(), static_cast<std::int64_t>(s.runningStatuses.size())) << s.name;
        std::array<bool, 16> expected{};
        // Only the scenario's channel is expected to be held; the other fifteen flags stay false.
        if (s.sustainedChannel >= 0) expected[static_cast<std::size_t>(s.sustainedChannel)] = true;
        EXPECT_EQ(monitor->isSustained(), expected) << s.name;
    }
}

TEST(AUMIDIMonitor, PedalUpOnOneChannelRemovesByNoteNumberOnly) {
    auto monitor = AUMIDIMonitor::create();
    // Channel 1 holds note 60 without pedal; channel 0 sustains 60 and releases it.
    monitor->addMonitoring(midi(0x91, 60, 100));
    monitor->addMonitoring(midi(0xB0, 64, 127));
    monitor->addMonitoring(midi(0x90, 60, 100));
    // Before this pedal-up the running list holds channel 1's note 60 and then channel 0's, and
    // channel 0 is sustained.
    monitor->addMonitoring(midi(0xB0, 64, 0));
    // The one channel-0 entry removed the oldest entry with note 60: channel 1's.
    EXPECT_EQ(statusesOf(*monitor), (Bytes{0x90}));
    EXPECT_EQ(notesOf(*monitor), (Bytes{60}));
}

// isNote is true for status 0x80 through 0xAF (note off, note on and key pressure on any channel),
// and isController for 0xB0 through 0xBF. The two-argument form also needs data byte 1 to equal
// the given controller. Bytes below 0x80, program changes and 0xF0 are neither.
TEST(AUMIDIMonitor, ClassifiesEvents) {
    struct Row {
        std::uint8_t status, data1;
        bool note, controller, sustain;
    };
    // The rows sit at the edges of each range; 0xC0 with data 64 shows that the controller number
    // alone does not make a sustain message.
    const Row rows[] = {
        {0x7F, 0, false, false, false}, {0x80, 0, true, false, false}, {0x9F, 0, true, false, false},
        {0xAF, 0, true, false, false},  {0xB0, 64, false, true, true}, {0xBF, 7, false, true, false},
        {0xC0, 64, false, false, false}, {0xF0, 0, false, false, false},
    };
    for (const auto& r : rows) {
        const AUMIDIEventEx e = midi(r.status, r.data1, 1);
        EXPECT_EQ(AUMIDIMonitor::isNote(e), r.note) << int(r.status);
        // The overload on the raw event must agree with the one on the wrapper.
        EXPECT_EQ(AUMIDIMonitor::isNote(e.event()), r.note) << int(r.status);
        EXPECT_EQ(AUMIDIMonitor::isController(e), r.controller) << int(r.status);
        EXPECT_EQ(AUMIDIMonitor::isController(e, CONTROLLER_SUSTAIN), r.sustain) << int(r.status);
    }
}

// trackEvents() puts the given shared record itself into the running list, with no copy and
// nothing added to the stored list, unlike addMonitoring().
TEST(AUMIDIMonitor, TrackEventsDirectlyKeepsTheRecordItself) {
    auto monitor = AUMIDIMonitor::create();
    auto note = std::make_shared<AUMIDIEventEx>(midi(0x92, 64, 90));
    monitor->trackEvents(note);
    EXPECT_EQ(monitor->getRunningNotes().at(0), note);
    EXPECT_EQ(monitor->getSize(), 0);
}

// Four threads each add 200 notes on their own channel, pop on every fourth iteration and sort on
// every fiftieth, while another thread reads the list. With auto-clear off nothing is dropped, so
// each event is either still stored or was popped: size + popped = 4 × 200 = 800.
TEST(AUMIDIMonitorConcurrency, ManyThreadsAddPopAndReadWithoutRaces) {
    auto monitor = AUMIDIMonitor::create();
    monitor->setAutoClear(false);
    constexpr int kThreads = 4, kEvents = 200;
    std::atomic<int> popped{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEvents; ++i) {
                // The channel nibble carries the thread number, and i % 128 keeps the key below
                // 0x80.
                monitor->addMonitoring(midi(static_cast<std::uint8_t>(0x90 | t), static_cast<std::uint8_t>(i % 128), 100, i));
                // Only non-null pops are counted, which keeps the final sum exact.
                if (i % 4 == 0 && monitor->popMonitoring()) ++popped;
                (void)monitor->getSize();
                (void)monitor->getRunningNotesCount();
                if (i % 50 == 0) monitor->sort();
            }
        });
    std::thread toggler([&] {
        for (int i = 0; i < 100; ++i) {
            (void)monitor->getEvents();
            (void)monitor->autoClear();
        }
    });
    for (auto& thread : threads) thread.join();
    toggler.join();
    EXPECT_EQ(monitor->getSize() + popped.load(), kThreads * kEvents);
}

// Three threads add 400 notes each, 1200 in all, with auto-clear on, so the list passes 512 more
// than once. However the adds interleave, the size must stay within MAXEVENTS and each count must
// equal the length of its own list.
TEST(AUMIDIMonitorConcurrency, AutoClearUnderLoadLeavesConsistentCounts) {
    auto monitor = AUMIDIMonitor::create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 400; ++i) monitor->addMonitoring(midi(0x90, 60, 100, i));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(monitor->getSize(), AUMIDIMonitor::MAXEVENTS);
    EXPECT_EQ(monitor->getSize(), static_cast<std::int64_t>(monitor->getEvents().size()));
    EXPECT_EQ(monitor->getRunningNotesCount(), static_cast<std::int64_t>(monitor->getRunningNotes().size()));
}
