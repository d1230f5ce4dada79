/*
 * Tests how MIDISequence sets, removes and reads tempo events on the platform's tempo track. Each
 * test checks the printed German log lines, the track contents and the stored tempo together.
 * Tempo events are seeded straight through the platform call, so each test starts from a known
 * track. Failures are injected with MusicSequenceTestHooks::failNext, which makes a named platform
 * call return the given status. The fixture compares the live iterator count at teardown with the
 * count taken at setup, so each walk of the tempo track must close its iterator, early exits
 * included.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDISequence.h"
#include "support/MusicSequenceHelpers.h"
#include "support/SequenceListener.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::lines;
using kivo::test::metaBytes;
using kivo::test::storedMeta;
using kivo::test::printed;
using kivo::test::SeqEvent;
using kivo::test::statusLines;
using kivo::test::trackEvents;

namespace {

// Every walk disposes of its iterator.
class MIDISequenceTempoTest : public kivo::test::SequenceFixture {
protected:
    void SetUp() override {
        SequenceFixture::SetUp();
        // Taken after the base fixture's setup, so only iterators opened by the test body move the
        // count.
        iteratorsBefore = MusicSequenceTestHooks::liveIterators();
    }
    void TearDown() override {
        SequenceFixture::TearDown();
        // Checked after the base teardown, so a walk that returns early without disposing of its
        // iterator fails the test that triggered it.
        EXPECT_EQ(MusicSequenceTestHooks::liveIterators(), iteratorsBefore);
    }
    std::size_t iteratorsBefore = 0;
};

SeqEvent tempoAt(double time, double bpm) {
    // The expected data is the bpm's own eight bytes in host order, which is the form trackEvents
    // reports for an extended tempo event.
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), &bpm, 8);
    return {time, kMusicEventType_ExtendedTempo, data};
}

// A sequence whose tempo track holds the given tempo events, added straight to the platform.
std::shared_ptr<MIDISequence> withTempos(std::initializer_list<std::pair<double, double>> tempos) {
    auto seq = MIDISequence::make();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only compile in functions that return
    // void.
    for (const auto& [time, bpm] : tempos)
        EXPECT_EQ(MusicTrackNewExtendedTempoEvent(seq->getTempoTrack(), time, bpm), noErr);
    return seq;
}

// The bpm comes first and the beat second, matching the order of the values in the deletion line.
std::string deleted(double bpm, double time) {
    return "MIDISequence::Info: Lösche Extended Tempo Message: " + kivo::describe(bpm) + ", Position = " +
           kivo::describe(time);
}

const std::string kRemoving = "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.";

}  // namespace

TEST_F(MIDISequenceTempoTest, SetTempoLeavesOneEventAtBeatZero) {
    auto seq = withTempos({{0.0, 100.0}, {8.0, 110.0}, {16.0, 130.0}});
    // Replacing the tempo logs the removal warning first, then one deletion per existing event in
    // track order, then the confirmation; describe formats 90 as "90.0".
    EXPECT_EQ(printed([&] { seq->setTempo(90.0); }),
              lines({kRemoving, deleted(100.0, 0.0), deleted(110.0, 8.0), deleted(130.0, 16.0),
                     "Das Tempo der Sequenz wurde auf 90.0 gesetzt."}));
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), (std::vector<SeqEvent>{tempoAt(0.0, 90.0)}));
    EXPECT_EQ(seq->getTempo(), 90.0);

    // With a position, setTempo only inserts. The event at beat 0 stays and the stored tempo keeps
    // 90, so getTempo reflects only the tempo set without a position.
    EXPECT_EQ(printed([&] { seq->setTempo(140.0, 32.0); }),
              lines({"MIDISequence::Info: Ein neues Tempo '140.0' wurde in die Tempo Spur eingefügt."}));
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), (std::vector<SeqEvent>{tempoAt(0.0, 90.0), tempoAt(32.0, 140.0)}));
    EXPECT_EQ(seq->getTempo(), 90.0);
}

TEST_F(MIDISequenceTempoTest, RemoveTakesAdjacentTempoEventsAndKeepsOthers) {
    // Two events share beat 0, so the walk must delete both without skipping the second once the
    // first is gone.
    auto seq = withTempos({{0.0, 100.0}, {0.0, 101.0}, {4.0, 102.0}});
    const MusicTrack tempo = seq->getTempoTrack();
    const auto signature = metaBytes(0x58, std::string("\x04\x02\x18\x08", 4));
    // A non-tempo meta event at beat 2 sits between the tempo events. The walk reports it by its
    // type number and steps past it, so it is the only event left.
    ASSERT_EQ(MusicTrackNewMetaEvent(tempo, 2.0, reinterpret_cast<const MIDIMetaEvent*>(signature.data())), noErr);
    // A stored tempo of 77 is set so the check below shows that removal resets it to 120.
    seq->setCurrentTempo(77.0);
    EXPECT_EQ(printed([&] { seq->removeTempoEvents(tempo); }),
              lines({kRemoving, deleted(100.0, 0.0), deleted(101.0, 0.0),
                     "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.",
                     deleted(102.0, 4.0)}));
    EXPECT_EQ(trackEvents(tempo), (std::vector<SeqEvent>{{2.0, kMusicEventType_Meta, signature}}));
    EXPECT_EQ(seq->getTempo(), 120.0);

    // An empty track.
    auto empty = MIDISequence::make();
    // On an empty track the stored 60 is still reset to 120, after the warning that the track
    // holds no data.
    empty->setCurrentTempo(60.0);
    EXPECT_EQ(printed([&] { empty->removeTempoEvents(empty->getTempoTrack()); }),
              lines({kRemoving, "MIDISequence::Warnung: Die Spur enthält keine Daten."}));
    EXPECT_EQ(empty->getTempo(), 120.0);
}

TEST_F(MIDISequenceTempoTest, CarriersHoldTheTempoAsBytesTimeAndDuration) {
    auto seq = withTempos({{0.0, 120.0}, {2.0, 60.0}});
    const auto signature = metaBytes(0x58, std::string("\x04\x02\x18\x08", 4));
    ASSERT_EQ(MusicTrackNewMetaEvent(seq->getTempoTrack(), 1.0, reinterpret_cast<const MIDIMetaEvent*>(signature.data())),
              noErr);
    // The 90 stored here is overwritten by the walk, as getTempo reads 120 afterwards.
    seq->setCurrentTempo(90.0);
    std::vector<std::shared_ptr<AUMIDIEventEx>> carriers;
    // Carriers are built only for the two extended tempo events; the meta event at beat 1 gives a
    // warning and no carrier.
    EXPECT_EQ(printed([&] { carriers = seq->getTempoEvents(seq->getTempoTrack(), 48000.0); }),
              lines({"MIDISequence::Info: Extended Tempo Event: 120.0, Position = 0.0",
                     "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.",
                     "MIDISequence::Info: Extended Tempo Event: 60.0, Position = 2.0"}));
    EXPECT_EQ(seq->getTempo(), 120.0);
    ASSERT_EQ(carriers.size(), 2u);
    EXPECT_EQ(carriers[0]->array(), (std::vector<uint8_t>{0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    // Beat positions become sample times. Beat 2 lands at 48000 samples at 48000 Hz, which is one
    // second, the time two beats take at the 120 bpm in force from beat 0.
    EXPECT_EQ(carriers[0]->event().eventSampleTime, 0);
    // Ids start at 1000000 and rise by one per carrier, while duration holds the raw bpm.
    EXPECT_EQ(carriers[0]->id, 1000000);
    EXPECT_EQ(carriers[0]->duration, 120.0);
    EXPECT_EQ(carriers[1]->array(), (std::vector<uint8_t>{0xFD, 0x51, 0x3C, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
    EXPECT_EQ(carriers[1]->event().eventSampleTime, 48000);
    EXPECT_EQ(carriers[1]->id, 1000001);
    EXPECT_EQ(carriers[1]->duration, 60.0);
    for (const auto& carrier : carriers) {
        const AUMIDIEvent header = carrier->event();
        EXPECT_EQ(header.eventType, AURenderEventMIDISysEx);
        EXPECT_EQ(header.length, 9);
        EXPECT_EQ(header.next, nullptr);
        EXPECT_EQ(header.cable, 0);
        EXPECT_EQ(header.reserved, 0);
        EXPECT_EQ(carrier->beats, 0.0);
        EXPECT_EQ(carrier->meta, 127);
    }
    // Numbered anew in every call; unchanged track.
    drainMainQueue();
    EXPECT_EQ(seq->getTempoEvents(seq->getTempoTrack(), 44100.0).at(1)->id, 1000001);
    // Reading does not consume the track: all three events, the meta one included, remain after
    // both walks.
    EXPECT_EQ(trackEvents(seq->getTempoTrack()).size(), 3u);
}

TEST_F(MIDISequenceTempoTest, CarrierBytesForTempiOutsideTheUsualRange) {
    struct Case {
        double bpm;
        uint8_t whole;
        uint32_t quarter;
    };
    // Each case gives the byte at index 2 (whole) and the 24-bit value in bytes 6 to 8 (quarter).
    // 99.9 gives 99 and 60,000,000 / 99.9 = 600600, truncated. 255 and 300 keep their quotients
    // but take 0x78 as whole. 0 and negative tempi take 0x78 and 500000. 3 bpm gives 20,000,000,
    // capped at 0xFFFFFF, and 1e12 gives 0.
    const std::vector<Case> cases{
        {99.9, 0x63, 600600},   {255.0, 0x78, 235294},   {300.0, 0x78, 200000},
        {0.0, 0x78, 500000},    {-10.0, 0x78, 500000},
        {3.0, 3, 0xFFFFFF},     {1e12, 0x78, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        auto seq = MIDISequence::make();
        // A lone event at beat 4 puts its carrier at 88200 samples, two seconds at 44100 Hz, for
        // every bpm in the table, so the event's own tempo never shifts its position.
        ASSERT_EQ(MusicTrackNewExtendedTempoEvent(seq->getTempoTrack(), 4.0, c.bpm), noErr);
        const auto carriers = seq->getTempoEvents(seq->getTempoTrack(), 44100.0);
        ASSERT_EQ(carriers.size(), 1u);
        const auto data = carriers[0]->array();
        EXPECT_EQ(data[2], c.whole);
        EXPECT_EQ((uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 8) | data[8], c.quarter);
        EXPECT_EQ(carriers[0]->event().eventSampleTime, 88200);
        EXPECT_EQ(carriers[0]->duration, c.bpm);
        // Drained each round so work posted by one case has run before the next sequence is made.
        drainMainQueue();
    }
}

TEST_F(MIDISequenceTempoTest, EveryWalkStepFailureIsReportedAndTheIteratorDisposed) {
    using C = MusicSequenceCall;
    struct Case {
        std::string name;
        C call;
        unsigned after;
        std::string lines;
        std::size_t carriers;
    };
    const std::string first = "MIDISequence::Info: Extended Tempo Event: 100.0, Position = 0.0";
    const std::string second = "MIDISequence::Info: Extended Tempo Event: 110.0, Position = 8.0";
    // Each case fails one walk step with -10858. Failing to make the iterator or to ask for a
    // current event yields no carriers. A failed event info skips only that event, so the second
    // is still reported. A failed has-next or next step stops after the first event and adds the
    // checkStatus lines.
    const std::vector<Case> cases{
        {"iterator", C::NewMusicEventIterator, 0,
         lines({"MIDISequence::Fehler: -10858. \nEs konnte kein Iterator erzeugt werden."}), 0},
        {"current", C::MusicEventIteratorHasCurrentEvent, 0,
         lines({"MIDISequence::Fehler: -10858. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur "
                "befinden."}),
         0},
        {"info", C::MusicEventIteratorGetEventInfo, 0,
         lines({"MIDISequence::Warnung: -10858. \nZum Event konnten keine Timestamp Informationen abgerufen werden.",
                second}),
         1},
        {"has next", C::MusicEventIteratorHasNextEvent, 0,
         lines({first, "MIDISequence::Warnung: -10858. \nDas Folge Event konnte nicht ermittelt werden."}) +
             statusLines(-10858, "Spur wurde nicht gefunden."),
         1},
        {"next", C::MusicEventIteratorNextEvent, 0,
         lines({first, "MIDISequence::Warnung: -10858. \nDas Folge Event konnte nicht abgerufen werden (Ende der "
                       "Spur?)."}) +
             statusLines(-10858, "Spur wurde nicht gefunden."),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto seq = withTempos({{0.0, 100.0}, {8.0, 110.0}});
        MusicSequenceTestHooks::failNext(c.call, -10858, c.after);
        std::vector<std::shared_ptr<AUMIDIEventEx>> carriers;
        EXPECT_EQ(printed([&] { carriers = seq->getTempoEvents(seq->getTempoTrack(), 48000.0); }), c.lines);
        EXPECT_EQ(carriers.size(), c.carriers);
        // Checked per case as well as at teardown, so the trace names the case that leaks.
        EXPECT_EQ(MusicSequenceTestHooks::liveIterators(), iteratorsBefore);
    }

    // A refused deletion: the walk steps on and the event stays.
    auto seq = withTempos({{0.0, 100.0}, {8.0, 110.0}});
    // The first deletion is refused with -10857, yet the walk steps on and deletes the next event,
    // so only the first survives.
    MusicSequenceTestHooks::failNext(C::MusicEventIteratorDeleteEvent, -10857);
    EXPECT_EQ(printed([&] { seq->removeTempoEvents(seq->getTempoTrack()); }),
              lines({kRemoving, deleted(100.0, 0.0),
                     "MIDISequence::Warnung: -10857. \nEin Tempo Event konnte nicht gelöscht werden."}) +
                  statusLines(-10857, "Ende der Spur.") + lines({deleted(110.0, 8.0)}));
    EXPECT_EQ(trackEvents(seq->getTempoTrack()), (std::vector<SeqEvent>{tempoAt(0.0, 100.0)}));
}

TEST_F(MIDISequenceTempoTest, TempoFailuresAndAMissingSequence) {
    auto seq = withTempos({{0.0, 100.0}});
    // Failing GetTempoTrack stops setTempo before any removal, yet getTempo already reads 95, so
    // the stored tempo is set before the platform is reached.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetTempoTrack, -10854);
    EXPECT_EQ(printed([&] { seq->setTempo(95.0); }),
              lines({"MIDISequence::Fehler: -10854. \nDie Tempo Spur konnte nicht ermittelt werden."}) +
                  statusLines(-10854, "Keine Sequenz."));
    EXPECT_EQ(seq->getTempo(), 95.0);
    EXPECT_EQ(trackEvents(seq->getTempoTrack()).size(), 1u);

    // Here removal succeeds and only the new event is refused, leaving the track empty with 96
    // stored.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewExtendedTempoEvent, -10853);
    EXPECT_EQ(printed([&] { seq->setTempo(96.0); }),
              lines({kRemoving, deleted(100.0, 0.0),
                     "MIDISequence::Fehler: -10853. \nDas Tempo für die Sequenz konnte nicht festgelegt weren."}) +
                  statusLines(-10853, "Ungültiger Event Typ."));
    EXPECT_EQ(seq->getTempo(), 96.0);
    EXPECT_TRUE(trackEvents(seq->getTempoTrack()).empty());

    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewExtendedTempoEvent, -10853);
    // The positional form has its own failure line and leaves the stored tempo at 96.
    EXPECT_EQ(printed([&] { seq->setTempo(97.0, 4.0); }),
              lines({"MIDISequence::Fehler: -10853. \nDas Tempo konnte nicht zur Tempo Spur hinzugefügt werden."}) +
                  statusLines(-10853, "Ungültiger Event Typ."));
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetTempoTrack, -10854);
    // Seeded with a non-null value so the check shows that the failed getTempoTrack itself returns
    // nullptr.
    MusicTrack track = reinterpret_cast<MusicTrack>(1);
    EXPECT_EQ(printed([&] { track = seq->getTempoTrack(); }),
              lines({"MIDISequence::Fehler: -10854. \nDie Tempo Spur konnte nicht ermittelt werden."}) +
                  statusLines(-10854, "Keine Sequenz."));
    EXPECT_EQ(track, nullptr);

    // Fetched while the sequence exists, so the calls below get a real track and must stop on the
    // missing sequence alone.
    const MusicTrack tempo = seq->getTempoTrack();
    seq->setMusicSequence(nullptr);
    drainMainQueue();
    const std::string none = "MIDISequence::Fehler: Die Sequenz ist undefiniert.";
    // Without a sequence, setTempo without a position logs a longer line of its own; each other
    // call logs the shorter line once and does nothing else.
    EXPECT_EQ(printed([&] { seq->setTempo(80.0); }),
              lines({"MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden."}));
    EXPECT_EQ(printed([&] { seq->setTempo(80.0, 1.0); }), lines({none}));
    EXPECT_EQ(printed([&] { seq->removeTempoEvents(tempo); }), lines({none}));
    EXPECT_EQ(printed([&] { EXPECT_TRUE(seq->getTempoEvents(tempo, 48000.0).empty()); }), lines({none}));
    EXPECT_EQ(printed([&] { EXPECT_EQ(seq->getTempoTrack(), nullptr); }), lines({none}));
    // Neither refused 80 reached the stored tempo, which still holds the 96 set earlier.
    EXPECT_EQ(seq->getTempo(), 96.0);
}
