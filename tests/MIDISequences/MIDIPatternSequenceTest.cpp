/*
 * Exercises MIDIPatternSequence, a song built of sections of 16 channel patterns that are written
 * to a music sequence, with one track for each written pattern. Helpers make a song and drain the
 * main queue, record delegate calls as strings, list the sequence's tracks and reduce a track to
 * its meta types. The tests cover section growth through getPattern, deleting and clearing, tracks
 * that open with a Channel Prefix and Sequence Number pair, and files saved and read back, checked
 * with midicsv and with files made by Python's mido. Further tests check loads and saves that fail
 * on bad files, failed calls or an address-space limit, which must leave the song as it was;
 * printed warnings and errors are compared line for line through printed().
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "MIDISequences/ChannelEvents.h"
#include "MIDISequences/MIDIPatternSequence.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "support/MidiFiles.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/SequenceListener.h"

using kivo::test::drainMainQueue;
using kivo::test::lines;
using kivo::test::printed;
using kivo::test::TempDir;
using kivo::test::trackEvents;

namespace {

using Song = std::shared_ptr<MIDIPatternSequence>;

// The main queue is drained before the song is returned, so anything posted there while the song
// was created has run before a test inspects it.
Song makeSong() {
    auto song = MIDISequence::make<MIDIPatternSequence>();
    drainMainQueue();
    return song;
}

// Turns each delegate call into a string ("created N" with the count passed, "deleted N" with the
// index), so a test can compare the whole order of calls with one vector.
struct Recorder : PatternSequenceDelegate {
    std::vector<std::string> calls;
    void onSectionCreated(std::uint16_t count) override { calls.push_back("created " + std::to_string(count)); }
    void onSectionDeleted(std::uint16_t index) override { calls.push_back("deleted " + std::to_string(index)); }
};

// Lists the sequence's tracks by index. A failed lookup fails the expectation but still pushes a
// null track, so the size still equals the reported count.
std::vector<MusicTrack> tracks(const Song& song) {
    std::vector<MusicTrack> out;
    std::uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(song->musicSequence(), &count), noErr);
    for (std::uint32_t i = 0; i < count; ++i) {
        MusicTrack track = nullptr;
        EXPECT_EQ(MusicSequenceGetIndTrack(song->musicSequence(), i, &track), noErr);
        out.push_back(track);
    }
    return out;
}

// The meta types of a track's events, -1 for other kinds.
std::vector<int> metaTypes(MusicTrack track) {
    std::vector<int> out;
    for (const auto& e : trackEvents(track))
        out.push_back(e.type == kMusicEventType_Meta ? e.data.at(0) : -1);
    return out;
}

// Counts a pattern's elements of class T, for example its MetaChannelPrefixEvent markers.
template <class T>
std::size_t countOf(const PatternNode& pattern) {
    return pattern.getElementsOfClass<T>().size();
}

}  // namespace

TEST(MIDIPatternSequence, NewSongHasOneSectionWithItsFirstPatternWritten) {
    auto song = makeSong();
    ASSERT_EQ(song->sections().size(), 1u);
    const auto& patterns = song->sections()[0]->patterns();
    ASSERT_EQ(patterns.size(), 16u);
    EXPECT_EQ(MIDIPatternSequence::Section::channelCount, 16);
    // Each channel has its own pattern object, not one shared pattern.
    EXPECT_NE(patterns[0], patterns[1]);
    EXPECT_EQ(song->maxTracks(), 10000);
    EXPECT_EQ(song->loadFlag(), 0u);

    // Inside the pattern the order is track name, channel prefix 0, then sequence number 0.
    ASSERT_EQ(patterns[0]->getEventCount(), 3);
    EXPECT_NE(std::dynamic_pointer_cast<MetaTrackNameEvent>(patterns[0]->eventChildAtIndex(0)), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaChannelPrefixEvent>(patterns[0]->eventChildAtIndex(1))->getPrefix(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<MetaSequenceNumberEvent>(patterns[0]->eventChildAtIndex(2))->getSequenceNumber(),
              0);
    // Channels 1 to 15 stay empty and unwritten, so they have no track.
    for (std::size_t c = 1; c < 16; ++c) {
        EXPECT_TRUE(patterns[c]->isEmpty());
        EXPECT_EQ(patterns[c]->link(), nullptr);
    }
    const auto all = tracks(song);
    ASSERT_EQ(all.size(), 1u);
    // The one track in the sequence belongs to channel 0 of section 0.
    EXPECT_EQ(patterns[0]->link(), all[0]);
    // The pair comes first in the track, ahead of the pattern's own events at 0.0.
    EXPECT_EQ(metaTypes(all[0]), (std::vector<int>{0x20, 0x00, 0x03}));
}

TEST(MIDIPatternSequence, SectionCreateAppendsAndClearKeepsPatterns) {
    MIDIPatternSequence::Section section;
    // A Section is built with 16 patterns, and create() appends 16 more for 32; pattern 0 then
    // holds two track-name events.
    section.create();
    ASSERT_EQ(section.patterns().size(), 32u);
    EXPECT_EQ(countOf<MetaTrackNameEvent>(*section.patterns()[0]), 2u);
    section.patterns()[5]->addEvent(std::make_shared<MidiControllerEvent>(1.0, 5, 7, 1));
    const auto kept = section.patterns()[5];
    // clear() empties every pattern in place, pattern 0 included, but keeps the same objects, as
    // the pointer held for pattern 5 shows.
    section.clear();
    EXPECT_EQ(section.patterns()[5], kept);
    for (const auto& p : section.patterns()) EXPECT_TRUE(p->isEmpty());
}

TEST(MIDIPatternSequence, LookUpGrowsTheSongAndTellsTheDelegate) {
    auto song = makeSong();
    auto recorder = std::make_shared<Recorder>();
    song->setPattern_delegate(recorder);
    // Looking up a pattern that exists prints nothing.
    EXPECT_EQ(printed([&] { EXPECT_EQ(song->getPattern(0, 5), song->sections()[0]->patterns()[5]); }), "");

    std::shared_ptr<PatternNode> found;
    // Section 3 of a one-section song prints one warning and grows the song to four sections, and
    // the delegate gets one call for each section added, carrying the new count: 2, 3, 4.
    EXPECT_EQ(printed([&] { found = song->getPattern(3, 0); }),
              lines({"Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen."}));
    EXPECT_EQ(song->sections().size(), 4u);
    EXPECT_EQ(found, song->sections()[3]->patterns()[0]);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"created 2", "created 3", "created 4"}));

    // Section 9 grows the song to ten sections with a warning, but channel 16 lies past the last
    // channel (15), so an error is printed and null is returned; the growth is kept.
    EXPECT_EQ(printed([&] { EXPECT_EQ(song->getPattern(9, 16), nullptr); }),
              lines({"Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.",
                     "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle."}));
    EXPECT_EQ(song->sections().size(), 10u);

    // Beyond the cap nothing grows.
    EXPECT_EQ(printed([&] { EXPECT_EQ(song->getPattern(5000, 0), nullptr); }),
              lines({"Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen."}));
    EXPECT_EQ(song->sections().size(), 10u);
}

TEST(MIDIPatternSequence, DeleteClearSetAndClearPattern) {
    auto song = makeSong();
    auto recorder = std::make_shared<Recorder>();
    // Grows the song to three sections before the delegate is set, so these creations are not
    // recorded.
    song->getPattern(2, 0);
    song->setPattern_delegate(recorder);
    const auto second = song->sections()[1];
    const auto third = song->sections()[2];

    // With three sections, index 3 is refused by both delete and clear with the same error, and
    // nothing changes.
    EXPECT_EQ(printed([&] { song->deleteSection(3); }),
              lines({"Fehler: Die Anzahl der Sektionen ist kleiner als der Index."}));
    EXPECT_EQ(printed([&] { song->clearSection(3); }),
              lines({"Fehler: Die Anzahl der Sektionen ist kleiner als der Index."}));
    // Deleting section 0 moves the later section objects down one place, and the delegate hears
    // "deleted 0".
    song->deleteSection(0);
    ASSERT_EQ(song->sections().size(), 2u);
    EXPECT_EQ(song->sections()[0], second);
    EXPECT_EQ(song->sections()[1], third);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"deleted 0"}));

    // A written pattern loses its track and events; an unwritten one keeps its events.
    auto written = song->getPattern(0, 4);
    written->addEvent(std::make_shared<MidiControllerEvent>(1.0, 4, 7, 1));
    // Writes section 0 channel 4, giving it a track.
    song->updateSequence();
    ASSERT_NE(written->link(), nullptr);
    const std::size_t before = tracks(song).size();
    // Pattern (1, 6) has never been written, so clearing it leaves the event added between the two
    // clears: its count stays 1.
    auto unwritten = song->getPattern(1, 6);
    song->clearPattern(1, 6);
    unwritten->addEvent(std::make_shared<MidiControllerEvent>(1.0, 6, 7, 1));
    song->clearPattern(1, 6);
    EXPECT_EQ(unwritten->getEventCount(), 1);
    // Clearing the written pattern empties it, drops its link and removes exactly one track.
    song->clearPattern(0, 4);
    EXPECT_TRUE(written->isEmpty());
    EXPECT_EQ(written->link(), nullptr);
    EXPECT_EQ(tracks(song).size(), before - 1);

    drainMainQueue();
    // A null pattern only warns. Unlike getPattern, setPattern does not grow the song: section 7
    // of a two-section song is an error.
    EXPECT_EQ(printed([&] { song->setPattern(nullptr, 0, 2); }), lines({"Warnung: Das Pattern ist undefiniert."}));
    EXPECT_EQ(printed([&] { song->setPattern(written, 7, 2); }),
              lines({"Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen."}));
    EXPECT_EQ(printed([&] { song->clearPattern(0, 16); }),
              lines({"Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle."}));
    auto mine = std::make_shared<PatternNode>();
    // setPattern puts the given object itself in the slot, and getPattern returns it.
    song->setPattern(mine, 0, 2);
    EXPECT_EQ(song->getPattern(0, 2), mine);

    recorder->calls.clear();
    // Grows the song to five sections; the calls are then cleared so only clearAllSections's calls
    // are compared.
    song->getPattern(4, 0);  // five sections
    recorder->calls.clear();
    // Sections are deleted from last to first, 4 down to 0, and then one new section is created
    // ("created 1"). Its pattern 0 holds one event, like a bare Section's (see the next test), not
    // the three a written pattern gets.
    song->clearAllSections();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"deleted 4", "deleted 3", "deleted 2", "deleted 1",
                                                         "deleted 0", "created 1"}));
    ASSERT_EQ(song->sections().size(), 1u);
    EXPECT_EQ(song->sections()[0]->patterns()[0]->getEventCount(), 1);
}

TEST(MIDIPatternSequence, ReleasedSectionLeavesHeldPatternsFull) {
    std::shared_ptr<PatternNode> held;
    {
        auto section = std::make_shared<MIDIPatternSequence::Section>();
        // The pattern is held beyond the section's life; releasing the section leaves the held
        // pattern with its one event.
        held = section->patterns()[0];
    }
    EXPECT_EQ(held->getEventCount(), 1);
}

TEST(MIDIPatternSequence, WritingSectionsAndTracks) {
    auto song = makeSong();
    // A note on channel 5 in section 0. After the update there are two tracks: channel 0's, then
    // channel 5's.
    song->getPattern(0, 5)->addEvent(std::make_shared<MidiNoteEvent>(1.0, 1.0f, 5, 60, 100, 64));
    song->updateSequence();
    auto all = tracks(song);
    ASSERT_EQ(all.size(), 2u);
    const auto five = song->getPattern(0, 5);
    EXPECT_EQ(five->link(), all[1]);
    EXPECT_EQ(five->channel(), 5);
    // The track's first event is the Channel Prefix, and its payload is the pattern's channel, 5.
    EXPECT_EQ(trackEvents(all[1]).at(0).data.at(8), 5);  // Channel Prefix payload

    drainMainQueue();
    // The song has one section, so section 1 is an error, as is channel 16; neither call adds a
    // track.
    EXPECT_EQ(printed([&] { song->updateSection(1); }),
              lines({"Fehler: Mit der Anzahl der Sektionen stimmt etwas nicht."}));
    EXPECT_EQ(printed([&] { song->updateTrack(16); }),
              lines({"Fehler: Mit dem Pattern Index (Kanal) stimmt etwas nicht."}));
    EXPECT_EQ(tracks(song).size(), 2u);

    // Writing twice keeps one pair in each written pattern.
    song->updateSequence();
    EXPECT_EQ(countOf<MetaChannelPrefixEvent>(*five), 1u);
    EXPECT_EQ(countOf<MetaSequenceNumberEvent>(*five), 1u);
    EXPECT_EQ(tracks(song).size(), 2u);

    // An empty channel of every section gets a track holding only its pair.
    song->getPattern(1, 0);
    const std::size_t before = tracks(song).size();
    song->updateTrack(3);
    all = tracks(song);
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(metaTypes(all[all.size() - 2]), (std::vector<int>{0x20, 0x00}));
    EXPECT_EQ(metaTypes(all.back()), (std::vector<int>{0x20, 0x00}));

    // Grows the song to 21 sections. After section 20 is written, its pattern sits at offset 80.0,
    // which is 20 times 4.0.
    auto late = song->getPattern(20, 1);
    late->addEvent(std::make_shared<MidiControllerEvent>(0.5, 1, 7, 1));
    song->updateSection(20);
    EXPECT_EQ(late->offset(), 80.0);
}

TEST(MIDIPatternSequence, SavedSongHasOneMarkedTrackPerWrittenPattern) {
    TempDir dir;
    auto song = makeSong();
    song->getPattern(0, 5)->addEvent(std::make_shared<MidiNoteEvent>(1.0, 1.0f, 5, 60, 100, 64));
    song->getPattern(1, 0)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 0, 7, 90));
    song->getPattern(1, 0)->addEvent(std::make_shared<MetaTextEvent>(0.5, "Hallo"));
    const auto first = dir.path() / "first.mid";
    const auto second = dir.path() / "second.mid";
    // Saved twice, the song must give the same bytes.
    song->saveToFile(URL::fileURLWithPath(first.string()));
    song->saveToFile(URL::fileURLWithPath(second.string()));
    EXPECT_EQ(kivo::test::readText(first), kivo::test::readText(second));

    // midicsv must be runnable; the header reads format 1, four tracks (the tempo track plus three
    // written patterns) and 480 ticks per beat.
    const auto csv = kivo::test::runProgram({"midicsv", first.string()});
    ASSERT_TRUE(csv.has_value());
    // The tempo track, section 0 channels 0 and 5, section 1 channel 0.
    EXPECT_NE(csv->find("0, 0, Header, 1, 4, 480\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find("2, 0, Channel_prefix, 0\n2, 0, Sequence_number, 0\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find("3, 0, Channel_prefix, 5\n3, 0, Sequence_number, 0\n"), std::string::npos) << *csv;
    // The note at beat 1.0 lands at tick 1.0 × 480 = 480.
    EXPECT_NE(csv->find("3, 480, Note_on_c, 5, 60, 100\n"), std::string::npos) << *csv;
    // Section 1, low byte first.
    EXPECT_NE(csv->find("4, 0, Channel_prefix, 0\n4, 0, Sequence_number, 256\n"), std::string::npos) << *csv;
    // The text at beat 0.5 becomes tick 240 and the controller at 2.0 becomes tick 960, both
    // counted from the start of their track.
    EXPECT_NE(csv->find("4, 240, Text_t, \"Hallo\"\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find("4, 960, Control_c, 0, 7, 90\n"), std::string::npos) << *csv;
}

TEST(MIDIPatternSequence, SavedSongLoadsBackIntoTheSamePatterns) {
    TempDir dir;
    auto song = makeSong();
    song->getPattern(0, 5)->addEvent(std::make_shared<MidiNoteEvent>(1.0, 1.0f, 5, 60, 100, 64));
    song->getPattern(0, 5)->addEvent(std::make_shared<MidiControllerEvent>(1.5, 5, 10, 64));
    song->getPattern(1, 0)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 0, 7, 90));
    song->getPattern(1, 0)->addEvent(std::make_shared<MetaTextEvent>(0.5, "Hallo"));
    const auto path = dir.path() / "song.mid";
    song->saveToFile(URL::fileURLWithPath(path.string()));

    auto loaded = makeSong();
    // Loaded into a second fresh song, not the one that saved the file.
    loaded->loadFromFile(URL::fileURLWithPath(path.string()));
    ASSERT_EQ(loaded->sections().size(), 2u);
    const auto five = loaded->getPattern(0, 5);
    ASSERT_EQ(five->getNotes().size(), 1u);
    // The note comes back at the same position and key, and pattern (1, 0) gets its controller at
    // 2.0.
    EXPECT_EQ(five->getNotes()[0]->position(), 1.0);
    EXPECT_EQ(five->getNotes()[0]->number(), 60);
    ASSERT_EQ(five->getControllers(10).size(), 1u);
    const auto first = loaded->getPattern(1, 0);
    ASSERT_EQ(first->getControllers(7).size(), 1u);
    EXPECT_EQ(first->getControllers(7)[0]->position(), 2.0);
    EXPECT_EQ(countOf<MetaTextEvent>(*first), 1u);
    // The section made while reading takes its name from the file.
    EXPECT_EQ(countOf<MetaTrackNameEvent>(*first), 1u);
    // Every marker went to its own pattern: section 0 channel 0 holds only its own pair.
    EXPECT_EQ(countOf<MetaChannelPrefixEvent>(*loaded->getPattern(0, 0)), 1u);
    EXPECT_EQ(countOf<MetaSequenceNumberEvent>(*loaded->getPattern(0, 0)), 1u);
    for (std::uint8_t c = 1; c < 16; ++c)
        if (c != 5) {
            EXPECT_TRUE(loaded->getPattern(0, c)->isEmpty()) << int(c);
        }

    // Saved again, the loaded song keeps its track count.
    const auto again = dir.path() / "again.mid";
    loaded->saveToFile(URL::fileURLWithPath(again.string()));
    const auto csv = kivo::test::runProgram({"midicsv", again.string()});
    ASSERT_TRUE(csv.has_value());
    // The header still reads four tracks.
    EXPECT_NE(csv->find("0, 0, Header, 1, 4, 480\n"), std::string::npos) << *csv;
}

// A file from another program: tempo-track metas, four sections of one named track each.
TEST(MIDIPatternSequence, LoadAndSaveCyclesKeepTheSongByteForByte) {
    // The test needs Python with mido importable; it fails if that is missing.
    ASSERT_TRUE(kivo::test::pythonImports({"mido"}));
    TempDir dir;
    const auto source = dir.path() / "source.mid";
    // Builds a type-1 file: a tempo track with tempo, time and key signatures and two markers,
    // then four tracks on channel s % 2 whose sequence number s * 256 points each one at section
    // s.
    const auto made = kivo::test::runPython(R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=600000))
t.append(mido.MetaMessage('time_signature', numerator=3, denominator=4))
t.append(mido.MetaMessage('key_signature', key='D'))
t.append(mido.MetaMessage('marker', text='Intro'))
t.append(mido.MetaMessage('marker', text='Verse', time=1920))
for s in range(4):
    t = mido.MidiTrack(); f.tracks.append(t)
    t.append(mido.MetaMessage('channel_prefix', channel=s % 2))
    t.append(mido.MetaMessage('sequence_number', number=s * 256))  # read low byte first
    t.append(mido.MetaMessage('track_name', name='Part %d' % s))
    t.append(mido.Message('program_change', channel=s % 2, program=5 + s))
    t.append(mido.Message('note_on', channel=s % 2, note=60 + s, velocity=100, time=240))
    t.append(mido.Message('note_off', channel=s % 2, note=60 + s, velocity=0, time=240))
f.save(sys.argv[1])
)",
                                            {source.string()});
    ASSERT_TRUE(made) << "mido could not write the source file";

    std::vector<std::string> saved;
    std::string from = source.string();
    // Four load and save cycles, each loading the file the previous cycle wrote.
    for (int cycle = 0; cycle < 4; ++cycle) {
        auto song = makeSong();
        // The load must print the diagnosis banner and must not print anything prefixed with
        // "MIDISequence::".
        const std::string out = printed([&] { song->loadFromFile(URL::fileURLWithPath(from)); });
        EXPECT_NE(out.find("\nDiagnose:\n--------------------------------- Pattern Sequence "
                           "------------------------------------START\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("-------------------------------------STOP\n\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("MIDISequence::"), std::string::npos) << out;
        // The pattern song keeps the plain reading pass's channel lists as they were.
        EXPECT_EQ(song->getPatchForChannel(0), 0);
        ASSERT_EQ(song->sections().size(), 4u);
        for (std::uint16_t s = 0; s < 4; ++s) {
            const auto names = song->getPattern(s, s % 2)->getElementsOfClass<MetaTrackNameEvent>();
            ASSERT_EQ(names.size(), 1u) << "cycle " << cycle << " section " << s;
            EXPECT_EQ(std::dynamic_pointer_cast<MetaTrackNameEvent>(names[0])->getText(), "Part " + std::to_string(s));
            // The tempo track's signatures and markers are not copied into any pattern.
            EXPECT_EQ(countOf<MetaTimeSignatureEvent>(*song->getPattern(s, 0)), 0u);
            EXPECT_EQ(countOf<MetaMarkerEvent>(*song->getPattern(s, 0)), 0u);
        }
        const auto path = dir.path() / ("cycle" + std::to_string(cycle) + ".mid");
        printed([&] { song->saveToFile(URL::fileURLWithPath(path.string())); });
        saved.push_back(kivo::test::readText(path));
        from = path.string();
    }
    // Every cycle must write the same bytes as the first.
    for (int cycle = 1; cycle < 4; ++cycle) EXPECT_EQ(saved[cycle], saved[0]) << "cycle " << cycle;
    const auto csv = kivo::test::runProgram({"midicsv", (dir.path() / "cycle3.mid").string()});
    ASSERT_TRUE(csv.has_value());
    // The tempo-track metas come out in midicsv's first track, in their original order and timing.
    EXPECT_NE(csv->find("1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Key_signature, 2, \"major\"\n"
                        "1, 0, Marker_t, \"Intro\"\n1, 1920, Marker_t, \"Verse\"\n"),
              std::string::npos)
        << *csv;
    // find equals rfind only when the text occurs at most once, so these are not duplicated.
    for (const char* once : {"Time_signature", "Key_signature", "\"Intro\"", "Part 3"})
        EXPECT_EQ(csv->find(once), csv->rfind(once)) << once << "\n" << *csv;
}

// Markers in the tempo track choose the pattern the next track fills; its other metas stay there.
TEST(MIDIPatternSequence, MarkersInTheTempoTrackChooseThePattern) {
    ASSERT_TRUE(kivo::test::pythonImports({"mido"}));
    TempDir dir;
    const auto source = dir.path() / "source.mid";
    // The tempo track sets sequence number 2 * 256 and channel prefix 3 before its marker, so the
    // next track's events should land in section 2, channel 3.
    ASSERT_TRUE(kivo::test::runPython(R"(
import sys, mido
f = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.MetaMessage('set_tempo', tempo=600000))
t.append(mido.MetaMessage('sequence_number', number=2 * 256))  # read low byte first
t.append(mido.MetaMessage('channel_prefix', channel=3))
t.append(mido.MetaMessage('marker', text='Intro'))
t = mido.MidiTrack(); f.tracks.append(t)
t.append(mido.Message('program_change', channel=3, program=9))
t.append(mido.Message('note_on', channel=3, note=62, velocity=100, time=240))
t.append(mido.Message('note_off', channel=3, note=62, velocity=0, time=240))
f.save(sys.argv[1])
)",
                                      {source.string()})
                    .has_value())
        << "python3 with mido is needed";

    std::vector<std::string> saved;
    std::string from = source.string();
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto song = makeSong();
        printed([&] { song->loadFromFile(URL::fileURLWithPath(from)); });
        // Section 2 being addressed gives three sections.
        ASSERT_EQ(song->sections().size(), 3u);
        const auto& pattern = *song->getPattern(2, 3);
        EXPECT_EQ(countOf<MidiNoteEvent>(pattern), 1u);
        EXPECT_EQ(countOf<MidiProgramChangeEvent>(pattern), 1u);
        EXPECT_EQ(countOf<MidiNoteEvent>(*song->getPattern(0, 0)), 0u);
        // No pattern of any section takes a marker or tempo event.
        for (const auto& section : song->sections())
            for (const auto& p : section->patterns()) {
                EXPECT_EQ(countOf<MetaMarkerEvent>(*p), 0u);
                EXPECT_EQ(countOf<MetaSetTempoEvent>(*p), 0u);
            }
        const auto path = dir.path() / ("cycle" + std::to_string(cycle) + ".mid");
        printed([&] { song->saveToFile(URL::fileURLWithPath(path.string())); });
        saved.push_back(kivo::test::readText(path));
        from = path.string();
    }
    // The second save must match the first byte for byte.
    EXPECT_EQ(saved[1], saved[0]);
}

TEST(MIDIPatternSequence, WalkFailuresArePrintedInTheSongsOwnForm) {
    TempDir dir;
    const auto path = dir.path() / "song.mid";
    auto song = makeSong();
    song->getPattern(0, 1)->addEvent(std::make_shared<MidiControllerEvent>(1.0, 1, 7, 90));
    printed([&] { song->saveToFile(URL::fileURLWithPath(path.string())); });
    auto loaded = makeSong();
    // Makes the next NewMusicEventIterator call fail with -50 during the load; the hooks are reset
    // afterwards so later tests run normally.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::NewMusicEventIterator, -50);
    const std::string out = printed([&] { loaded->loadFromFile(URL::fileURLWithPath(path.string())); });
    MusicSequenceTestHooks::reset();
    // The failure line must carry the code -50 and the iterator message.
    const auto at = out.find(" Fehler: -50. \nEs konnte kein Iterator erzeugt werden.\n");
    ASSERT_NE(at, std::string::npos) << out;
    // Preceded by the number of the reporting line, not by the class name.
    const auto lineStart = out.rfind('\n', at) + 1;
    EXPECT_GT(at, lineStart) << out;
    // Everything between the line's start and the message must be digits.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(lineStart),
                            out.begin() + static_cast<std::ptrdiff_t>(at), [](char c) { return c >= '0' && c <= '9'; }))
        << out;
}

// A file refused by the trial load, or by the load itself (as when the file changes in between),
// keeps the song and its music sequence; the load's status reads the refusal.
TEST(MIDIPatternSequence, RefusedFileKeepsTheSong) {
    TempDir dir;
    const auto bad = dir.path() / "bad.mid";
    // Starts with the MThd tag but is not a valid file.
    kivo::test::writeText(bad, "MThd nonsense");
    const auto good = dir.path() / "good.mid";
    const auto other = makeSong();
    printed([&] { other->saveToFile(URL::fileURLWithPath(good.string())); });
    struct Row {
        const char* name;
        std::filesystem::path file;
        // Loads that pass before the refusal.
        std::optional<unsigned> refuseAfter;
    };
    // Row one is refused by the trial load itself. Row two is a valid file whose second load call
    // fails after the trial passes, as if the file had changed in between.
    for (const Row& row : {Row{"malformed file", bad, std::nullopt}, Row{"refused after the trial", good, 1u}}) {
        SCOPED_TRACE(row.name);
        auto song = makeSong();
        song->getPattern(1, 3)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 3, 7, 90));
        song->updateSequence();
        // The sequence, node and link are captured before the load to check afterwards that they
        // are the same objects.
        const auto sequence = song->musicSequence();
        const auto node = song->sequenceNode();
        const auto link = song->getPattern(1, 3)->link();
        if (row.refuseAfter)
            MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceFileLoad, kAudioFileInvalidFileError,
                                             *row.refuseAfter);
        const std::string out = printed([&] { song->loadFromFile(URL::fileURLWithPath(row.file.string())); });
        MusicSequenceTestHooks::reset();
        EXPECT_NE(out.find("Die MIDI Datei konnte nicht geladen werden."), std::string::npos) << out;
        // Both rows must leave kAudioFileInvalidFileError as the load's status.
        EXPECT_EQ(song->lastLoadStatus(), kAudioFileInvalidFileError);
        EXPECT_EQ(song->musicSequence(), sequence);
        EXPECT_EQ(song->sequenceNode(), node);
        EXPECT_EQ(song->sections().size(), 2u);
        EXPECT_EQ(song->getPattern(1, 3)->link(), link);
        EXPECT_EQ(song->getPattern(1, 3)->getControllers(7).size(), 1u);
        EXPECT_EQ(trackEvents(link).size(), 3u) << "the pattern's track: its two markers and the controller";
    }
}

// Under an address-space limit a load or a save that runs out of memory is refused with the
// reader's or the writer's line (a load's status reads the refusal); the sections, the music
// sequence and the saved file stay, and the process goes on.
TEST(MIDIPatternSequence, LoadAndSaveThatRunOutOfMemoryKeepTheSong) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // Each row runs in a fresh copy of this program, whose address space holds no free room
    // that earlier tests left behind.
    const char* const rowToRun = std::getenv("KIVO_TEST_OOM_ROW");
    std::optional<TempDir> ownDir;
    // Only the parent makes a temporary directory; a child gets its path through
    // KIVO_TEST_OOM_DIR.
    if (!rowToRun) ownDir.emplace();
    const std::filesystem::path dir = rowToRun ? std::getenv("KIVO_TEST_OOM_DIR") : ownDir->path();
    const auto big = (dir / "big.mid").string();
    // The parent writes the large program-change file once, and each child reads that same file.
    if (!rowToRun) kivo::test::writeProgramChangeFile(big, 1'999'990);
    const auto saved = dir / "song.mid";
    struct Row {
        const char* name;
        bool save;
        std::size_t added;  // program changes put in section 1, channel 3 before the limit
        long headroomMiB;   // address space granted beyond what the process holds
        const char* line;
    };
    const std::vector<Row> rows = {
        {"load under a limit", false, 0, 330, "MIDISequence::Fehler: 1685348671. \nDie MIDI Datei konnte nicht geladen werden.\n"},
        {"save under a limit", true, 400'000, 30, "MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : "},
    };
    // Returns a bit set of failures (0 when every check passes), which a child passes on as its
    // exit status.
    const auto run = [&](const Row& row) {
        auto song = makeSong();
        song->getPattern(1, 3)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 3, 7, 90));
        // A save made before the limit; its bytes are kept to check that the refused save leaves
        // the file unchanged.
        printed([&] { song->saveToFile(URL::fileURLWithPath(saved.string())); });
        const std::string file = kivo::test::readText(saved);
        // With 400,000 rows, changes land at beats 1.0, 1.001, 1.002 and so on, with program i %
        // 128, making the save under the limit need more memory.
        for (std::size_t i = 0; i < row.added; ++i)
            song->getPattern(1, 3)->addEvent(
                std::make_shared<MidiProgramChangeEvent>(1.0 + static_cast<double>(i) * 0.001, 3, i % 128));
        const auto sequence = song->musicSequence();
        const auto link = song->getPattern(1, 3)->link();
        // A copy of the section pointers and each pattern's event count, to compare after the
        // refused call.
        const auto sections = song->sections();
        const auto delegate = std::make_shared<Recorder>();
        song->setPattern_delegate(delegate);
        std::vector<std::size_t> counts;
        for (const auto& section : sections)
            for (const auto& pattern : section->patterns()) counts.push_back(pattern->events().size());
        // Exit status 11 means the limit could not be set; 12 means the call threw instead of
        // refusing.
        if (!kivo::test::limitAddressSpace(row.headroomMiB)) return 11;
        std::string out;
        try {
            out = printed([&] {
                if (row.save)
                    song->saveToFile(URL::fileURLWithPath(saved.string()));
                else
                    song->loadFromFile(URL::fileURLWithPath(big));
            });
        } catch (...) {
            return 12;
        }
        int failed = 0;
        if (out.find(row.line) == std::string::npos) failed |= 1;
        std::vector<std::size_t> after;
        for (const auto& section : song->sections())
            for (const auto& pattern : section->patterns()) after.push_back(pattern->events().size());
        // A save adds its pair of markers to each written pattern, as every save does.
        if (song->sections() != sections || (!row.save && after != counts) ||
            song->getPattern(1, 3)->events().size() < row.added + 1)
            failed |= 2;
        if (!row.save && (song->musicSequence() != sequence || song->getPattern(1, 3)->link() != link)) failed |= 4;
        if (!row.save && song->lastLoadStatus() != kAudioFileInvalidFileError) failed |= 32;
        if (kivo::test::readText(saved) != file) failed |= 8;
        // The delegate, told of the load's sections, is last told of the song's own two.
        if (!delegate->calls.empty() && delegate->calls.back() != "created 2") failed |= 16;
        return failed;
    };
    // In a child only the row named by KIVO_TEST_OOM_ROW runs; every other row is skipped.
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (rowToRun) {
            if (std::to_string(index) == rowToRun) _exit(run(row));  // never back into the runner
            continue;
        }
        SCOPED_TRACE(row.name);
        // The parent reruns this test in a fresh process for each row and requires a normal exit
        // with status 0.
        const int status = kivo::test::rerunQuietly("MIDIPatternSequence.LoadAndSaveThatRunOutOfMemoryKeepTheSong",
                                                    {{"KIVO_TEST_OOM_ROW", std::to_string(index)}, {"KIVO_TEST_OOM_DIR", dir.string()}});
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: no refusal line, 2: sections lost, 4: music sequence lost, 8: file changed, 12: it threw, 13: no run, "
               "16: delegate not told, 32: the load's status reads success";
    }
}

// Markers beyond the caps keep the current section and channel.
TEST(MIDIPatternSequence, OutOfRangeMarkersKeepTheCurrentPattern) {
    TempDir dir;
    const auto path = dir.path() / "caps.mid";
    {
        kivo::test::OwnedSequence file;
        MusicTrack track = file.newTrack();
        // Writes the markers straight into a music sequence, because the song refuses a section or
        // channel this large.
        ASSERT_EQ(MusicSequenceTestHooks::insertEvent(track, 0.0, kMusicEventType_Meta,
                                                      kivo::test::metaBytes(0x00, std::string("\x88\x13", 2))),
                  noErr);  // 5000, low byte first
        ASSERT_EQ(MusicSequenceTestHooks::insertEvent(track, 0.0, kMusicEventType_Meta,
                                                      kivo::test::metaBytes(0x20, std::string("\x14", 1))),
                  noErr);  // channel 20
        // Controller 7, value 90, on channel 0 at beat 1.0.
        const MIDIChannelMessage cc{0xB0, 7, 90, 0};
        ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 1.0, &cc), noErr);
        // The sequence is written to disk as a MIDI file, erasing any file already at the path.
        ASSERT_EQ(MusicSequenceFileCreate(file, URL::fileURLWithPath(path.string()), kMusicSequenceFile_MIDIType,
                                          kMusicSequenceFileFlags_EraseFile, 0),
                  noErr);
    }
    auto song = makeSong();
    // The load warns about the section and reports the channel as an error, and the controller
    // stays in section 0 channel 0.
    std::string out = printed([&] { song->loadFromFile(URL::fileURLWithPath(path.string())); });
    EXPECT_NE(out.find("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.\n"), std::string::npos)
        << out;
    ASSERT_EQ(song->sections().size(), 1u);
    EXPECT_EQ(song->getPattern(0, 0)->getControllers(7).size(), 1u);
}
