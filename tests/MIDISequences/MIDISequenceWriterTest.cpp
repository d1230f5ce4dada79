/*
 * Tests how MIDISequence copies its node tree (a SequenceNode with a tempo track and tracks,
 * TrackNode, PatternNode and event nodes) into the platform MusicSequence it wraps. Expected
 * contents are built as SeqEvent values: a time, a platform event type and the raw payload bytes.
 * They are compared with what trackEvents reads back from the platform tracks, while printed
 * captures the console lines so their exact text and order are pinned down. A Listener set as
 * delegate records the found callbacks, and drainMainQueue runs before its calls are read or
 * cleared. Failing platform calls are injected through MusicSequenceTestHooks, and the last test
 * saves a written song as a MIDI file and checks it with midicsv.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/SequenceListener.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::Listener;
using kivo::test::lines;
using kivo::test::metaBytes;
using kivo::test::storedMeta;
using kivo::test::printed;
using kivo::test::SeqEvent;
using kivo::test::statusLines;
using kivo::test::trackEvents;

namespace {

using MIDISequenceWriterTest = kivo::test::SequenceFixture;

// The payload is the eight native bytes of the double, the form in which trackEvents reports an
// extended tempo event; memcpy copies the bit pattern without type punning.
SeqEvent tempoEvent(double time, double bpm) {
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), &bpm, 8);
    return {time, kMusicEventType_ExtendedTempo, data};
}

// The status byte carries the channel in its low nibble, so channel 0 gives 0xB0 and channel 4
// gives 0xB4, and the unused fourth byte stays zero.
SeqEvent controllerAt(double time, uint8_t status, uint8_t number, uint8_t value) {
    return {time, kMusicEventType_MIDIChannelMessage, {status, number, value, 0}};
}

// Copies the MIDINoteMessage byte for byte, so an expected note matches only if channel, note,
// velocity, a release velocity of 0 and the duration all agree.
SeqEvent noteAt(double time, uint8_t channel, uint8_t note, uint8_t velocity, float duration) {
    const MIDINoteMessage message{channel, note, velocity, 0, duration};
    std::vector<uint8_t> data(sizeof message);
    std::memcpy(data.data(), &message, sizeof message);
    return {time, kMusicEventType_MIDINoteMessage, data};
}

// The writer reads the position in beats and the value in beats per minute, as the tempo of 120
// written at beat 0 in the first test shows.
std::shared_ptr<TempoEvent> tempoNode(double position, double bpm) {
    auto node = std::make_shared<TempoEvent>();
    node->setPosition(position);
    node->setValue(bpm);
    return node;
}

// Velocity 100 and duration 1 are fixed here, which is why expected notes elsewhere use noteAt
// with 100 and 1.0f.
std::shared_ptr<MidiNoteEvent> noteNode(double position, uint8_t channel, uint8_t note) {
    auto node = std::make_shared<MidiNoteEvent>();
    node->setPosition(position);
    node->setChannel(channel);
    node->setNumber(note);
    node->setVelocity(100);
    node->setDuration(1.0f);
    return node;
}

// The channel set here ends up in the low nibble of the written status byte, as the test with
// channel 4 and status 0xB4 shows.
std::shared_ptr<MidiControllerEvent> controllerNode(double position, uint8_t channel, uint8_t number, uint8_t value) {
    auto node = std::make_shared<MidiControllerEvent>();
    node->setPosition(position);
    node->setChannel(channel);
    node->setNumber(number);
    node->setValue(value);
    return node;
}

// The tree of the song the writer tests copy: tempo 120 at 0 and 90 at 16, and on channel 0 a
// note, a controller and a marker.
std::shared_ptr<SequenceNode> song(std::uint16_t tracks) {
    auto tree = SequenceNode::create(tracks);
    tree->getTempoTrack()->addEvent(tempoNode(0.0, 120.0));
    tree->getTempoTrack()->addEvent(tempoNode(16.0, 90.0));
    auto track = tree->getTrack(0);
    track->addEvent(noteNode(1.0, 0, 60));
    track->addEvent(controllerNode(2.0, 0, 7, 100));
    // The marker at beat 3 is the latest event of the song, yet the first test expects a length of
    // 2.0, so a marker does not extend the sequence.
    track->addEvent(std::make_shared<MetaMarkerEvent>(3.0, "Vers"));
    return tree;
}

// Printed first by every full write that gets the tempo track; when the tempo track cannot be
// fetched, the write prints only its error, without this line.
const std::string kRemovingTempos = "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.";

}  // namespace

TEST_F(MIDISequenceWriterTest, TreeReplacesWhatTheSequenceHeldAndWritingTwiceChangesNothing) {
    auto seq = MIDISequence::make();
    // Two tracks, so the tree's track 0 and the cleared track 1 both have a platform track.
    seq->create(2);
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    // Old content: tempo events, a time signature in the tempo track, events in both tracks.
    seq->setTempo(200.0);
    // A second tempo at beat 4; with the one at beat 0 it gives two tempo events the write has to
    // delete.
    seq->setTempo(150.0, 4.0);
    const auto signature = metaBytes(0x58, std::string("\x04\x02\x18\x08", 4));
    // The time signature goes straight into the platform tempo track, not through MIDISequence, so
    // the writer meets it only while clearing that track.
    ASSERT_EQ(MusicTrackNewMetaEvent(seq->getTempoTrack(), 2.0, reinterpret_cast<const MIDIMetaEvent*>(signature.data())),
              noErr);
    seq->createControllerEvent(9.0, 0, 1, 1);
    seq->createNoteEvent(5.0, 1, 40, 90, 0, 2.0f);
    // Delivers the callbacks the setup caused, then forgets them so only the write's own callbacks
    // are counted.
    drainMainQueue();
    listener->calls.clear();
    // Only replaces the tree; the platform sequence keeps its old content until
    // sequenceNodeToMusicSequence runs.
    seq->setSequenceNode(song(2));

    const std::string written = lines({"MIDISequence::Info: Eine Note wurde hinzugefügt.", "MIDISequence::Info: ."});
    // Clearing walks the tempo track in time order: it deletes the tempo at 0, warns about the
    // other event at 2 and leaves it, then deletes the tempo at 4; the lines about the added note
    // follow from writing the tracks.
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }),
              lines({kRemovingTempos, "MIDISequence::Info: Lösche Extended Tempo Message: 200.0, Position = 0.0",
                     "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.",
                     "MIDISequence::Info: Lösche Extended Tempo Message: 150.0, Position = 4.0"}) +
                  written);
    // The kept time signature sits between the new tempos by time, and neither old tempo survives.
    const std::vector<SeqEvent> tempo{tempoEvent(0.0, 120.0), {2.0, kMusicEventType_Meta, signature},
                                      tempoEvent(16.0, 90.0)};
    // The old controller at beat 9 is gone from track 0, and the marker comes back as a meta event
    // of type 0x06 holding its text.
    const std::vector<SeqEvent> track0{noteAt(1.0, 0, 60, 100, 1.0f), controllerAt(2.0, 0xB0, 7, 100),
                                       {3.0, kMusicEventType_Meta, storedMeta(0x06, "Vers")}};
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), tempo);
    EXPECT_EQ(trackEvents(seq->getTrack(0)), track0);
    EXPECT_TRUE(trackEvents(seq->getTrack(1)).empty());
    // The callbacks come in the order the events stand in the tree's track: note, controller,
    // marker.
    ASSERT_EQ(listener->calls.size(), 3u);
    EXPECT_EQ(listener->calls[0].requirement, "foundNoteEvent");
    EXPECT_EQ(listener->calls[1].requirement, "foundControllerEvent");
    EXPECT_EQ(listener->calls[2].requirement, "foundMetaMarkerEvent");
    EXPECT_EQ(seq->getLength(), 2.0);  // the marker does not raise it
    EXPECT_EQ(seq->getTempo(), 120.0);

    // A second write clears before writing, so the tracks hold the same events once, not twice.
    printed([&] { seq->sequenceNodeToMusicSequence(); });
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), tempo);
    EXPECT_EQ(trackEvents(seq->getTrack(0)), track0);
}

TEST_F(MIDISequenceWriterTest, TreeWriterGoesOnPastATrackItCannotHave) {
    auto seq = MIDISequence::make();
    seq->create(5);  // no platform track for channel 5
    // The tree has six tracks against the sequence's five, so the write reaches track 5 and fails
    // there.
    auto tree = SequenceNode::create(6);
    tree->getTrack(5)->addEvent(controllerNode(1.0, 5, 7, 1));
    tree->getTrack(4)->addEvent(controllerNode(1.0, 4, 7, 2));
    seq->setSequenceNode(tree);
    // The error for track 5 comes last and undoes nothing: the controller on channel 4 stays in
    // track 4 with status 0xB4.
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }),
              lines({kRemovingTempos, "MIDISequence::Warnung: Die Spur enthält keine Daten.", "MIDISequence::Info: .",
                     "MIDISequence::Fehler: Eine Spur 5 konnte nicht abgerufen werden."}));
    EXPECT_EQ(trackEvents(seq->getTrack(4)), (std::vector<SeqEvent>{controllerAt(1.0, 0xB4, 7, 2)}));
}

TEST_F(MIDISequenceWriterTest, TreeWriterEdgeCasesOfTheTempoTrack) {
    // No tempo track node: no tempo, the tracks still written.
    auto seq = MIDISequence::make();
    auto tree = song(1);
    // No tempo track node at all.
    tree->setTempoTrack(nullptr);
    seq->setSequenceNode(tree);
    printed([&] { seq->sequenceNodeToMusicSequence(); });
    // The tempo track is emptied but nothing is written into it, while track 0 still receives its
    // three events.
    EXPECT_TRUE(trackEvents(seq->getTempoTrack()).empty());
    EXPECT_EQ(trackEvents(seq->getTrack(0)).size(), 3u);

    // A node that is not a tempo node is passed over with a warning.
    tree = song(1);
    // Added after the two tempos, the controller stands last in the tempo track node.
    tree->getTempoTrack()->addEvent(controllerNode(1.0, 0, 7, 1));
    seq->setSequenceNode(tree);
    const std::string out = printed([&] { seq->sequenceNodeToMusicSequence(); });
    // Only the presence of the warning is checked here.
    EXPECT_NE(out.find("MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.\n"),
              std::string::npos);
    // The controller is left out and the two tempos are written as usual.
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), (std::vector<SeqEvent>{tempoEvent(0.0, 120.0), tempoEvent(16.0, 90.0)}));

    // A refused tempo event stops everything after it; the tracks stay emptied.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewExtendedTempoEvent, -10853, 1);
    // The expectations show that the first tempo insert goes through and the second is refused
    // with the injected status. The deletions are those of the previous write's tempos, and the
    // output ends at the error, so neither the misplaced controller nor any track is reached.
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }),
              lines({kRemovingTempos, "MIDISequence::Info: Lösche Extended Tempo Message: 120.0, Position = 0.0",
                     "MIDISequence::Info: Lösche Extended Tempo Message: 90.0, Position = 16.0",
                     "MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden."}));
    // Only the tempo inserted before the failure remains.
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), (std::vector<SeqEvent>{tempoEvent(0.0, 120.0)}));
    EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());

    // When the tempo track cannot be fetched, nothing else is printed, not even the line about
    // removing tempo events.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetTempoTrack, -10854);
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }),
              lines({"MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden."}));
}

TEST_F(MIDISequenceWriterTest, TrackNodeWritesOwnEventsThenPatternsAtTheirOwnPositions) {
    auto seq = MIDISequence::make();
    seq->create(2);
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    seq->createControllerEvent(7.0, 1, 2, 3);  // emptied first
    drainMainQueue();
    listener->calls.clear();

    // In trackNodeToMusicSequence the node's channel picks the platform track; here the target
    // track is passed explicitly.
    auto track = std::make_shared<TrackNode>();
    track->setChannel(1);
    auto pattern = std::make_shared<PatternNode>();
    // The offset of 8 is not added on this path: the note lands at beat 1, its own position.
    pattern->setOffset(8.0);
    pattern->addEvent(noteNode(1.0, 1, 64));
    track->addPattern(pattern);
    track->addEvent(controllerNode(4.0, 1, 10, 20));
    // Writing into track 1 first empties it, which removes the controller at beat 7 placed above.
    printed([&] { seq->trackNodeToMusicTrack(track, seq->getTrack(1)); });
    EXPECT_EQ(trackEvents(seq->getTrack(1)),
              (std::vector<SeqEvent>{noteAt(1.0, 1, 64, 100, 1.0f), controllerAt(4.0, 0xB1, 10, 20)}));
    // The track's own controller is reported before the pattern's note, although the pattern was
    // added to the track first.
    ASSERT_EQ(listener->calls.size(), 2u);
    EXPECT_EQ(listener->calls[0].requirement, "foundControllerEvent");
    EXPECT_EQ(listener->calls[1].requirement, "foundNoteEvent");

    // Into a sequence emptied as a whole; the track comes from the node's channel.
    seq->createControllerEvent(7.0, 0, 2, 3);
    printed([&] { seq->trackNodeToMusicSequence(track); });
    // The whole-sequence write removed the controller just placed on track 0 and rewrote the two
    // events into track 1.
    EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());
    EXPECT_EQ(trackEvents(seq->getTrack(1)).size(), 2u);

    // A pattern into one track, and into a sequence emptied first.
    seq->createControllerEvent(7.0, 0, 2, 3);
    // Only the target track is emptied this time, so the new controller on track 0 stays, which
    // the count of one below checks.
    printed([&] { seq->patternNodeToMusicTrack(pattern, seq->getTrack(1)); });
    // The track node's controller at beat 4 is gone: the pattern write replaced the track's whole
    // content.
    EXPECT_EQ(trackEvents(seq->getTrack(1)), (std::vector<SeqEvent>{noteAt(1.0, 1, 64, 100, 1.0f)}));
    EXPECT_EQ(trackEvents(seq->getTrack(0)).size(), 1u);
    // The whole-sequence pattern write empties track 0 too and puts the note into track 1.
    printed([&] { seq->patternNodeToMusicSequence(pattern); });
    EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());
    EXPECT_EQ(trackEvents(seq->getTrack(1)), (std::vector<SeqEvent>{noteAt(1.0, 1, 64, 100, 1.0f)}));
}

TEST_F(MIDISequenceWriterTest, EventDispatchByStatusAndMetaType) {
    auto seq = MIDISequence::make();
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    // The sequence from make already has a track 0, so no create call is needed.
    const MusicTrack track = seq->getTrack(0);

    // The offset is added into the node and stays there.
    auto controller = controllerNode(4.0, 0, 7, 9);
    // The offset 2 is added to the node's own position and kept, so each write moves it further: 4
    // becomes 6, then 8.
    printed([&] { seq->eventsToMusicTrack(controller, track, 2.0); });
    EXPECT_EQ(controller->position(), 6.0);
    printed([&] { seq->eventsToMusicTrack(controller, track, 2.0); });
    EXPECT_EQ(controller->position(), 8.0);
    // Both writes stay in the track, as eventsToMusicTrack does not empty its target.
    EXPECT_EQ(trackEvents(track), (std::vector<SeqEvent>{controllerAt(6.0, 0xB0, 7, 9), controllerAt(8.0, 0xB0, 7, 9)}));

    struct Case {
        std::string name;
        std::shared_ptr<EventNode> node;
        std::string lines;
    };
    // A plain EventNode with only a status mask, to see which masks the dispatch accepts on their
    // own.
    const auto withMask = [](uint8_t mask) {
        auto node = std::make_shared<EventNode>();
        node->setStatusMask(mask);
        return node;
    };
    // A plain MetaEvent of the given type with three data bytes, not one of the typed meta
    // classes.
    const auto meta = [](uint8_t type) {
        auto node = std::make_shared<MetaEvent>();
        node->setType(type);
        node->setData({1, 2, 3});
        return node;
    };
    const std::string unassigned = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";
    // A mask with channel bits, a system status, a note mask on a node that is not a note node and
    // a user event are all unassigned; a tempo node is taken as a meta event of type 0x00 and
    // refused, while these plain meta nodes pass without a line.
    const std::vector<Case> cases{
        {"note off", withMask(0x80), lines({"MIDISequence::Info: Note Off nicht unterstützt."})},
        {"mask with channel", withMask(0x95), lines({unassigned})},
        {"0xF4", withMask(0xF4), lines({unassigned})},
        {"note mask on a plain node", withMask(0x90), lines({unassigned})},
        {"user event", std::make_shared<UserEvent>(), lines({unassigned})},
        {"tempo node", tempoNode(1.0, 100.0),
         lines({"MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden."})},
        {"meta 0xFF", meta(0xFF), ""},
        {"meta 0x0A", meta(0x0A), ""},
        {"generic meta 0x7F", meta(0x7F), ""},
        {"generic meta 0x03", meta(0x03), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed([&] { seq->eventsToMusicTrack(c.node, track); }), c.lines);
    }
    // None of the cases wrote anything: the track still holds only the two controllers.
    EXPECT_EQ(trackEvents(track).size(), 2u);

    // Meta nodes of their type's class go to the track of their channel.
    auto name = std::make_shared<MetaTrackNameEvent>(1.0, "Bass");
    // The channel is set to 1 after construction, and the event goes to track 1 although track 0
    // is passed as the target.
    auto specific = std::make_shared<MetaSequencerSpecificEvent>(1.5, 0, std::vector<uint8_t>{0x43, 0x10});
    // Rebuilds the sequence with two tracks, so a track 1 exists for the channel-1 event.
    seq->create(2);
    specific->setChannel(1);
    EXPECT_EQ(printed([&] {
                  seq->eventsToMusicTrack(name, seq->getTrack(0));
                  seq->eventsToMusicTrack(specific, seq->getTrack(0));
              }),
              "");
    // The track name is stored as meta type 0x03 in the passed target track.
    EXPECT_EQ(trackEvents(seq->getTrack(0)),
              (std::vector<SeqEvent>{{1.0, kMusicEventType_Meta, storedMeta(0x03, "Bass")}}));
    EXPECT_EQ(trackEvents(seq->getTrack(1)),
              (std::vector<SeqEvent>{{1.5, kMusicEventType_Meta, storedMeta(0x7F, "\x43\x10")}}));
}

TEST_F(MIDISequenceWriterTest, AbsentArgumentsAreReportedInTheirOrder) {
    auto seq = MIDISequence::make();
    const MusicTrack track = seq->getTrack(0);
    const auto target = "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.";
    const auto pattern = "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.";
    // With both arguments absent only the target error is printed: the target is checked first.
    EXPECT_EQ(printed([&] { seq->trackNodeToMusicTrack(nullptr, nullptr); }), lines({target}));
    EXPECT_EQ(printed([&] { seq->trackNodeToMusicTrack(nullptr, track); }),
              lines({"MIDISequence::Fehler: Die Quell Spur ist undefiniert."}));
    EXPECT_EQ(printed([&] { seq->trackNodeToMusicSequence(nullptr); }),
              lines({"MIDISequence::Fehler: Die Quell Spur ist undefiniert."}));
    // For patterns the order is the other way round: the source pattern is checked before the
    // target.
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicTrack(nullptr, nullptr); }), lines({pattern}));
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicTrack(std::make_shared<PatternNode>(), nullptr); }),
              lines({target}));
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicSequence(nullptr); }), lines({pattern}));
    // eventsToMusicTrack, like trackNodeToMusicTrack, checks the target before the event.
    EXPECT_EQ(printed([&] { seq->eventsToMusicTrack(nullptr, nullptr); }), lines({target}));
    EXPECT_EQ(printed([&] { seq->eventsToMusicTrack(nullptr, track); }),
              lines({"MIDISequence::Fehler: Das Event ist undefiniert."}));
    seq->setSequenceNode(nullptr);
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }),
              lines({"MIDISequence::Fehler: Die Quell Sequenz ist undefiniert."}));

    // With no platform sequence, every writer reports the missing target sequence before looking
    // at any other argument, even when given a valid node and track.
    seq->setMusicSequence(nullptr);
    drainMainQueue();
    const std::string none = lines({"MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert."});
    auto node = std::make_shared<TrackNode>();
    EXPECT_EQ(printed([&] { seq->sequenceNodeToMusicSequence(); }), none);
    EXPECT_EQ(printed([&] { seq->trackNodeToMusicTrack(node, track); }), none);
    EXPECT_EQ(printed([&] { seq->eventsToMusicTrack(controllerNode(1.0, 0, 1, 1), track); }), none);
    EXPECT_EQ(printed([&] { seq->trackNodeToMusicSequence(node); }), none);
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicTrack(node, track); }), none);
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicSequence(node); }), none);
}

TEST_F(MIDISequenceWriterTest, PatternIntoASequenceWithoutTrackZeroWritesNothing) {
    auto seq = MIDISequence::make();
    // No tracks at all, so track 0 cannot be fetched.
    seq->create(0);
    auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(controllerNode(1.0, 0, 7, 1));
    pattern->addEvent(noteNode(2.0, 0, 60));
    const std::string each =
        lines({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}) +
        statusLines(-10859, "Falscher Spur Index.") + lines({"MIDISequence::Fehler: Die Ziel Spur ist undefiniert."});
    // The target track is fetched anew for each event of the pattern, so the failure and its
    // messages print once per event, twice here, and nothing is written.
    EXPECT_EQ(printed([&] { seq->patternNodeToMusicSequence(pattern); }), each + each);
}

TEST_F(MIDISequenceWriterTest, WrittenSongIsSavedAsAMidiFileAndReadBack) {
    // The song, made with the Event operations.
    auto made = MIDISequence::make();
    made->create(2);
    made->createMetaSequenceNumberEvent(0.0, 0x1234);
    made->createMetaTrackNameEvent(0.0, "Lied");
    made->createMetaTimeSignatureEvent(0.0, 6, 3, 36, 8);
    made->createMetaKeySignatureEvent(0.0, 0xFE, 1);
    made->createMetaMarkerEvent(2.0, "Refrain");
    made->createNoteEvent(0.0, 0, 60, 100, 64, 1.0f);
    made->createControllerEvent(1.0, 1, 7, 90);
    made->createNoteEvent(1.5, 1, 67, 80, 0, 0.5f);
    made->createMetaEndOfTrackEvent(4.0);
    // The tree holds what the calls above created; the tempos go into that tree directly, not
    // through the sequence.
    auto tree = made->getSequenceNode();
    tree->getTempoTrack()->addEvent(tempoNode(0.0, 120.0));
    tree->getTempoTrack()->addEvent(tempoNode(2.0, 90.0));

    auto fresh = MIDISequence::make();
    fresh->create(2);
    // The fresh sequence takes the other sequence's tree and writes it into its own platform
    // sequence.
    fresh->setSequenceNode(tree);
    fresh->sequenceNodeToMusicSequence();
    drainMainQueue();

    kivo::test::TempDir dir;
    const auto path = dir.path() / "song.mid";
    // Saved as a standard MIDI file, erasing any file at the path; a resolution of 0 gives the
    // default 480 ticks per beat seen in the header.
    ASSERT_EQ(MusicSequenceFileCreate(fresh->getMusicSequence(), URL::fileURLWithPath(path.string()),
                                      kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0),
              noErr);
    const auto csv = kivo::test::runProgram({"midicsv", path.string()});
    ASSERT_TRUE(csv.has_value());
    // With 480 ticks per beat, beat 1 is tick 480, beat 1.5 is tick 720 and beat 2 is tick 960;
    // 500000 microseconds per beat is 120 bpm and 60000000 / 90 rounds to 666667. Each note
    // becomes a note on and a note off at its end, the release velocity serving as the off
    // velocity, and the end-of-track at beat 4 puts track 2's end at tick 1920.
    EXPECT_EQ(*csv,
              "0, 0, Header, 1, 3, 480\n"
              "1, 0, Start_track\n"
              "1, 0, Tempo, 500000\n"
              "1, 960, Tempo, 666667\n"
              "1, 960, End_track\n"
              "2, 0, Start_track\n"
              "2, 0, Sequence_number, 13330\n"
              "2, 0, Title_t, \"Lied\"\n"
              "2, 0, Time_signature, 6, 3, 36, 8\n"
              "2, 0, Key_signature, -2, \"minor\"\n"
              "2, 0, Note_on_c, 0, 60, 100\n"
              "2, 480, Note_off_c, 0, 60, 64\n"
              "2, 960, Marker_t, \"Refrain\"\n"
              "2, 1920, End_track\n"
              "3, 0, Start_track\n"
              "3, 480, Control_c, 1, 7, 90\n"
              "3, 720, Note_on_c, 1, 67, 80\n"
              "3, 960, Note_off_c, 1, 67, 0\n"
              "3, 960, End_track\n"
              "0, 0, End_of_file\n");

    kivo::test::OwnedSequence loaded;
    ASSERT_EQ(MusicSequenceFileLoad(loaded, URL::fileURLWithPath(path.string()), kMusicSequenceFile_MIDIType, 0),
              noErr);
    // The file holds whole microseconds per beat: 90 bpm comes back a little slower.
    const auto tempi = trackEvents(loaded.tempoTrack());
    ASSERT_EQ(tempi.size(), 2u);
    EXPECT_EQ(tempi[0], tempoEvent(0.0, 120.0));
    EXPECT_EQ(tempi[1].time, 2.0);
    // 60000000 / 666667 is about 89.99995 bpm, inside the allowed 1e-4.
    EXPECT_NEAR(tempi[1].bpm(), 90.0, 1e-4);
    // The tempo track is not counted among the tracks.
    ASSERT_EQ(loaded.trackCount(), 2u);
    // A file's track ends once, at its end: the end-of-track event is not read back as an event.
    auto track0 = trackEvents(fresh->getTrack(0));
    ASSERT_EQ(track0.back(), (SeqEvent{4.0, kMusicEventType_Meta, storedMeta(0x2F, "")}));
    track0.pop_back();
    EXPECT_EQ(trackEvents(loaded.track(0)), track0);
    EXPECT_EQ(trackEvents(loaded.track(1)), trackEvents(fresh->getTrack(1)));
}
