/*
 * Tests MIDISequence as a whole: its platform sequence and node tree, track operations and
 * properties, clearing, each create*Event call and the delegate notification posted to the main
 * run loop. Each write goes into a node filed in the tree and into a platform track chosen by
 * channel. The tests check both halves, the song length and the printed German log lines. failNext
 * makes a chosen platform call return a given status, and drainMainQueue runs posted work and
 * returns what it printed. A saved file is read back with midicsv, and a worker thread writes
 * while the main loop delivers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Error.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"
#include "support/SequenceListener.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::Listener;
using kivo::test::lines;
using kivo::test::printed;
using kivo::test::statusLines;
using kivo::test::OwnedSequence;
using kivo::test::SeqEvent;
using kivo::test::StdoutCapture;
using kivo::test::trackEvents;

namespace {

// Four bytes, the last always 0, in the layout the platform stores for a channel message, so the
// expected data can be compared byte for byte.
std::vector<uint8_t> channelBytes(uint8_t status, uint8_t data1, uint8_t data2) { return {status, data1, data2, 0}; }

// Copies the whole MIDINoteMessage so the comparison also covers the float duration as stored.
std::vector<uint8_t> noteBytes(uint8_t channel, uint8_t note, uint8_t velocity, uint8_t release, float duration) {
    const MIDINoteMessage message{channel, note, velocity, release, duration};
    std::vector<uint8_t> out(sizeof message);
    std::memcpy(out.data(), &message, sizeof message);
    return out;
}

class MIDISequenceTest : public ::testing::Test {
protected:
    // Drained first so notifications left by an earlier test cannot print into this one.
    void SetUp() override { drainMainQueue(); }
    void TearDown() override {
        // Reset so a failNext that was armed but never reached does not fire in the next test.
        MusicSequenceTestHooks::reset();
        drainMainQueue();
    }
};

}  // namespace

TEST_F(MIDISequenceTest, NewSequenceHoldsOneTrackInPlatformAndTree) {
    std::shared_ptr<MIDISequence> seq;
    // make prints nothing and leaves one platform track, plus one tree track beside the tree's
    // tempo track; the default tempo is 120 and a beat has 480 ticks.
    EXPECT_EQ(printed([&] { seq = MIDISequence::make(); }), "");
    EXPECT_EQ(seq->getNumberOfTracks(), 1);
    ASSERT_NE(seq->getSequenceNode(), nullptr);
    EXPECT_EQ(seq->getSequenceNode()->getTrackCount(), 1);
    EXPECT_NE(seq->getSequenceNode()->getTempoTrack(), nullptr);
    EXPECT_EQ(seq->getLength(), 0.0);
    EXPECT_EQ(seq->maxTracks(), 16);
    EXPECT_EQ(seq->loadFlag(), 1u);
    EXPECT_EQ(seq->currentTempo(), 120.0);
    EXPECT_EQ(MIDISequence::midiResolution, 480);
    EXPECT_TRUE(seq->delegate().expired());
}

// A subclass's create() runs during make(), then its own construction step.
TEST_F(MIDISequenceTest, MakeRunsTheSubclassStepsInOrder) {
    // Records each step. A virtual call made inside a constructor never reaches the subclass
    // override, so the recorded "create 1" shows that make calls create after construction and
    // before didConstruct.
    struct Sixteen : MIDISequence {
        std::vector<std::string> steps;
        void create(std::uint16_t count) override {
            steps.push_back("create " + std::to_string(count));
            MIDISequence::create(count);
        }
        void didConstruct() override {
            steps.push_back("didConstruct");
            create(16);
        }
    };
    auto seq = MIDISequence::make<Sixteen>();
    EXPECT_EQ(seq->steps, (std::vector<std::string>{"create 1", "didConstruct", "create 16"}));
    EXPECT_EQ(seq->getNumberOfTracks(), 16);
}

TEST_F(MIDISequenceTest, CreateReplacesSequenceAndTreeWhateverTheCount) {
    auto seq = MIDISequence::make();
    // One event is written so the sequence about to be replaced is not empty; the new one must
    // start with empty tracks.
    seq->createControllerEvent(1.0, 0, 7, 100);
    const MusicSequence old = seq->getMusicSequence();

    // create replaces the platform sequence outright, so the handle changes.
    seq->create(4);
    EXPECT_NE(seq->getMusicSequence(), old);
    EXPECT_EQ(seq->getNumberOfTracks(), 4);
    const auto tree = seq->getSequenceNode();
    ASSERT_EQ(tree->getTrackCount(), 4);
    // Each tree track takes its index as its channel, while the tempo track takes 0xFF.
    for (std::uint16_t i = 0; i < 4; ++i) EXPECT_EQ(tree->getTrack(i)->channel(), i);
    EXPECT_EQ(tree->getTempoTrack()->channel(), 0xFF);
    for (std::int64_t i = 0; i < 4; ++i) EXPECT_TRUE(trackEvents(seq->getTrack(i)).empty());

    // maxTracks reports 16, but create does not hold to it.
    seq->create(20);  // more than maxTracks
    EXPECT_EQ(seq->getNumberOfTracks(), 20);
    EXPECT_EQ(seq->getSequenceNode()->getTrackCount(), 20);

    // Above 1000 the tree refuses with an error line and keeps one track, while the platform still
    // receives all 1200, so the two counts differ.
    const std::string out = printed([&] { seq->create(1200); });
    EXPECT_EQ(seq->getNumberOfTracks(), 1200);
    EXPECT_EQ(seq->getSequenceNode()->getTrackCount(), 1);
    EXPECT_EQ(out, lines({"Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt"}));
}

TEST_F(MIDISequenceTest, CreateFailuresLeaveTheTreeAsItWas) {
    auto seq = MIDISequence::make();
    const auto tree = seq->getSequenceNode();
    const MusicSequence before = seq->getMusicSequence();

    // A failed NewMusicSequence stops create before anything changes.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::NewMusicSequence, -10854);
    EXPECT_EQ(printed([&] { seq->create(4); }),
              lines({"MIDISequence::Fehler: -10854. \nEs konnte keine Sequenz erzeugt werden."}));
    EXPECT_EQ(seq->getSequenceNode(), tree);
    EXPECT_EQ(seq->getMusicSequence(), before);
    EXPECT_EQ(seq->getNumberOfTracks(), 1);

    // The third argument lets two calls succeed first, so the third track is refused. The new
    // platform sequence is kept with its two tracks, while the tree stays the old one.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceNewTrack, -10863, 2);
    EXPECT_EQ(printed([&] { seq->create(4); }),
              lines({"MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : -10863"}) +
                  statusLines(-10863, "Aktion im momentanen Kontext nicht möglich."));
    EXPECT_EQ(seq->getSequenceNode(), tree);
    EXPECT_EQ(seq->getNumberOfTracks(), 2);  // the tracks made so far stay
}

TEST_F(MIDISequenceTest, CheckStatusNamesTheKnownCodes) {
    auto seq = MIDISequence::make();
    // Codes without a sentence of their own, -50 and even 0, get the generic sentence.
    const std::vector<std::pair<OSStatus, std::string>> cases{
        {-10846, "Ungültiger Sequenztyp."},     {-10859, "Falscher Spur Index."},
        {-10858, "Spur wurde nicht gefunden."}, {-10857, "Ende der Spur."},
        {-10856, "Anfang der Spur."},           {-10855, "Ungültiges Spurenziel."},
        {-10854, "Keine Sequenz."},             {-10853, "Ungültiger Event Typ."},
        {-10852, "Ungültiger Player Status."},  {-10863, "Aktion im momentanen Kontext nicht möglich."},
        {-50, "Etwas ist fehlgeschlagen."},     {0, "Etwas ist fehlgeschlagen."},
    };
    for (const auto& [status, sentence] : cases)
        EXPECT_EQ(printed([&] { seq->checkStatus(status); }), statusLines(status, sentence)) << status;
}

TEST_F(MIDISequenceTest, TrackOperationsAndTheirFailures) {
    auto seq = MIDISequence::make();
    MusicTrack added = nullptr;
    // A new track is appended, so on a one-track sequence it gets index 1, and createTrack prints
    // nothing on success.
    EXPECT_EQ(printed([&] { added = seq->createTrack(); }), "");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(seq->getNumberOfTracks(), 2);
    EXPECT_EQ(seq->getTrackIndex(added), 1u);
    EXPECT_EQ(seq->getTrack(1), added);

    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceNewTrack, -10863);
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->createTrack(), nullptr); }),
              lines({"MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : -10863"}) +
                  statusLines(-10863, "Aktion im momentanen Kontext nicht möglich."));

    // A refused dispose leaves the count at 2; the second, unhindered call removes the track
    // silently.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceDisposeTrack, -10858);
    EXPECT_EQ(printed([&] { seq->deleteTrack(added); }),
              lines({"MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : -10858"}) +
                  statusLines(-10858, "Spur wurde nicht gefunden."));
    EXPECT_EQ(seq->getNumberOfTracks(), 2);
    EXPECT_EQ(printed([&] { seq->deleteTrack(added); }), "");
    EXPECT_EQ(seq->getNumberOfTracks(), 1);

    // A track of another sequence is not found: its line, no status report, 0.
    OwnedSequence other;
    const MusicTrack foreign = other.newTrack();
    // A track of another sequence gives index 0, the same as the first track's, with a single line
    // and no checkStatus text.
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getTrackIndex(foreign), 0u); }),
              lines({"MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden."}));

    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetTrackCount, -10854);
    // A refused count returns 0, whereas a missing sequence returns -1, as tested further down.
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getNumberOfTracks(), 0); }),
              lines({"MIDISequence::Fehler: -10854. \nDie Anzahl der Spuren konnte nicht ermittelt werden."}) +
                  statusLines(-10854, "Keine Sequenz."));

    // A missing index, a negative one and one past 32 bits are refused alike.
    const std::string missing = "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden.";
    // 1 << 32 would wrap to the existing index 0 if cut to 32 bits; its refusal shows that it is
    // not.
    for (std::int64_t index : {std::int64_t{5}, std::int64_t{-1}, std::int64_t{1} << 32}) {
        EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getTrack(index), nullptr); }),
                  lines({missing}) + statusLines(-10859, "Falscher Spur Index."))
            << index;
    }
}

TEST_F(MIDISequenceTest, ClearEmptiesEveryTrackButTheTempoTrack) {
    auto seq = MIDISequence::make();
    seq->create(3);
    MusicTrack tempo = nullptr;
    ASSERT_EQ(MusicSequenceGetTempoTrack(seq->getMusicSequence(), &tempo), noErr);
    // A tempo event is added directly so that clear can be seen to spare the tempo track.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0), noErr);
    seq->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    seq->createControllerEvent(2.0, 1, 7, 100);
    seq->createProgramChangeEvent(5.0, 2, 3);
    // The length follows the latest position written, 5.0, not the 1.0 at which the note ends.
    EXPECT_EQ(seq->getLength(), 5.0);

    // clear prints nothing, empties each numbered track and sets the song length back to 0.
    EXPECT_EQ(printed([&] { seq->clear(); }), "");
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_TRUE(trackEvents(seq->getTrack(i)).empty()) << i;
    EXPECT_EQ(trackEvents(tempo).size(), 1u);
    EXPECT_EQ(seq->getLength(), 0.0);
    // The tree keeps the node of the note written on channel 0.
    EXPECT_EQ(seq->getSequenceNode()->getTrack(0)->events().size(), 1u);  // the tree is not touched
}

TEST_F(MIDISequenceTest, ClearTrackRemovesEveryEventWhateverItsPosition) {
    auto seq = MIDISequence::make();
    MusicTrack track = seq->getTrack(0);

    // Events at beat 0 only: the track's length is 0.
    seq->createControllerEvent(0.0, 0, 7, 100);
    seq->createProgramChangeEvent(0.0, 0, 1);
    // All events sit at beat 0, so the track length is 0, yet clearing must still remove them.
    ASSERT_EQ(seq->getTrackLength(track), 0.0);
    EXPECT_EQ(printed([&] { seq->clear(track); }), "");
    EXPECT_TRUE(trackEvents(track).empty());

    // An event that starts exactly at the track's length.
    seq->createNoteEvent(0.0, 0, 60, 100, 0, 2.0f);
    // The controller at beat 2 starts exactly at the track length of 2.0 and must be removed too.
    seq->createControllerEvent(2.0, 0, 7, 100);
    ASSERT_EQ(seq->getTrackLength(track), 2.0);
    EXPECT_EQ(printed([&] { seq->clear(track); }), "");
    EXPECT_TRUE(trackEvents(track).empty());

    // A length set on a track without events: the warning, nothing else.
    seq->setTrackLength(track, 4.0);
    EXPECT_EQ(printed([&] { seq->clear(track); }), lines({"MIDISequence::Warnung: Die Spur ist leer."}));
    // The length that was set survives the empty-track warning.
    EXPECT_EQ(seq->getTrackLength(track), 4.0);

    // Refused by the platform: the warning, without a status.
    seq->createControllerEvent(1.0, 0, 7, 100);
    // A -50 from MusicTrackClear gives only the warning, without checkStatus text, and the event
    // stays.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackClear, -50);
    EXPECT_EQ(printed([&] { seq->clear(track); }),
              lines({"MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events."}));
    EXPECT_EQ(trackEvents(track).size(), 1u);

    EXPECT_EQ(printed([&] { seq->clear(nullptr); }), lines({"MIDISequence::Fehler: Die Spur ist undefiniert."}));
}

TEST_F(MIDISequenceTest, IsEmptyAsksAnIteratorAndCountsFailuresAsEmpty) {
    auto seq = MIDISequence::make();
    MusicTrack track = seq->getTrack(0);
    // isEmpty walks the track with an iterator rather than reading its length.
    EXPECT_EQ(printed([&] { EXPECT_TRUE(seq->isEmpty(track)); }), "");
    seq->createControllerEvent(0.0, 0, 7, 100);
    EXPECT_EQ(printed([&] { EXPECT_FALSE(seq->isEmpty(track)); }), "");
    EXPECT_EQ(printed([&] { EXPECT_TRUE(seq->isEmpty(nullptr)); }),
              lines({"MIDISequence::Fehler: Die Spur ist undefiniert."}));

    // Both iterator failures answer true, each with its own error line and no checkStatus text.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicEventIteratorHasCurrentEvent, -50);
    EXPECT_EQ(printed([&] { EXPECT_TRUE(seq->isEmpty(track)); }),
              lines({"MIDISequence::Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur "
                     "befinden."}));
    MusicSequenceTestHooks::failNext(MusicSequenceCall::NewMusicEventIterator, -50);
    EXPECT_EQ(printed([&] { EXPECT_TRUE(seq->isEmpty(track)); }),
              lines({"MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden."}));
}

TEST_F(MIDISequenceTest, SongLengthOnlyRisesAndPlaceholdersWriteNothing) {
    auto seq = MIDISequence::make();
    // ensureSongLength never lowers the length, so 2.0 after 3.0 leaves 3.0.
    seq->ensureSongLength(3.0);
    seq->ensureSongLength(2.0);
    EXPECT_EQ(seq->getLength(), 3.0);

    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    // User and extra events only raise the song length. Nothing reaches the platform or the tree,
    // and the listener hears nothing even after the queue runs.
    seq->createUserEvent(8.0);
    EXPECT_EQ(seq->getLength(), 8.0);
    seq->createExtraEvent(9.0);
    EXPECT_EQ(seq->getLength(), 9.0);
    EXPECT_EQ(drainMainQueue(), "");
    EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());
    EXPECT_TRUE(seq->getSequenceNode()->getTrack(0)->events().empty());
    EXPECT_TRUE(listener->calls.empty());

    // With no sequence the user event stops at the missing track, and the length stays 9.0 instead
    // of rising to 12, so the length moves only once a track is found.
    EXPECT_EQ(printed([&] {
                  seq->setMusicSequence(nullptr);
                  seq->createUserEvent(12.0);
              }),
              lines({"MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.",
                                     "MIDISequence::Fehler: Die Sequenz ist undefiniert.",
                                     "MIDISequence::Fehler: Die Spur ist undefiniert."}));
    EXPECT_EQ(seq->getLength(), 9.0);
}

TEST_F(MIDISequenceTest, HandedInSequencesStayTheCallersAndANullOneIsSurvived) {
    OwnedSequence handed;
    handed.newTrack();
    {
        auto seq = MIDISequence::make();
        // A handed-in sequence is used as it is, with its single track.
        seq->setMusicSequence(handed);
        EXPECT_EQ(seq->getMusicSequence(), static_cast<MusicSequence>(handed));
        EXPECT_EQ(seq->getNumberOfTracks(), 1);
        seq->createControllerEvent(1.0, 0, 7, 100);
    }
    // Drained so any work posted from the inner scope has run before the handed sequence is
    // inspected.
    drainMainQueue();
    // Emptied at teardown, not disposed of.
    EXPECT_EQ(handed.trackCount(), 1u);
    EXPECT_TRUE(trackEvents(handed.track(0)).empty());

    auto seq = MIDISequence::make();
    // Its own sequence handed back stays usable.
    seq->setMusicSequence(seq->getMusicSequence());
    // Handing back its own sequence must not release it: the count still reads 1 and no line is
    // printed.
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getNumberOfTracks(), 1); }), "");
    EXPECT_EQ(printed([&] { seq->setMusicSequence(nullptr); }),
              lines({"MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt."}));
    const std::string undefined = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";
    // -1 marks the missing sequence, unlike the 0 of a refused count.
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getNumberOfTracks(), -1); }), lines({undefined}));
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(seq->createTrack(), nullptr);
                  // With no sequence, deleteTrack must not reach the handed track, which is still
                  // counted below.
                  seq->deleteTrack(handed.track(0));
                  EXPECT_EQ(seq->getTrackIndex(handed.track(0)), 0u);
                  EXPECT_EQ(seq->getTrack(0), nullptr);
              }),
              lines({undefined, undefined, undefined, undefined}));
    EXPECT_EQ(handed.trackCount(), 1u);
    // Destroying a sequence whose platform sequence was set to null prints nothing.
    EXPECT_EQ(printed([&] { seq.reset(); }), "");
}

TEST_F(MIDISequenceTest, TrackPropertiesAreSetAndReadBack) {
    auto seq = MIDISequence::make();
    MusicTrack track = seq->getTrack(0);
    EXPECT_EQ(seq->getTrackOffsetTime(track), 0.0);
    // The default resolution equals midiResolution, 480.
    EXPECT_EQ(seq->getTrackTimeResolution(track), 480);
    EXPECT_FALSE(seq->getTrackAutomatedParameters(track));

    seq->setTrackLength(track);
    // Without a length argument setTrackLength sets 4.0; a negative length is stored as 0.
    EXPECT_EQ(seq->getTrackLength(track), 4.0);
    seq->setTrackLength(track, -2.0);
    EXPECT_EQ(seq->getTrackLength(track), 0.0);

    struct Loop {
        double from, to;
        std::int32_t times;
        double duration;
    };
    // The loop duration is the distance between the two beats, whichever comes first. 2 to 6 and 8
    // to 4 both give 4, and 5 to 5 gives 0; the loop count is stored unchanged.
    for (const Loop& c : {Loop{2.0, 6.0, 0, 4.0}, Loop{8.0, 4.0, 3, 4.0}, Loop{5.0, 5.0, 2, 0.0}}) {
        seq->setLoopInfo(track, c.from, c.to, c.times);
        const MusicTrackLoopInfo loop = seq->getTrackLoopInfo(track);
        EXPECT_EQ(loop.loopDuration, c.duration) << c.from << " to " << c.to;
        EXPECT_EQ(loop.numberOfLoops, c.times);
    }

    seq->setOfssetTime(track, 1.5);
    EXPECT_EQ(seq->getTrackOffsetTime(track), 1.5);
    seq->setMuteStatus(track, true);
    EXPECT_TRUE(seq->getTrackMuteStaus(track));
    seq->setSoloStatus(track, true);
    EXPECT_TRUE(seq->getTrackSoloStatus(track));
    // Solo is switched off again to show that the setter writes false as well as true.
    seq->setSoloStatus(track, false);
    EXPECT_FALSE(seq->getTrackSoloStatus(track));

    // The two setters that change nothing make no platform call at all.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackSetProperty, -50);
    // The armed failure would print if any of the three calls reached the platform. It stays armed
    // until TearDown resets it.
    EXPECT_EQ(printed([&] {
                  seq->setAutomatedParameters({track, nullptr});
                  seq->setTimeResolution({track});
                  seq->setTimeResolution();
              }),
              "");
    // Reading back shows the defaults unchanged.
    EXPECT_FALSE(seq->getTrackAutomatedParameters(track));
    EXPECT_EQ(seq->getTrackTimeResolution(track), 480);
    EXPECT_EQ(drainMainQueue(), "");
}

TEST_F(MIDISequenceTest, RefusedTrackPropertiesGiveTheirStartingValuesAndLines) {
    auto seq = MIDISequence::make();
    MusicTrack track = seq->getTrack(0);
    seq->setOfssetTime(track, 2.0);
    seq->setMuteStatus(track, true);
    seq->setSoloStatus(track, true);
    seq->setLoopInfo(track, 0.0, 2.0, 1);
    seq->setTrackLength(track, 3.0);
    // Arms one GetProperty failure per read, so only the call inside the body is refused.
    const auto refused = [&](const std::function<void()>& body) {
        MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackGetProperty, -50);
        return printed(body);
    };
    const std::string head = "MIDISequence::Fehler: -50. \n";
    // Each refused read has its own fallback: 0 for length, an empty loop, -1 for the offset,
    // false for the flags and 0 for the resolution.
    EXPECT_EQ(refused([&] { EXPECT_EQ(seq->getTrackLength(track), 0.0); }),
              lines({head + "Die Länge der Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] {
                  const auto loop = seq->getTrackLoopInfo(track);
                  EXPECT_EQ(loop.loopDuration, 0.0);
                  EXPECT_EQ(loop.numberOfLoops, 0);
              }),
              lines({head + "Loop Info für die Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] { EXPECT_EQ(seq->getTrackOffsetTime(track), -1.0); }),
              lines({head + "Der Zeitverstaz der Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] { EXPECT_FALSE(seq->getTrackMuteStaus(track)); }),
              lines({head + "Die Stumm Schaltung der Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] { EXPECT_FALSE(seq->getTrackSoloStatus(track)); }),
              lines({head + "Die Solo Schaltung der Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] { EXPECT_FALSE(seq->getTrackAutomatedParameters(track)); }),
              lines({head + "Die Automations Info der Spur konnte nicht ermittelt werden."}));
    EXPECT_EQ(refused([&] { EXPECT_EQ(seq->getTrackTimeResolution(track), 0); }),
              lines({head + "Die Zeitauflösung der Spur konnte nicht ermittelt werden."}));

    const auto setRefused = [&](const std::function<void()>& body) {
        MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackSetProperty, -50);
        return printed(body);
    };
    EXPECT_EQ(setRefused([&] { seq->setTrackLength(track, 8.0); }),
              lines({head + "Die Länge der Spur konnte nicht gesetzt werden."}));
    // setLoopInfo reports a refusal in its own one-line form, with the status appended and no
    // checkStatus text.
    EXPECT_EQ(setRefused([&] { seq->setLoopInfo(track, 0.0, 8.0); }),
              lines({"MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: -50"}));
    EXPECT_EQ(setRefused([&] { seq->setOfssetTime(track, 4.0); }),
              lines({head + "Der Zeitverstaz der Spur konnte nicht gestzt werden."}));
    EXPECT_EQ(setRefused([&] { seq->setMuteStatus(track, false); }),
              lines({head + "Die Stumm Schaltung der Spur konnte nicht gestzt werden."}));
    EXPECT_EQ(setRefused([&] { seq->setSoloStatus(track, false); }),
              lines({head + "Die Solo Schaltung der Spur konnte nicht gestzt werden."}));
    // The track kept its values.
    EXPECT_EQ(seq->getTrackLength(track), 3.0);
    EXPECT_EQ(seq->getTrackLoopInfo(track).loopDuration, 2.0);
    EXPECT_EQ(seq->getTrackOffsetTime(track), 2.0);
    EXPECT_TRUE(seq->getTrackMuteStaus(track));
    EXPECT_TRUE(seq->getTrackSoloStatus(track));
}

namespace {

// One event kind: how to write it, what reaches the platform and the listener, and the lines
// of a refused write.
struct Kind {
    std::string name;
    std::function<void(MIDISequence&)> write;
    MusicSequenceCall call;
    // Index of the platform track that receives the event: the channel for channel messages, and 0
    // for the sysex and system writes used here.
    std::int64_t platformTrack;
    // Index of the tree track expected to file the node.
    std::uint16_t treeTrack;
    MusicEventType type;
    std::vector<uint8_t> data;
    // Name of the delegate callback the listener records for this kind.
    std::string requirement;
    std::string failure;    // the line before checkStatus's, for status -10853
    std::string noTrack;    // the line after a missing platform track
};

const std::string kFail = "MIDISequence::Fehler: -10853. \n";
const std::string kNoTrackLine = "MIDISequence::Fehler: Die Spur ist undefiniert.";

std::vector<Kind> everyKind() {
    using C = MusicSequenceCall;
    const auto channel = C::MusicTrackNewMIDIChannelEvent;
    // Builds a system message kind: written through the channel-message call to platform and tree
    // track 0, with the given status and data bytes and the standard failure line naming the kind.
    const auto system = [&](std::string name, std::function<void(MIDISequence&)> write, uint8_t status,
                            uint8_t data1, uint8_t data2, std::string requirement, std::string text) {
        return Kind{name, write, channel, 0, 0, kMusicEventType_MIDIChannelMessage,
                    channelBytes(status, data1, data2), requirement,
                    kFail + "Es konnte kein " + text + " Event erzeugt werden.", kNoTrackLine};
    };
    // Each kind writes at beat 3, on channel 2 where it takes a channel. The velocity and
    // controller value of 200 appear unchanged in the expected bytes.
    return {
        {"note", [](MIDISequence& s) { s.createNoteEvent(3.0, 2, 60, 200, 64, 2.5f); }, C::MusicTrackNewMIDINoteEvent,
         2, 2, kMusicEventType_MIDINoteMessage, noteBytes(2, 60, 200, 64, 2.5f), "foundNoteEvent",
         kFail + "Es konnte keine neue Note für Kanal 2 erzeugt werden.", kNoTrackLine},
        {"poly pressure", [](MIDISequence& s) { s.createPolyphonicPressureEvent(3.0, 2, 61, 20); }, channel, 2, 2,
         kMusicEventType_MIDIChannelMessage, channelBytes(0xA2, 61, 20), "foundPolyPressureEvent",
         kFail + "Es konnte kein POLY PRESSURE Event für Kanal 2 erzeugt werden.", kNoTrackLine},
        {"controller", [](MIDISequence& s) { s.createControllerEvent(3.0, 2, 7, 200); }, channel, 2, 2,
         kMusicEventType_MIDIChannelMessage, channelBytes(0xB2, 7, 200), "foundControllerEvent",
         kFail + "Es konnte kein CONTROLLER Eventfür Kanal 2 erzeugt werden.",
         "MIDISequence::Die Spur ist undefiniert."},
        {"program change", [](MIDISequence& s) { s.createProgramChangeEvent(3.0, 2, 5); }, channel, 2, 2,
         kMusicEventType_MIDIChannelMessage, channelBytes(0xC2, 5, 0), "foundProgramChangeEvent",
         kFail + "Es konnte kein PROGRAM CHANGE Event für Kanal 2 erzeugt werden.", kNoTrackLine},
        {"after touch", [](MIDISequence& s) { s.createAfterTouchEvent(3.0, 2, 33); }, channel, 2, 2,
         kMusicEventType_MIDIChannelMessage, channelBytes(0xD2, 33, 0), "foundChannelPressureEvent",
         kFail + "Es konnte kein CHANNEL PRESSURE Event für Kanal 2 erzeugt werden.", kNoTrackLine},
        {"pitch wheel", [](MIDISequence& s) { s.createPitchWheelEvent(3.0, 2, 0x40, 0x00); }, channel, 2, 2,
         kMusicEventType_MIDIChannelMessage, channelBytes(0xE2, 0x40, 0x00), "foundPitchBendEvent",
         kFail + "Es konnte kein PITCHBEND Event für Kanal 2 erzeugt werden.", kNoTrackLine},
        {"sysex", [](MIDISequence& s) { s.createSysExEvent(3.0, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}); },
         C::MusicTrackNewMIDIRawDataEvent, 0, 0, kMusicEventType_MIDIRawData,
         kivo::test::rawBytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), "foundSysExEvent",
         kFail + "Es konnte kein SYSEX Event erzeugt werden.", kNoTrackLine},
        system("time code", [](MIDISequence& s) { s.createSystemTimeCodeEvent(3.0, 0x35); }, 0xF1, 0x35, 0,
               "foundSystemTimeCodeEvent", "TIME CODE"),
        system("song position", [](MIDISequence& s) { s.createSystemSongPositionPointerEvent(3.0, 0x12, 0x34); },
               0xF2, 0x12, 0x34, "foundSystemSongPositionPointerEvent", "SONG POSITION POINTER"),
        system("song select", [](MIDISequence& s) { s.createSystemSongSelectEvent(3.0, 9); }, 0xF3, 9, 0,
               "foundSystemSongSelectEvent", "SONG SELECT"),
        system("tune request", [](MIDISequence& s) { s.createSystemTuneRequestEvent(3.0); }, 0xF6, 0, 0,
               "foundSystemTuneRequestEvent", "TUNE REQUEST"),
        system("timing clock", [](MIDISequence& s) { s.createSystemTimingClockEvent(3.0); }, 0xF8, 0, 0,
               "foundSystemClockEvent", "CLOCK"),
        [&] {
            // The start kind differs from the helper's only in its failure line, so it is built by
            // the helper and that line is replaced.
            Kind start = system("start", [](MIDISequence& s) { s.createSystemStartEvent(3.0); }, 0xFA, 0, 0,
                                "foundSystemStartEvent", "START");
            start.failure = "1662 Fehler: -10853. \nEs konnte kein START Event erzeugt werden.";
            return start;
        }(),
        system("continue", [](MIDISequence& s) { s.createSystemContinueEvent(3.0); }, 0xFB, 0, 0,
               "foundSystemContinueEvent", "CONTINUE"),
        system("stop", [](MIDISequence& s) { s.createSystemStopEvent(3.0); }, 0xFC, 0, 0, "foundSystemStopEvent",
               "STOP"),
        system("active sensing", [](MIDISequence& s) { s.createSystemActiveSensingEvent(3.0); }, 0xFE, 0, 0,
               "foundSystemActiveSensingEvent", "ACTIVE SENSING"),
        system("reset", [](MIDISequence& s) { s.createSystemResetEvent(3.0); }, 0xFF, 0, 0,
               "foundSystemResetEvent", "SYSTEM RESET"),
    };
}

// A four-track sequence with a listener and a song length of 1.0.
std::pair<std::shared_ptr<MIDISequence>, std::shared_ptr<Listener>> listenedSequence() {
    auto seq = MIDISequence::make();
    seq->create(4);
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    // The length of 1.0 lies below the beat 3 of each write, so success shows as 3.0 and a refusal
    // as an unchanged 1.0.
    seq->ensureSongLength(1.0);
    return {seq, listener};
}

}  // namespace

TEST_F(MIDISequenceTest, EveryKindIsWrittenToTreeAndTrackAndTold) {
    for (const Kind& kind : everyKind()) {
        SCOPED_TRACE(kind.name);
        auto [seq, listener] = listenedSequence();

        kind.write(*seq);
        // The notification is posted, not called, so nothing arrives until the queue runs.
        EXPECT_TRUE(listener->calls.empty());  // never inside the write
        EXPECT_EQ(drainMainQueue(), "");
        EXPECT_EQ(trackEvents(seq->getTrack(kind.platformTrack)),
                  (std::vector<SeqEvent>{{3.0, kind.type, kind.data}}));
        const auto& filed = seq->getSequenceNode()->getTrack(kind.treeTrack)->events();
        ASSERT_EQ(filed.size(), 1u);
        // Uids start at 1 in a fresh sequence, and the node links back to the tree track that
        // holds it.
        EXPECT_EQ(filed[0]->uid(), 1);
        EXPECT_EQ(filed[0]->track(), seq->getSequenceNode()->getTrack(kind.treeTrack));
        EXPECT_EQ(seq->getLength(), 3.0);  // the position, never the end of a note
        ASSERT_EQ(listener->calls.size(), 1u);
        EXPECT_EQ(listener->calls[0].requirement, kind.requirement);
        // The listener receives the very node filed in the tree.
        EXPECT_EQ(listener->calls[0].event, filed[0]);
        EXPECT_TRUE(listener->calls[0].onMain);
    }
}

TEST_F(MIDISequenceTest, EveryKindRefusedOrWithoutTrackKeepsTheNodeAndTellsNoOne) {
    for (const Kind& kind : everyKind()) {
        SCOPED_TRACE(kind.name);
        auto [seq, listener] = listenedSequence();

        // A refused platform write still leaves its node in the tree, since filing comes first,
        // but the length and the listener are untouched.
        MusicSequenceTestHooks::failNext(kind.call, -10853);
        EXPECT_EQ(printed([&] { kind.write(*seq); }), lines({kind.failure}) + statusLines(-10853, "Ungültiger Event Typ."));
        EXPECT_TRUE(trackEvents(seq->getTrack(kind.platformTrack)).empty());
        EXPECT_EQ(seq->getSequenceNode()->getTrack(kind.treeTrack)->events().size(), 1u);
        EXPECT_EQ(seq->getLength(), 1.0);
        EXPECT_TRUE(listener->calls.empty());

        // A missing platform track gives the index error and status, then the kind's own line,
        // while the tree gains a second node.
        MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetIndTrack, -10859);
        EXPECT_EQ(printed([&] { kind.write(*seq); }),
                  lines({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}) +
                      statusLines(-10859, "Falscher Spur Index.") + lines({kind.noTrack}));
        EXPECT_EQ(seq->getSequenceNode()->getTrack(kind.treeTrack)->events().size(), 2u);
        EXPECT_EQ(seq->getLength(), 1.0);
        EXPECT_TRUE(listener->calls.empty());
    }
}

TEST_F(MIDISequenceTest, ListenerHearsEachWriteInOrderAndOnlyWhileItIsThere) {
    auto seq = MIDISequence::make();
    seq->createControllerEvent(0.5, 0, 1, 1);  // no listener: nothing posted
    auto first = std::make_shared<Listener>();
    seq->setDelegate(first);
    seq->createNoteEvent(1.0, 0, 60, 100, 0, 1.0f);
    seq->createControllerEvent(2.0, 0, 7, 100);
    seq->createSystemStopEvent(3.0);
    drainMainQueue();
    ASSERT_EQ(first->calls.size(), 3u);
    const auto& events = seq->getSequenceNode()->getTrack(0)->events();
    // Index 0 holds the controller written before any listener was set, so the heard events are at
    // indexes 1 and 2.
    EXPECT_EQ(first->calls[0].event, events[1]);
    EXPECT_EQ(first->calls[1].event, events[2]);
    EXPECT_EQ(first->calls[2].requirement, "foundSystemStopEvent");

    // A replacement set before the queue runs receives the event.
    auto second = std::make_shared<Listener>();
    // The delegate is read when the posted work runs, not when it is posted, so the replacement
    // set after the write is told.
    seq->createProgramChangeEvent(4.0, 0, 1);
    seq->setDelegate(second);
    drainMainQueue();
    EXPECT_EQ(first->calls.size(), 3u);
    ASSERT_EQ(second->calls.size(), 1u);
    EXPECT_EQ(second->calls[0].requirement, "foundProgramChangeEvent");

    // Cleared, or released by its owner, before the queue runs: nobody is told.
    seq->createProgramChangeEvent(5.0, 0, 2);
    // An empty weak pointer clears the delegate.
    seq->setDelegate({});
    drainMainQueue();
    EXPECT_EQ(second->calls.size(), 1u);
    seq->setDelegate(second);
    seq->createProgramChangeEvent(6.0, 0, 3);
    // The listener is held weakly, so dropping its last strong reference before the queue runs
    // leaves no one to tell and nothing to print.
    std::weak_ptr<Listener> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(drainMainQueue(), "");
}

// A posted notification keeps the sequence and the node alive until it has run.
TEST_F(MIDISequenceTest, PostedNotificationHoldsSequenceAndNode) {
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<MIDISequence> weak;
    {
        auto seq = MIDISequence::make();
        weak = seq;
        seq->setDelegate(listener);
        // Clearing the tree track drops the tree's hold on the node, leaving only the posted work
        // to hold it.
        seq->createControllerEvent(1.0, 0, 7, 100);
        seq->getSequenceNode()->getTrack(0)->clearEvents();
    }
    // The scope has ended, yet the posted work keeps the sequence alive until the queue runs it.
    EXPECT_FALSE(weak.expired());
    drainMainQueue();
    EXPECT_TRUE(weak.expired());
    ASSERT_EQ(listener->calls.size(), 1u);
    // The node delivered is the one written at beat 1.
    EXPECT_EQ(listener->calls[0].event->position(), 1.0);
}

TEST_F(MIDISequenceTest, SysExWritesWhatTheNodeHolds) {
    auto seq = MIDISequence::make();
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    MusicTrack track = seq->getTrack(0);

    // Empty data: the warning only.
    EXPECT_EQ(printed([&] { seq->createSysExEvent(2.0, 4, {}); }),
              lines({"MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."}));
    EXPECT_TRUE(trackEvents(track).empty());
    // Empty data still files a node in the tree track, but the song length stays at 0 and nothing
    // reaches the platform.
    EXPECT_EQ(seq->getSequenceNode()->getTrack(0)->events().size(), 1u);
    EXPECT_EQ(seq->getLength(), 0.0);

    // Length 0 with data: the platform refuses an empty record.
    const std::string zero = printed([&] { seq->createSysExEvent(2.0, 0, {0x43, 0x12}); });
    // Only the opening and the middle of the output are checked; the status text after "Fehler: "
    // is left open.
    EXPECT_EQ(zero.rfind("MIDISequence::Fehler: ", 0), 0u) << zero;
    EXPECT_NE(zero.find(". \nEs konnte kein SYSEX Event erzeugt werden.\nFehler: "), std::string::npos) << zero;
    EXPECT_TRUE(trackEvents(track).empty());

    // A length above the data writes the bytes there are.
    EXPECT_EQ(printed([&] { seq->createSysExEvent(2.0, 300, {0xF0, 0x43, 0xF7}); }), "");
    // The platform record is a 4-byte length, here 3, followed by the bytes, and the listener is
    // told once.
    EXPECT_EQ(trackEvents(track), (std::vector<SeqEvent>{{2.0, kMusicEventType_MIDIRawData,
                                                          {3, 0, 0, 0, 0xF0, 0x43, 0xF7}}}));
    EXPECT_EQ(listener->calls.size(), 1u);

    // A node on channel 3 still goes to track 0; the whole 16-bit range fits.
    seq->create(4);
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->setChannel(3);
    std::vector<uint8_t> big(65535, 0x11);
    node->setData(big);
    // 65535 bytes with a length of 65535, the top of a 16-bit length, are written in full.
    node->setLength(65535);
    seq->createSysExMessage(node);
    const auto written = trackEvents(seq->getTrack(0));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].data, kivo::test::rawBytes(big));
    EXPECT_TRUE(trackEvents(seq->getTrack(3)).empty());
}

TEST_F(MIDISequenceTest, ChannelChoosesThePlatformTrackButNeverTheKind) {
    auto seq = MIDISequence::make();
    seq->create(21);
    // A system node on channel 3 keeps its status byte.
    auto clock = std::make_shared<SystemClockEvent>();
    clock->setChannel(3);
    clock->setPosition(1.0);
    // The node's channel 3 picks platform track 3, while the status byte stays 0xF8 with no
    // channel mixed in.
    seq->createSystemTimingClockMessage(clock);
    EXPECT_EQ(trackEvents(seq->getTrack(3)),
              (std::vector<SeqEvent>{{1.0, kMusicEventType_MIDIChannelMessage, channelBytes(0xF8, 0, 0)}}));
    EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());
    EXPECT_TRUE(seq->getSequenceNode()->getTrack(3)->events().empty());  // a Message half files nothing

    // Channel 20: still a controller, the channel's low nibble in the status; a note keeps the
    // bare channel.
    seq->createControllerEvent(2.0, 20, 7, 100);
    seq->createNoteEvent(3.0, 20, 60, 100, 0, 1.0f);
    EXPECT_EQ(trackEvents(seq->getTrack(20)),
              (std::vector<SeqEvent>{{2.0, kMusicEventType_MIDIChannelMessage, channelBytes(0xB4, 7, 100)},
                                     {3.0, kMusicEventType_MIDINoteMessage, noteBytes(20, 60, 100, 0, 1.0f)}}));
    EXPECT_EQ(seq->getSequenceNode()->getTrack(20)->events().size(), 2u);

    // On a 20-track sequence channel 20 has no platform track; the tree files it in its last.
    seq->create(20);
    // The tree clamps channel 20 to its last index and files the node in track 19. The platform
    // lookup for index 20 fails and prints the index error, then the controller's missing-track
    // line.
    EXPECT_EQ(printed([&] { seq->createControllerEvent(2.0, 20, 7, 100); }),
              lines({"Warnung: Der Spur Index wurde auf das Maximum (20) gesetzt. ",
                     "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}) +
                  statusLines(-10859, "Falscher Spur Index.") + lines({"MIDISequence::Die Spur ist undefiniert."}));
    EXPECT_EQ(seq->getSequenceNode()->getTrack(19)->events().size(), 1u);
}

TEST_F(MIDISequenceTest, EventHalfWithoutSongTreeStillWrites) {
    auto seq = MIDISequence::make();
    seq->setSequenceNode(nullptr);
    // With no tree, the event half logs the missing source sequence, but the platform half still
    // writes.
    EXPECT_EQ(printed([&] { seq->createControllerEvent(1.0, 0, 7, 100); }),
              lines({"MIDISequence::Fehler: Die Quell Sequenz ist undefiniert."}));
    EXPECT_EQ(trackEvents(seq->getTrack(0)).size(), 1u);
    // A null node is ignored without a line.
    EXPECT_EQ(printed([&] { seq->createControllerMessage(nullptr); }), "");
}

TEST_F(MIDISequenceTest, SavedSequenceIsReadByMidicsv) {
    auto seq = MIDISequence::make();
    seq->create(4);
    seq->createNoteEvent(0.0, 0, 60, 100, 64, 1.0f);
    seq->createPitchWheelEvent(0.5, 0, 0x40, 0x00);
    seq->createControllerEvent(1.0, 3, 7, 100);
    seq->createProgramChangeEvent(1.0, 1, 5);
    seq->createAfterTouchEvent(1.5, 1, 33);
    seq->createPolyphonicPressureEvent(1.5, 2, 60, 20);
    seq->createSysExEvent(2.0, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    seq->createSystemTimeCodeEvent(2.5, 0x35);
    seq->createSystemSongPositionPointerEvent(2.5, 0x12, 0x34);
    seq->createSystemSongSelectEvent(2.5, 9);
    seq->createSystemTuneRequestEvent(3.0);
    seq->createSystemTimingClockEvent(3.0);
    seq->createSystemStartEvent(3.0);
    seq->createSystemContinueEvent(3.0);
    seq->createSystemStopEvent(3.0);
    seq->createSystemActiveSensingEvent(3.0);
    seq->createSystemResetEvent(3.0);
    // No delegate is set, so draining prints nothing.
    EXPECT_EQ(drainMainQueue(), "");

    kivo::test::TempDir dir;
    const auto path = dir.path() / "every.mid";
    // Written as a standard MIDI file, erasing any file already at the path.
    ASSERT_EQ(MusicSequenceFileCreate(seq->getMusicSequence(), URL::fileURLWithPath(path.string()),
                                      kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0),
              noErr);
    // runProgram gives no value when midicsv cannot be run, and the ASSERT then ends the test.
    const auto csv = kivo::test::runProgram({"midicsv", path.string()});
    ASSERT_TRUE(csv.has_value());
    // The header gives format 1, five tracks (tempo first, then the four from create) and 480
    // ticks per beat. So 0.5 beats is 240 ticks, 1.5 is 720, 2.5 is 1200 and 3.0 is 1440. Platform
    // track n is file track n + 2. The note becomes a note on and, one beat later, a note off with
    // release velocity 64. The system messages, all on platform track 0, come out as sysex
    // packets.
    EXPECT_EQ(*csv,
              "0, 0, Header, 1, 5, 480\n"
              "1, 0, Start_track\n"
              "1, 0, End_track\n"
              "2, 0, Start_track\n"
              "2, 0, Note_on_c, 0, 60, 100\n"
              "2, 240, Pitch_bend_c, 0, 64\n"
              "2, 480, Note_off_c, 0, 60, 64\n"
              "2, 960, System_exclusive, 5, 126, 127, 9, 1, 247\n"
              "2, 1200, System_exclusive_packet, 2, 241, 53\n"
              "2, 1200, System_exclusive_packet, 3, 242, 18, 52\n"
              "2, 1200, System_exclusive_packet, 2, 243, 9\n"
              "2, 1440, System_exclusive_packet, 1, 246\n"
              "2, 1440, System_exclusive_packet, 1, 248\n"
              "2, 1440, System_exclusive_packet, 1, 250\n"
              "2, 1440, System_exclusive_packet, 1, 251\n"
              "2, 1440, System_exclusive_packet, 1, 252\n"
              "2, 1440, System_exclusive_packet, 1, 254\n"
              "2, 1440, System_exclusive_packet, 1, 255\n"
              "2, 1440, End_track\n"
              "3, 0, Start_track\n"
              "3, 480, Program_c, 1, 5\n"
              "3, 720, Channel_aftertouch_c, 1, 33\n"
              "3, 720, End_track\n"
              "4, 0, Start_track\n"
              "4, 720, Poly_aftertouch_c, 2, 60, 20\n"
              "4, 720, End_track\n"
              "5, 0, Start_track\n"
              "5, 480, Control_c, 3, 7, 100\n"
              "5, 480, End_track\n"
              "0, 0, End_of_file\n");
}

TEST(MIDISequenceConcurrency, WorkerWritesWhileTheMainRunLoopTellsTheListener) {
    drainMainQueue();
    constexpr int kEvents = 10000;
    // last, ordered and onMain are plain fields, written only by the callback on the main loop and
    // read after it stops. count is atomic because the pumping loop polls it.
    struct Counter : Listener {
        std::atomic<int> count{0};
        double last = -1.0;
        bool ordered = true;
        bool onMain = true;
        void foundControllerEvent(std::shared_ptr<MidiControllerEvent> event) override {
            // Positions rise by 0.01 per write, so strictly rising positions show delivery in
            // write order.
            ordered = ordered && event->position() > last;
            last = event->position();
            onMain = onMain && kivo::isMainThread();
            count.fetch_add(1, std::memory_order_relaxed);
        }
    };
    auto listener = std::make_shared<Counter>();
    auto seq = MIDISequence::make();
    seq->create(16);
    seq->setDelegate(listener);
    std::atomic<bool> done{false};
    // Writes 10000 controller events, spread over channels 0 to 15, at rising positions and with
    // values cycling below 128.
    std::thread worker([&] {
        for (int i = 0; i < kEvents; ++i)
            seq->createControllerEvent(i * 0.01, static_cast<uint8_t>(i % 16), 7, static_cast<uint8_t>(i % 128));
        done.store(true);
    });
    // Pumps the main run loop until the worker is done and every notification has arrived. Both
    // conditions are needed, since deliveries can lag behind the worker's last write.
    while (!done.load() || listener->count.load(std::memory_order_relaxed) < kEvents) {
        kivo::RunLoop::main().runUntilIdle();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(listener->count.load(), kEvents);
    EXPECT_TRUE(listener->ordered);
    EXPECT_TRUE(listener->onMain);
    // The latest position written is 9999 × 0.01, about 99.99, computed with the same expression
    // so the doubles match exactly.
    EXPECT_EQ(seq->getLength(), (kEvents - 1) * 0.01);
    std::size_t filed = 0;
    // Channels 0 to 15 cover the 16 tree tracks, so their node counts add up to every write.
    for (const auto& track : seq->getSequenceNode()->tracks()) filed += track->events().size();
    EXPECT_EQ(filed, static_cast<std::size_t>(kEvents));
    // Released before the final drain so any work still holding the sequence runs out here.
    seq.reset();
    drainMainQueue();
}
