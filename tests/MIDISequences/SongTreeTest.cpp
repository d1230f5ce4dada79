/*
 * Exercises the song tree: a SequenceNode owning a tempo track and numbered music tracks, tracks
 * holding events and patterns, and patterns holding events. Event identifiers come from one
 * process-wide counter that SequenceNode::create resets to 1 and every addEvent draws from,
 * whether the event joins a track, the tempo track or a loose pattern. Tests that count
 * identifiers therefore call create first. Pattern and track ids come from a separate pattern
 * count. Limits and clamping write German messages to standard output, while diagnostics writes
 * the tree layout there and each event's fields to the main queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
#include <thread>
#include <tuple>
#include <typeinfo>
#include <vector>
#include <memory>
#include <string>

#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/SequenceNode.h"
#include "MIDISequences/SystemExclusiveEvent.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::StdoutCapture;

namespace {

// The lines joined, each followed by a line feed.
std::string joinedLines(std::initializer_list<std::string> items) {
    std::string out;
    for (const auto& item : items) out += item + "\n";
    return out;
}

// A tree made while standard output is captured; returns what was written.
std::string capturedOutput(const std::function<void()>& body) {
    StdoutCapture capture;
    body();
    return capture.take();
}

}  // namespace

TEST(SongTree, IdentifiersAreConsecutiveOverTracksAndPatternsAndRestartWithANewSequence) {
    auto song = SequenceNode::create(2);
    // create() has just reset the counter, so it reads 1 before any event exists.
    EXPECT_EQ(SequenceNode::counter(), 1);
    auto pattern = std::make_shared<PatternNode>();
    auto first = std::make_shared<MidiNoteEvent>();
    auto second = std::make_shared<MidiControllerEvent>();
    auto third = std::make_shared<UserEvent>();
    // Identifiers 1, 2 and 3 run on across track 0, a pattern not yet filed anywhere, and track 1.
    // The counter is shared, not kept per container.
    EXPECT_EQ(song->getTrack(0)->addEvent(first), 1);
    EXPECT_EQ(pattern->addEvent(second), 2);
    EXPECT_EQ(song->getTrack(1)->addEvent(third), 3);

    // A track event links to its track only. A loose pattern's event links to the pattern only
    // until the pattern is filed.
    EXPECT_EQ(first->track(), song->getTrack(0));
    EXPECT_EQ(first->pattern(), nullptr);
    EXPECT_EQ(second->pattern(), pattern);
    EXPECT_EQ(second->track(), nullptr);
    EXPECT_EQ(third->track(), song->getTrack(1));

    // Filing the pattern links its events to the track; the counter is not drawn from.
    EXPECT_EQ(song->getTrack(1)->addPattern(pattern), pattern->id());
    EXPECT_EQ(second->track(), song->getTrack(1));
    EXPECT_EQ(second->pattern(), pattern);
    // Filing relinks the event without renumbering it, so it keeps uid 2.
    EXPECT_EQ(second->uid(), 2);
    EXPECT_EQ(pattern->sequence(), song);
    EXPECT_EQ(pattern->track(), song->getTrack(1));

    // clear() keeps the counter and the tracks.
    song->clear();
    EXPECT_TRUE(song->getTrack(0)->isEmpty());
    EXPECT_EQ(song->getTrack(1)->getPatternCount(), 0);
    EXPECT_EQ(song->getTrackCount(), 2);
    EXPECT_EQ(first->uid(), 1);
    // The next identifier after clear() is 4, continuing after 3, and the tempo track still takes
    // events.
    EXPECT_EQ(song->getTempoTrack()->addEvent(std::make_shared<TempoEvent>()), 4);

    // A new sequence resets the shared counter, so its first event gets 1 while the old event also
    // keeps 1. Identifiers therefore repeat across sequences.
    auto other = SequenceNode::create();
    EXPECT_EQ(other->getTrack(0)->addEvent(std::make_shared<MidiNoteEvent>()), 1);
    EXPECT_EQ(first->uid(), 1);
}

TEST(SongTree, PatternEventListFindsRemovesAndCopies) {
    // Called only to reset the counter, so a, b and c get 1, 2 and 3.
    SequenceNode::create();
    auto pattern = std::make_shared<PatternNode>();
    auto a = std::make_shared<MidiNoteEvent>();
    auto b = std::make_shared<MidiNoteEvent>();
    auto c = std::make_shared<MidiNoteEvent>();
    pattern->addEvent(a);
    pattern->addEvent(b);
    pattern->addEvent(c);

    // An event added twice stands twice and keeps the second identifier.
    EXPECT_EQ(pattern->addEvent(a), 4);
    EXPECT_EQ(pattern->getEventCount(), 4);
    // getEvent finds a by the uid from its second addition, and eventChildWithUID finds b by 2.
    EXPECT_EQ(pattern->getEvent(4), a);
    EXPECT_EQ(pattern->eventChildWithUID(2), b);

    // An unknown uid gives a blank event that is placed nowhere.
    const auto blank = pattern->getEvent(99);
    EXPECT_EQ(blank->uid(), -1);
    // The blank is a plain EventNode, not one of the stored types, and the count stays 4.
    EXPECT_EQ(typeid(*blank), typeid(EventNode));
    EXPECT_EQ(pattern->getEventCount(), 4);

    // eventChildren hands back a separate list, which still has four entries after the removals
    // below.
    const auto copy = pattern->eventChildren();
    // removeEvent drops only the first entry for a, turning a, b, c, a into b, c, a, so a now sits
    // at index 2.
    EXPECT_TRUE(pattern->removeEvent(a));
    EXPECT_EQ(pattern->eventChildAtIndex(0), b);
    EXPECT_EQ(pattern->eventChildAtIndex(2), a);
    // The second call removes the remaining entry; the third finds none and returns false.
    EXPECT_TRUE(pattern->removeEvent(a));
    EXPECT_FALSE(pattern->removeEvent(a));
    EXPECT_EQ(copy.size(), 4u);

    EXPECT_FALSE(pattern->removeEventByUid(1));  // a now carries 4
    // Removes c by uid 3, leaving only b.
    EXPECT_TRUE(pattern->removeEventByUid(3));
    EXPECT_EQ(pattern->getEventCount(), 1);

    // Indices outside the list change nothing and find nothing.
    pattern->removeEventAtIndex(1);
    pattern->removeEventAtIndex(-1);
    EXPECT_EQ(pattern->eventChildAtIndex(1), nullptr);
    EXPECT_EQ(pattern->eventChildAtIndex(-1), nullptr);
    EXPECT_EQ(pattern->getEventCount(), 1);
    // Index 0 is in range, so this removal empties the list.
    pattern->removeEventAtIndex(0);
    EXPECT_TRUE(pattern->isEmpty());

    // Removed events keep their identifier and pattern.
    EXPECT_EQ(b->uid(), 2);
    EXPECT_EQ(b->pattern(), pattern);
    // clearEvents on an already empty pattern leaves it empty.
    pattern->clearEvents();
    EXPECT_TRUE(pattern->isEmpty());
}

TEST(SongTree, NewNodesHaveTheirDefaults) {
    PatternNode pattern;
    EXPECT_EQ(std::make_tuple(pattern.bars(), pattern.beats(), pattern.offset(), pattern.channel()),
              std::make_tuple(std::uint8_t{1}, std::uint8_t{4}, 0.0, std::uint8_t{0}));
    // Loop, mute and solo all start off.
    EXPECT_FALSE(pattern.loop() || pattern.mute() || pattern.solo());
    // The default text fields are fixed strings, checked verbatim.
    EXPECT_EQ(pattern.text(), "Pattern Beschreibung");
    EXPECT_EQ(pattern.name(), "Pattern Name");
    EXPECT_EQ(pattern.copyright(), "Alle Rechte vorbehalten.");
    EXPECT_EQ(pattern.deviceName(), "Geraete Name");
    EXPECT_EQ(pattern.instrumentName(), "Instrument Name");
    EXPECT_EQ(pattern.programName(), "Programm Name");
    EXPECT_EQ(pattern.lyrics(), "Songtext");
    EXPECT_EQ(pattern.marker(), "Marker");
    EXPECT_EQ(pattern.cue(), "Abspielmarke");
    EXPECT_EQ(pattern.link(), nullptr);
    EXPECT_EQ(pattern.sequence(), nullptr);

    // Each new pattern node, tracks included, takes the count before raising it.
    const auto before = PatternNode::patternCount();
    PatternNode next;
    TrackNode track;
    EXPECT_EQ(next.id(), before);
    // The casts make the expected ids wrap at 16 bits.
    EXPECT_EQ(track.id(), static_cast<std::uint16_t>(before + 1));
    EXPECT_EQ(PatternNode::patternCount(), static_cast<std::uint16_t>(before + 2));
    EXPECT_EQ(track.text(), "Spur Beschreibung");
    EXPECT_EQ(track.name(), "Spur Name");

    // create() with no argument builds one music track.
    const auto song = SequenceNode::create();
    EXPECT_EQ(song->text(), "Song Beschreibung");
    EXPECT_EQ(song->copyright(), "Alle Rechte vorbehalten.");
    const auto tempo = song->getTempoTrack();
    // The tempo track sits apart from children(): it is flagged, uses channel 0xFF and links to
    // the song. children() holds only the single music track, on channel 0.
    EXPECT_TRUE(tempo->isTempoTrack());
    EXPECT_EQ(tempo->channel(), 0xFF);
    EXPECT_EQ(tempo->sequence(), song);
    ASSERT_EQ(song->children().size(), 1u);
    EXPECT_FALSE(song->child(0)->isTempoTrack());
    EXPECT_EQ(song->child(0)->channel(), 0);
    EXPECT_EQ(song->child(0)->sequence(), song);
}

TEST(SongTree, TrackCountsAndTheirMessages) {
    struct Case {
        std::uint16_t count;
        std::size_t tracks;
        std::string message;
    };
    // Counts 1 to 256 give that many tracks, and 0 gives one, all without a message. Counts 257 to
    // 1000 are capped at 256 with a message, so 300 gives 256. Above 1000 the result is a single
    // track with the 1000-limit message, so 1001 gives 1.
    const Case cases[] = {
        {1, 1, ""},
        {16, 16, ""},
        {256, 256, ""},
        {0, 1, ""},
        {300, 256, "Fehler: Die Anzahl der Spuren ist auf 256 begrenzt\n"},
        {1000, 256, "Fehler: Die Anzahl der Spuren ist auf 256 begrenzt\n"},
        {1001, 1, "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        std::shared_ptr<SequenceNode> song;
        EXPECT_EQ(capturedOutput([&] { song = SequenceNode::create(c.count); }), c.message);
        ASSERT_EQ(song->getTrackCount(), c.tracks);
        EXPECT_EQ(song->numberOfTracks(), c.tracks);
        for (std::size_t i = 0; i < c.tracks; ++i) {
            // Track i gets channel i and points back to its sequence.
            EXPECT_EQ(song->tracks()[i]->channel(), i);
            EXPECT_EQ(song->tracks()[i]->sequence(), song);
        }
        // Each create resets the counter, whatever the track count.
        EXPECT_EQ(SequenceNode::counter(), 1);
    }
}

TEST(SongTree, TrackIndexIsClampedWithAWarning) {
    auto song = SequenceNode::create(16);
    std::shared_ptr<TrackNode> track;
    // Index 20 on 16 tracks is clamped to the last track, channel 15, and the warning names the
    // track count 16.
    EXPECT_EQ(capturedOutput([&] { track = song->getTrack(20); }),
              "Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. \n");
    EXPECT_EQ(track->channel(), 15);
    // child(15) is in range, so nothing is written.
    EXPECT_EQ(capturedOutput([&] { track = song->child(15); }), "");
    EXPECT_EQ(track->channel(), 15);

    // With every music track removed there is nothing to return, and nothing is capturedOutput.
    for (const auto& t : song->children()) song->removeTrack(t->id());
    EXPECT_EQ(song->numberOfTracks(), 0);
    // With no music tracks, getTrack returns null without the clamp warning, and child(3) is null
    // too.
    EXPECT_EQ(capturedOutput([&] { track = song->getTrack(0); }), "");
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(song->child(3), nullptr);
}

TEST(SongTree, AddTrackStopsAtTheLimitAndRemoveTrackTakesTheFirstWithTheId) {
    auto song = SequenceNode::create();
    std::string output = capturedOutput([&] {
        // Adds tracks until there are maxTracks; each call returns the id of the track it
        // appended. A failing ASSERT here leaves only the lambda.
        for (int i = 1; i < SequenceNode::maxTracks; ++i) {
            const auto id = song->addTrack();
            ASSERT_EQ(id, song->tracks().back()->id());
        }
    });
    EXPECT_EQ(output, "");
    EXPECT_EQ(song->getTrackCount(), 1000);
    // Preset to 1 so that a returned 0 shows the refused call wrote it.
    std::uint16_t id = 1;
    // One track more is refused: the message is written, 0 is returned and the count stays at
    // 1000.
    EXPECT_EQ(capturedOutput([&] { id = song->addTrack(); }), "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt\n");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(song->getTrackCount(), 1000);
    EXPECT_EQ(song->tracks().back()->channel(), 0);

    // Two tracks with the same id: only the first goes.
    auto small = SequenceNode::create(3);
    const auto firstId = small->tracks()[0]->id();
    const auto second = small->tracks()[1];
    const auto third = small->tracks()[2];
    // Gives the third track the second's id, so the next removal has two matches.
    third->setId(second->id());
    small->removeTrack(second->id());
    ASSERT_EQ(small->getTrackCount(), 2);
    EXPECT_EQ(small->numberOfTracks(), 2);
    // The third track moves up to index 1, and getrack finds it by the shared id.
    EXPECT_EQ(small->tracks()[1], third);
    EXPECT_EQ(small->getrack(third->id()), third);
    // An id no track has removes nothing.
    small->removeTrack(0xFFFF - 7);
    EXPECT_EQ(small->getTrackCount(), 2);
    EXPECT_EQ(small->getrack(firstId), small->tracks()[0]);
    EXPECT_EQ(small->getrack(0xFFFF - 7), nullptr);
}

TEST(SongTree, TrackPatternListFindsRemovesAndCopies) {
    auto song = SequenceNode::create();
    auto track = song->getTrack(0);
    auto p1 = std::make_shared<PatternNode>();
    auto p2 = std::make_shared<PatternNode>();
    track->addPattern(p1);
    track->addPattern(p2);
    // getPattern and patternChildWithUID both find filed patterns by their id.
    EXPECT_EQ(track->getPattern(p2->id()), p2);
    EXPECT_EQ(track->patternChildWithUID(p1->id()), p1);

    const auto count = PatternNode::patternCount();
    // No filed pattern has an id 100 beyond the current count. getPattern then returns some other
    // pattern without adding it, so the count stays 2.
    const auto fresh = track->getPattern(static_cast<std::uint16_t>(count + 100));
    EXPECT_NE(fresh, p1);
    EXPECT_NE(fresh, p2);
    EXPECT_EQ(track->getPatternCount(), 2);

    const auto copy = track->patternChildren();
    // The fresh pattern was never filed, so removing it fails.
    EXPECT_FALSE(track->removePattern(fresh));
    // removePatternById succeeds once and then finds nothing.
    EXPECT_TRUE(track->removePatternById(p1->id()));
    EXPECT_FALSE(track->removePatternById(p1->id()));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(track->patternChildAtIndex(0), p2);
    // Only p2 remains: index 1 is past the end and gives null, and removing at index 5 changes
    // nothing.
    EXPECT_EQ(track->patternChildAtIndex(1), nullptr);
    track->removePatternAtIndex(5);
    EXPECT_EQ(track->getPatternCount(), 1);
    EXPECT_TRUE(track->removePattern(p2));
    // The removed pattern keeps its links.
    EXPECT_EQ(p2->track(), track);

    // A sequence without its tempo track: clear() skips it and the dump says nil.
    song->setTempoTrack(nullptr);
    EXPECT_EQ(song->getTempoTrack(), nullptr);
    song->clear();
    // The dump prints nil for the missing tempo track and still counts the one music track.
    const std::string dump = capturedOutput([&] { song->diagnostics(); });
    EXPECT_NE(dump.find("\n\tTrack 0 / Tempo Track:\nnil\n\nDie Anzahl der (Music) Tracks ist 1.\n"), std::string::npos)
        << dump;
}

TEST(SongTree, GoldenDumpOfASmallTree) {
    // Empties the queue first, so the drain below holds only the event lines written by
    // diagnostics.
    drainMainQueue();
    auto song = SequenceNode::create(2);
    auto tempo = std::make_shared<TempoEvent>();
    song->getTempoTrack()->addEvent(tempo);
    auto note = std::make_shared<MidiNoteEvent>(2.5, 0.5f, 3, 60, 100, 64);
    song->getTrack(0)->addEvent(note);
    auto sysex = std::make_shared<SystemExclusiveEvent>();
    sysex->setData(0, {0xF0, 0x43, 0x10, 0xF7});
    song->getTrack(1)->addEvent(sysex);
    auto pattern = std::make_shared<PatternNode>();
    auto name = std::make_shared<MetaTrackNameEvent>(0.0, "Bass");
    pattern->addEvent(name);
    song->getTrack(1)->addPattern(pattern);

    // Descriptions are taken from the live nodes, so the expected text does not depend on their
    // addresses; only their prefixes are checked directly.
    const auto seq = song->debugDescription();
    const auto tempoTrack = song->getTempoTrack()->debugDescription();
    const auto track0 = song->getTrack(0)->debugDescription();
    const auto track1 = song->getTrack(1)->debugDescription();
    const auto pat = pattern->debugDescription();
    EXPECT_EQ(seq.rfind("<SequenceNode: 0x", 0), 0u) << seq;
    EXPECT_EQ(track1.rfind("<TrackNode: 0x", 0), 0u) << track1;

    // Layout on standard output: a start banner, the sequence, the tempo track as track 0, and the
    // music-track count. Each music track follows with its events, then its patterns, and each
    // filed pattern shows its fields and its own events. A stop banner closes the dump.
    const std::string expected = joinedLines({
        "\n\n+++++++++++++++++++++++++++++++++++++ Sequence +++++++++++++++++++++++++++++++++++++START\n\n",
        seq,
        "\n\tTrack 0 / Tempo Track:",
        "\tsequence: " + seq + ".",
        "\tisTempoTrack: true.",
        "\tchannel: 255.",
        "\n\tDie Anzahl der Events ist 1.",
        "\tEvents:",
        "\n\t\tEvent " + tempo->debugDescription() + ":",
        "\n\tDie Anzahl der Patterns ist 0.",
        "\tPatterns:",
        "\nDie Anzahl der (Music) Tracks ist 2.",
        "Tracks:",
        "\n\tTrack " + track0 + ":",
        "\tsequence: " + seq + ".",
        "\tisTempoTrack: false.",
        "\tchannel: 0.",
        "\n\tDie Anzahl der Events ist 1.",
        "\tEvents:",
        "\n\t\tEvent " + note->debugDescription() + ":",
        "\n\tDie Anzahl der Patterns ist 0.",
        "\tPatterns:",
        "\n\tTrack " + track1 + ":",
        "\tsequence: " + seq + ".",
        "\tisTempoTrack: false.",
        "\tchannel: 1.",
        "\n\tDie Anzahl der Events ist 1.",
        "\tEvents:",
        "\n\t\tEvent " + sysex->debugDescription() + ":",
        "\n\tDie Anzahl der Patterns ist 1.",
        "\tPatterns:",
        "\n\t\tPattern " + pat + ":",
        "\tsequence: " + seq + ".",
        "\ttrack: " + track1 + ".",
        "\tid: " + std::to_string(pattern->id()) + ".",
        "\tchannel: 0.",
        "\toffset: 0.0.",
        "\tbars: 1.",
        "\tbeats: 4.",
        "\tloop: false.",
        "\tmute: false.",
        "\tsolo: false.",
        "\n\tDie Anzahl der Events ist 1.",
        "\tEvents:",
        "\n\t\tEvent " + name->debugDescription() + ":",
        "\n\n+++++++++++++++++++++++++++++++++++++ Sequence ++++++++++++++++++++++++++++++++++++++STOP\n\n",
    });
    EXPECT_EQ(capturedOutput([&] { song->diagnostics(); }), expected);

    // Field lines reach the main queue in tree order: the tempo event with uid 1, the note with
    // uid 2, then the sysex without pattern, track or uid lines. The pattern's track-name event,
    // uid 4, comes last. The note's status byte 147 is its mask 144 plus channel 3.
    const std::string events = joinedLines({
        "\t\tpattern: nil.",
        "\t\ttrack: " + tempoTrack + ".",
        "\t\tuid: 1.",
        "\t\tstatus mask: 0.",
        "\t\tstatus byte: 255.",
        "\t\tposition: 0.0.",
        "\t\tchannel: 255.",
        "\t\tvalue: 120.0.",
        "\t\tpattern: nil.",
        "\t\ttrack: " + track0 + ".",
        "\t\tuid: 2.",
        "\t\tstatus mask: 144.",
        "\t\tstatus byte: 147.",
        "\t\tposition: 2.5.",
        "\t\tchannel: 3.",
        "\t\tduration: 0.5.",
        "\t\tnumber: 60.",
        "\t\tvelocity: 100.",
        "\t\treleaseVelocity: 64.",
        "\t\ttype: 240.",
        "\t\tlength: 4.",
        "\t\tdata: [240, 67, 16, 247].",
        "\t\thexadecimal: F0 43 10 F7 .",
        "\t\tpattern: " + pat + ".",
        "\t\ttrack: " + track1 + ".",
        "\t\tuid: 4.",
        "\t\tstatus mask: 0.",
        "\t\tstatus byte: 0.",
        "\t\tposition: 0.0.",
        "\t\tchannel: 0.",
        "\t\tlength: 4.",
        "\t\tdata: [66, 97, 115, 115].",
        "\t\thexadecimal: 42 61 73 73 .",
        "\t\tverbose: Bass.",
    });
    EXPECT_EQ(drainMainQueue(), events);

    // The pattern's own dump, alone.
    const std::string patternDump = capturedOutput([&] { pattern->dumpout(); });
    EXPECT_TRUE(patternDump.starts_with(joinedLines({"\tsequence: " + seq + ".", "\ttrack: " + track1 + "."})));
    EXPECT_TRUE(patternDump.ends_with(joinedLines({"\n\tDie Anzahl der Events ist 1.", "\tEvents:",
                                             "\n\t\tEvent " + name->debugDescription() + ":"})));
    // Discards the event lines that dumpout queued.
    drainMainQueue();
}

TEST(SongTreeConcurrency, TwoTreesOnTwoThreadsDrawDistinctIdentifiers) {
    // Resets the counter so its final value can be predicted.
    SequenceNode::create();
    constexpr int kEvents = 2000;
    std::vector<std::int64_t> uids[2];
    std::vector<std::thread> threads;
    // Each thread fills its own pattern, but both draw from the one counter.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t, &uids] {
            auto pattern = std::make_shared<PatternNode>();
            for (int i = 0; i < kEvents; ++i) uids[t].push_back(pattern->addEvent(std::make_shared<EventNode>()));
        });
    for (auto& thread : threads) thread.join();
    std::vector<std::int64_t> all = uids[0];
    all.insert(all.end(), uids[1].begin(), uids[1].end());
    std::sort(all.begin(), all.end());
    // After sorting, no two neighbours are equal, so all 4000 identifiers are distinct.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // The counter holds the next identifier to hand out: 1 plus the 4000 given, 4001.
    EXPECT_EQ(SequenceNode::counter(), 1 + 2 * kEvents);
}

TEST(SongTree, CounterStopsAtItsLargestValue) {
    // Starts one below the largest 64-bit signed value.
    SequenceNode::setCounter(std::numeric_limits<std::int64_t>::max() - 1);
    PatternNode pattern;
    EXPECT_EQ(pattern.addEvent(std::make_shared<EventNode>()), std::numeric_limits<std::int64_t>::max() - 1);
    EXPECT_EQ(pattern.addEvent(std::make_shared<EventNode>()), std::numeric_limits<std::int64_t>::max());
    // Once at the maximum the counter stays there, so later events share that identifier.
    EXPECT_EQ(pattern.addEvent(std::make_shared<EventNode>()), std::numeric_limits<std::int64_t>::max());
    // Puts the counter back at 1 for the tests that follow.
    SequenceNode::setCounter(1);
}
