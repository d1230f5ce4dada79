/*
 * Tests MIDIPattern, a sequence that keeps one music track and writes pattern, track and sequence
 * nodes onto it. The tests cover the range edits (clear, cut, move, merge, copy), the warnings
 * those edits log, and saving and loading through a sequence tree. The helpers build pattern nodes
 * of controller events and read a track back as its event times, so each check compares times
 * only. Log output is captured with printed(). Before each capture the main queue is drained, so
 * lines queued by earlier setup calls do not end up in the captured text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MIDIPattern.h"
#include "MIDISequences/PatternNode.h"
#include "MIDISequences/SequenceNode.h"
#include "MIDISequences/TrackNode.h"
#include "support/MusicSequenceHelpers.h"
#include "support/SequenceListener.h"

using kivo::test::lines;
using kivo::test::printed;
using kivo::test::TempDir;
using kivo::test::trackEvents;

namespace {

std::shared_ptr<MIDIPattern> makePattern() { return MIDISequence::make<MIDIPattern>(); }

// Collects the event times in the order trackEvents returns them. The tests compare tracks by
// these times alone.
std::vector<double> times(MusicTrack track) {
    std::vector<double> out;
    for (const auto& e : trackEvents(track)) out.push_back(e.time);
    return out;
}

// A pattern node of bars × 4 beats with a controller event at each time.
std::shared_ptr<PatternNode> node(std::uint8_t bars, const std::vector<double>& at) {
    // The bar count sets the node's length. Two bars give getLength() 8.0 below, and zero bars
    // give 0.0.
    auto pattern = std::make_shared<PatternNode>();
    pattern->setBars(bars);
    pattern->setBeats(4);
    // Each event is a controller event built from the same fixed arguments, so only the times
    // differ between events.
    for (double t : at) pattern->addEvent(std::make_shared<MidiControllerEvent>(t, 0, 7, 100));
    return pattern;
}

// Counts the tracks in the underlying MusicSequence rather than asking the wrapper. A failing call
// is flagged by EXPECT_EQ, and the count is still returned, staying 0.
std::uint32_t trackCount(const std::shared_ptr<MIDIPattern>& p) {
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(p->musicSequence(), &count), noErr);
    return count;
}

}  // namespace

// The out-of-range index 5 and the negative index -1 both resolve to the single track, just like
// index 0.
TEST(MIDIPattern, NewPatternHasOneTrackThatEveryIndexNames) {
    auto p = makePattern();
    const MusicTrack track = p->getTrack(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(p->getTrack(5), track);
    EXPECT_EQ(p->getTrack(-1), track);
    EXPECT_EQ(p->musicTrack(), track);
    EXPECT_EQ(trackCount(p), 1u);
    EXPECT_EQ(p->sequenceNode(), nullptr);
    EXPECT_EQ(p->maxTracks(), 1);
    EXPECT_EQ(p->loadFlag(), 0u);
    EXPECT_EQ(p->trackCount(), 1);

    // create(16) swaps in a new track and leaves the count at one. Any index then names the new
    // track.
    p->create(16);
    EXPECT_EQ(trackCount(p), 1u);
    EXPECT_NE(p->getTrack(3), track);
    EXPECT_EQ(p->getTrack(3), p->musicTrack());
}

// Writer events on channels 0, 9 and 5 all land on the one track in time order. setChannel(9) adds
// no track.
TEST(MIDIPattern, WriterEventsOfEveryChannelLandOnThePatternTrack) {
    auto p = makePattern();
    p->setSequenceNode(SequenceNode::create(16));
    p->createNoteEvent(1.0, 0, 60, 100, 64, 1.0f);
    p->createNoteEvent(2.0, 9, 36, 100, 64, 1.0f);
    p->createControllerEvent(3.0, 5, 7, 90);
    EXPECT_EQ(times(p->getTrack(0)), (std::vector<double>{1.0, 2.0, 3.0}));
    p->setChannel(9);
    EXPECT_EQ(trackCount(p), 1u);
}

TEST(MIDIPattern, PatternNodeSettingsOnTheTrack) {
    auto p = makePattern();
    const MusicTrack track = p->getTrack(0);

    // Two bars give a length of 8.0. The loop, mute and offset settings are written as track
    // properties, and the offset does not move any event.
    auto looped = node(2, {1.0, 3.0});
    looped->setLoop(true);
    looped->setMute(true);
    looped->setOffset(3.0);
    p->patternNodeToMusicTrack(looped, nullptr);
    EXPECT_EQ(p->getLength(), 8.0);
    EXPECT_EQ(p->getTrackLoopInfo(track).loopDuration, 9.0);
    // Zero loops in MusicTrackLoopInfo means the track loops without end.
    EXPECT_EQ(p->getTrackLoopInfo(track).numberOfLoops, 0);
    EXPECT_TRUE(p->getTrackMuteStaus(track));
    EXPECT_EQ(p->getTrackOffsetTime(track), 3.0);
    // The node's offset is not added to the event times.
    EXPECT_EQ(times(track), (std::vector<double>{1.0, 3.0}));

    // Settings that are off or negative are not written: the earlier ones stay.
    auto plain = node(0, {});
    // This node has loop and mute off and a negative offset. Its events and length still replace
    // the old ones, but none of those three settings is written.
    plain->setOffset(-1.0);
    p->patternNodeToMusicTrack(plain, nullptr);
    EXPECT_EQ(p->getLength(), 0.0);
    EXPECT_TRUE(times(track).empty());
    EXPECT_EQ(p->getTrackLoopInfo(track).loopDuration, 9.0);
    EXPECT_TRUE(p->getTrackMuteStaus(track));
    EXPECT_EQ(p->getTrackOffsetTime(track), 3.0);

    auto zero = node(1, {});
    // An offset of exactly 0.0 counts as a setting and is written, replacing the earlier 3.0.
    zero->setOffset(0.0);
    p->patternNodeToMusicTrack(zero, nullptr);
    EXPECT_EQ(p->getTrackOffsetTime(track), 0.0);

    // Without loop no loop info is written on a fresh track.
    auto q = makePattern();
    // A fresh track keeps a loop duration of 0.0 when the node does not loop.
    q->patternNodeToMusicTrack(node(2, {}), nullptr);
    EXPECT_EQ(q->getTrackLoopInfo(q->getTrack(0)).loopDuration, 0.0);
}

// Both pattern nodes are written to the same track, one after the other. Each write replaces the
// previous events, so only the second node's 4.5 survives.
TEST(MIDIPattern, TrackNodeKeepsOnlyTheLastPatternNodesEvents) {
    auto p = makePattern();
    auto tree = SequenceNode::create(1);
    auto trackNode = tree->child(0);
    trackNode->addPattern(node(2, {1.0, 2.0}));
    trackNode->addPattern(node(2, {4.5}));
    p->trackNodeToMusicTrack(trackNode, nullptr);
    EXPECT_EQ(times(p->getTrack(0)), (std::vector<double>{4.5}));
}

TEST(MIDIPattern, MissingNodesTreeOrTrackAreReportedAndChangeNothing) {
    auto p = makePattern();
    p->patternNodeToMusicTrack(node(1, {1.0}), nullptr);
    TempDir dir;
    const auto path = dir.path() / "p.mid";
    // Drained here so the queued lines of the setup write above do not appear in the captures
    // below.
    kivo::test::drainMainQueue();
    EXPECT_EQ(printed([&] { p->patternNodeToMusicTrack(nullptr, nullptr); }),
              lines({"Fehler: Das Quell Pattern ist undefiniert."}));
    EXPECT_EQ(printed([&] { p->trackNodeToMusicTrack(nullptr, nullptr); }),
              lines({"Fehler: Die Quell Spur ist undefiniert."}));
    // With no sequence node set, saving logs the same undefined-source message as the other calls
    // and creates no file.
    EXPECT_EQ(printed([&] { p->saveToFile(URL::fileURLWithPath(path.string())); }),
              lines({"Fehler: Die Quell Spur ist undefiniert."}));
    EXPECT_EQ(printed([&] { p->sequenceNodeToMusicSequence(); }), lines({"Fehler: Die Quell Spur ist undefiniert."}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(times(p->getTrack(0)), (std::vector<double>{1.0}));

    // Without a target track, cut and the node writer both stop with the undefined-target message.
    p->setMusicTrack(nullptr);
    EXPECT_EQ(printed([&] { p->cut(0.0, 1.0); }), lines({"Fehler: Die Ziel Spur ist undefiniert."}));
    EXPECT_EQ(printed([&] { p->patternNodeToMusicTrack(node(1, {}), nullptr); }),
              lines({"Fehler: Die Ziel Spur ist undefiniert."}));
}

// `p` has length 8.0 with events at 1, 3, 5, 7; `other` has length 4.0 with one at 0.5.
TEST(MIDIPattern, RangeEditing) {
    // Each case runs on a fresh p and other. It gives the edit, the exact log text expected, and
    // the event times both patterns must end up with.
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<MIDIPattern>& p, const std::shared_ptr<MIDIPattern>& other)> edit;
        std::string out;
        std::vector<double> p;
        std::vector<double> other;
    };
    const std::vector<double> p0{1.0, 3.0, 5.0, 7.0};
    const std::vector<double> o0{0.5};
    // Logged when an end position is clamped to the length 4.0 of other.
    const std::string shortEnd = "Warnung: Die Endposition ist größer als die Länge 4.0.";
    // The edits clamp positions into 0 to the length and log a warning for each clamp. For
    // example, clear(-2, 10) clears 0 to 8, which removes all four events. cut(6, 2) is swapped to
    // 2 to 6, removes 3 and 5, and pulls 7 back by 4 to 3. Clearing 9 to 12 clamps both ends to 8,
    // so the range is empty and nothing changes.
    const std::vector<Case> cases{
        {"clear beyond both ends", [](auto& p, auto&) { p->clearRange(-2.0, 10.0); },
         lines({"Warnung: Die Anfangsposition ist kleiner als 0.0.",
                "Warnung: Die Endposition ist größer als die Länge 8.0."}),
         {}, o0},
        {"cut swapped", [](auto& p, auto&) { p->cut(6.0, 2.0); },
         lines({"Warnung: Die Anfangsposition ist größer als die Endposition."}), {1.0, 3.0}, o0},
        {"clear empty range", [](auto& p, auto&) { p->clearRange(3.0, 3.0); },
         lines({"Fehler: Die Anfangsposition ist gleich der Endposition."}), p0, o0},
        {"clear past the length", [](auto& p, auto&) { p->clearRange(9.0, 12.0); },
         lines({"Warnung: Die Anfangsposition ist größer als die Länge 8.0.",
                "Warnung: Die Endposition ist größer als die Länge 8.0.",
                "Fehler: Die Anfangsposition ist gleich der Endposition."}),
         p0, o0},
        {"move by a negative amount", [](auto& p, auto&) { p->move(0.0, 4.0, -1.0); },
         lines({"Warnung: Die Zielposition ist 0.0."}), p0, o0},
        {"move beyond the length", [](auto& p, auto&) { p->move(0.0, 4.0, 20.0); },
         lines({"Warnung: Die Zielposition ist kleiner die Länge 8.0."}), {5.0, 7.0, 9.0, 11.0}, o0},
        {"merge from null", [](auto& p, auto&) { p->mergeFrom(nullptr); },
         lines({"Fehler: Die Quell Spur ist undefiniert."}), p0, o0},
        {"merge to null", [](auto& p, auto&) { p->mergeTo(nullptr); },
         lines({"Fehler: Die Quell Spur ist undefiniert."}), p0, o0},
        {"copy from null", [](auto& p, auto&) { p->copyFrom(nullptr, 0.0, 1.0, 0.0); },
         lines({"Fehler: Die Quell Spur ist undefiniert."}), p0, o0},
        {"copy to null", [](auto& p, auto&) { p->copyTo(nullptr, 0.0, 1.0, 0.0); },
         lines({"Fehler: Die Quell Spur ist undefiniert."}), p0, o0},
        {"merge whole other", [](auto& p, auto& o) { p->mergeFrom(o); }, "", {0.5, 1.0, 3.0, 5.0, 7.0}, o0},
        {"merge to longer ends at the shorter length", [](auto& p, auto& o) { o->mergeTo(p); }, lines({shortEnd}),
         {0.5, 1.0, 3.0, 5.0, 7.0}, o0},
        {"merge range into other", [](auto& p, auto& o) { p->mergeTo(o, 2.0, 6.0, 1.0); }, "", p0, {0.5, 2.0, 4.0}},
        {"copy from other shifts later events", [](auto& p, auto& o) { p->copyFrom(o, 0.0, 4.0, 2.0); }, "",
         {1.0, 2.5, 7.0, 9.0, 11.0}, o0},
        {"copy to other", [](auto& p, auto& o) { p->copyTo(o, 0.0, 2.0, 0.0); }, "", p0, {1.0, 2.5}},
        {"merge from an empty pattern", [](auto& p, auto&) { p->mergeFrom(makePattern()); },
         lines({"Fehler: Die Anfangsposition ist gleich der Endposition."}), p0, o0},
    };
    // More traces: move(0, 4, 20) clamps the target to 8, so 1 and 3 become 9 and 11. copyFrom(o,
    // 0, 4, 2) inserts 0.5 at 2.5 and shifts the events from 2 on by the copied length 4.
    // mergeTo(o, 2, 6, 1) maps 3 and 5 to 2 and 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makePattern();
        auto other = makePattern();
        p->patternNodeToMusicTrack(node(2, p0), nullptr);
        other->patternNodeToMusicTrack(node(1, o0), nullptr);
        kivo::test::drainMainQueue();  // the setters' own lines
        EXPECT_EQ(printed([&] { c.edit(p, other); }), c.out);
        // Both patterns are checked, so an edit that should touch only one of them is also shown
        // to leave the other alone.
        EXPECT_EQ(times(p->getTrack(0)), c.p);
        EXPECT_EQ(times(other->getTrack(0)), c.other);
    }
}

TEST(MIDIPattern, SavedTreeLoadsIntoTheFollowingTrack) {
    TempDir dir;
    const auto url = URL::fileURLWithPath((dir.path() / "pattern.mid").string());
    auto p = makePattern();
    auto tree = SequenceNode::create(1);
    tree->child(0)->addPattern(node(1, {0.0, 1.5}));
    p->setSequenceNode(tree);
    // The tree holds one pattern node, and saving writes its events at 0.0 and 1.5.
    p->saveToFile(url);

    auto q = makePattern();
    const MusicTrack before = q->getTrack(0);
    q->setSequenceNode(SequenceNode::create(1));
    q->loadFromFile(url);
    // Asserted so the checks below never read the tracks of a failed load.
    ASSERT_EQ(q->lastLoadStatus(), noErr);
    // Loading swaps in a new track handle, and the count stays at one.
    EXPECT_NE(q->getTrack(0), before);
    EXPECT_EQ(times(q->getTrack(0)), (std::vector<double>{0.0, 1.5}));
    EXPECT_EQ(trackCount(q), 1u);

    // Without a tree the file still loads; only the tree reading is refused.
    auto r = makePattern();
    kivo::test::drainMainQueue();
    // Without a sequence node the file's events still reach the track. Only the step that reads
    // into the tree logs the undefined-source error.
    EXPECT_EQ(printed([&] { r->loadFromFile(url); }), lines({"Fehler: Die Quell Spur ist undefiniert."}));
    EXPECT_EQ(times(r->getTrack(0)), (std::vector<double>{0.0, 1.5}));
}
