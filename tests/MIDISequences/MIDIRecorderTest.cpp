// The MIDI recorder: its clocks, tempo, note pairing and the classifier of render events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Foundation/Date.h"
#include "Foundation/Describe.h"
#include "MIDISequences/MIDIRecorder.h"
#include "Foundation/URL.h"
#include "support/Python.h"
#include "support/SequenceListener.h"

using ::testing::EndsWith;
using kivo::test::lines;
using kivo::test::printed;

namespace {

// Logged when a stopped recorder is given an event to record.
const std::string kGate = "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.";
// Logged when a note ending at or before its start is dropped.
const std::string kZero = "Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.";

// One written record: sample time at 24000 samples a beat and its three bytes (the plain
// listing gives note-offs no release velocity; the file tests check it).
struct Written {
    std::int64_t time;
    int b0, b1, b2;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of records, and operator<<
    // below lets gtest print a mismatch.
    bool operator==(const Written&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Written& w) {
    return out << "{" << w.time << ", " << w.b0 << ", " << w.b1 << ", " << w.b2 << "}";
}

// Passes 48000.0 to the conversion and gets times back at 24000 samples a beat. The drain stops
// the conversion's log lines from leaking into the next printed() capture.
std::vector<Written> written(MIDIRecorder& recorder) {
    std::vector<Written> out;
    for (const auto& r : recorder.nodesToPlainAUMIDIEvent(48000.0))
        out.push_back({r.eventSampleTime, r.data[0], r.data[1], r.data[2]});
    kivo::test::drainMainQueue();
    return out;
}

class MIDIRecorderTest : public ::testing::Test {
protected:
    // The virtual clock is installed before the recorder is made, so the recorder's wall-clock
    // readings come from it. Tests that loop call SetUp again to replace the recorder with a fresh
    // one.
    void SetUp() override {
        Date::setClock(clock);
        recorder = MIDIRecorder::make();
        kivo::test::drainMainQueue();
    }
    // The recorder is released before the clock is removed.
    void TearDown() override {
        recorder.reset();
        Date::setClock(nullptr);
        kivo::test::drainMainQueue();
    }
    // Started at the clock's present moment, with the creation log drained.
    void started() {
        recorder->start();
        kivo::test::drainMainQueue();
    }
    // Starts at 1000.0, which is the startTime that start() records in the transport test.
    std::shared_ptr<kivo::VirtualClock> clock = std::make_shared<kivo::VirtualClock>(1000.0);
    std::shared_ptr<MIDIRecorder> recorder;
};

TEST_F(MIDIRecorderTest, NewRecorderIsStoppedWithSixteenTracks) {
    EXPECT_FALSE(recorder->isStarted());
    EXPECT_EQ(recorder->tempo(), 120.0);
    EXPECT_EQ(recorder->tempoFactor(), 1.0);
    // At tempo 120 the recorder counts two beats a second.
    EXPECT_EQ(recorder->beatsFactor(), 2.0);
    EXPECT_EQ(MIDIRecorder::samplesPerBeat, 24000.0);
    EXPECT_EQ(recorder->maxTracks(), 16);
    EXPECT_EQ(recorder->getNumberOfTracks(), 16);
    EXPECT_EQ(recorder->sequenceNode()->numberOfTracks(), 16);
    EXPECT_TRUE(recorder->notes().empty());
}

// With start 0 the tempo factor scales the sample time inversely: factor 2 turns 48000 into 24000,
// and factor 0.5 turns it into 96000. A start of 100.7 turns 600 into 500, and the negative start
// -0.5 leaves 600 as it is.
TEST_F(MIDIRecorderTest, SampleClockTable) {
    struct Case {
        double start, factor;
        std::int64_t sample, expected;  // expected in samples at factor 1 (24000 a beat)
    };
    for (const Case& c : std::vector<Case>{{0.0, 1.0, 48000, 48000},
                                           {0.0, 2.0, 48000, 24000},
                                           {0.0, 0.5, 48000, 96000},
                                           {100.7, 1.0, 600, 500},
                                           {-0.5, 1.0, 600, 600}}) {
        SCOPED_TRACE(c.start);
        // A fresh recorder for each case, so factors and starts do not carry over between cases.
        SetUp();
        started();
        recorder->setStartPosition(c.start);
        recorder->setTempofactor(c.factor);
        recorder->controllerAtSamplePosition(0, 7, 100, c.sample);
        EXPECT_EQ(written(*recorder), (std::vector<Written>{{c.expected, 0xB0, 7, 100}}));
    }
}

// The loop reuses one recorder and restarts it each time, so each run measures 1.5 s from its own
// start. 1.5 s at two beats a second is 3.0 beats. A start of 0.5 raises this to 4.0, one beat
// more.
TEST_F(MIDIRecorderTest, WallClockCountsTwoBeatsASecondFromTheStart) {
    for (const auto& [start, beats, text] : std::vector<std::tuple<double, double, std::string>>{
             {0.0, 3.0, "3.0"}, {0.5, 4.0, "4.0"}}) {
        recorder->setStartPosition(start);
        started();
        clock->advance(1.5);
        double got = 0;
        EXPECT_EQ(printed([&] { got = recorder->getCurrentPositionInBeats(); }),
                  lines({"Info: Momentane Position ist: " + text}));
        EXPECT_EQ(got, beats);
    }
}

TEST_F(MIDIRecorderTest, OutOfRangeStartsAndPositionsRecordNothing) {
    started();
    // A non-finite start changes nothing.
    recorder->setStartPosition(100.0);
    // The NaN start and the infinite beat position are both ignored, so the start position stays
    // 100.0.
    recorder->setStartPosition(std::numeric_limits<double>::quiet_NaN());
    recorder->setBeatPosition(std::numeric_limits<double>::infinity());
    EXPECT_EQ(recorder->startPosition(), 100.0);
    // The smallest int64 sample time records nothing. Neither does a start of 1e300, for the
    // controller or for the note-on.
    recorder->controllerAtSamplePosition(0, 1, 2, std::numeric_limits<std::int64_t>::min());
    recorder->setStartPosition(1e300);
    recorder->controllerAtSamplePosition(0, 1, 2, 0);
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_TRUE(written(*recorder).empty());
}

TEST_F(MIDIRecorderTest, TempoAndTempoFactorAreClamped) {
    struct Case {
        double value, tempo, factor, base;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tempo is clamped to 12 through 1200 and the factor is tempo over 120, so 240 gives 2.0
    // and 6 gives 0.1. getTempo() keeps the given value when it is positive, as 6 and 2000 show,
    // and falls back to 12 for 0 and -1. NaN changes nothing and logs nothing.
    for (const Case& c : std::vector<Case>{{240, 240, 2.0, 240},
                                           {6, 12, 0.1, 6},
                                           {2000, 1200, 10.0, 2000},
                                           {0, 12, 0.1, 12},
                                           {-1, 12, 0.1, 12},
                                           {nan, 120, 1.0, 120}}) {
        SCOPED_TRACE(c.value);
        SetUp();
        const std::string out = printed([&] { recorder->setTempo(c.value); });
        EXPECT_EQ(recorder->tempo(), c.tempo);
        EXPECT_EQ(recorder->tempoFactor(), c.factor);
        EXPECT_EQ(recorder->getTempo(), c.base);
        EXPECT_EQ(recorder->beatsFactor(), 2.0);
        if (std::isnan(c.value))
            EXPECT_EQ(out, "");
        else
            EXPECT_THAT(out, EndsWith(lines({"Das Tempo der Sequenz wurde auf " + kivo::describe(c.base) + " gesetzt."})));
    }
    // The factor is clamped to 0.1 through 10. NaN keeps the last valid value, 0.7, and this loop
    // reuses the recorder from the last tempo case.
    for (const auto& [value, factor] : std::vector<std::pair<double, double>>{
             {0.05, 0.1}, {20, 10.0}, {0.1, 0.1}, {10.0, 10.0}, {0.7, 0.7}, {nan, 0.7}}) {
        recorder->setTempofactor(value);
        EXPECT_EQ(recorder->tempoFactor(), factor) << value;
    }
}

TEST_F(MIDIRecorderTest, TransportKeepsOrClearsTheClockAndDropsPendingNotes) {
    recorder->setStartPosition(5.0);
    started();
    EXPECT_EQ(recorder->startTime(), 1000.0);
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    // pause() stops recording and drops pending notes, but it keeps the start time and the start
    // position.
    recorder->pause();
    EXPECT_FALSE(recorder->isStarted());
    EXPECT_EQ(recorder->startTime(), 1000.0);
    EXPECT_EQ(recorder->startPosition(), 5.0);
    EXPECT_TRUE(recorder->notes().empty());

    started();
    recorder->noteOnAtSamplePosition(0, 60, 100, 0);
    recorder->controllerAtSamplePosition(0, 7, 1, 5);
    // reset() empties the song tree only.
    recorder->reset();
    EXPECT_TRUE(recorder->isStarted());
    EXPECT_EQ(recorder->notes().size(), 1u);
    EXPECT_TRUE(written(*recorder).empty());

    // stop() also zeroes the start time and the start position.
    recorder->stop();
    EXPECT_EQ(recorder->startTime(), 0.0);
    EXPECT_EQ(recorder->startPosition(), 0.0);
    EXPECT_TRUE(recorder->notes().empty());
}

// The note-off at 24000 closes the oldest open note, the one from 0, and the one from 12000 stays
// pending. Nothing is logged for either pairing.
TEST_F(MIDIRecorderTest, SampleNotesPairFirstInFirstOut) {
    started();
    const std::string out = printed([&] {
        recorder->noteOnAtSamplePosition(0, 60, 100, 0);
        recorder->noteOnAtSamplePosition(0, 60, 90, 12000);
        recorder->noteOffAtSamplePosition(0, 60, 30, 24000);
        EXPECT_EQ(recorder->notes().size(), 1u);
        EXPECT_EQ(recorder->notes()[0]->samplePosition, 12000);
        recorder->noteOffAtSamplePosition(0, 60, 40, 48000);
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(recorder->notes().empty());
    // The note from 0 lasts one beat, the one from 12000 one and a half.
    EXPECT_EQ(written(*recorder), (std::vector<Written>{{0, 0x90, 60, 100},
                                                        {12000, 0x90, 60, 90},
                                                        {24000, 0x80, 60, 0},
                                                        {48000, 0x80, 60, 0}}));
}

// With two beats a second, the second note-on 0.5 s in lands on 24000 and the note-off at 1.0 s
// lands on 48000. That one note-off closes both pending 64 notes, and the 65 stays pending.
// Channel 1 shows up in the status bytes 0x91 and 0x81.
TEST_F(MIDIRecorderTest, WallClockNoteOffClosesEveryPendingNoteOfItsKey) {
    started();
    recorder->noteOn(1, 64, 100);
    clock->advance(0.5);
    recorder->noteOn(1, 64, 80);
    recorder->noteOn(1, 65, 70);
    clock->advance(0.5);
    kivo::test::drainMainQueue();
    const std::string out = printed([&] { recorder->noteOff(1, 64, 10); });
    EXPECT_EQ(out, lines({"Info: Momentane Position ist: 2.0"}));
    ASSERT_EQ(recorder->notes().size(), 1u);
    EXPECT_EQ(recorder->notes()[0]->number, 65);
    EXPECT_EQ(written(*recorder), (std::vector<Written>{{0, 0x91, 64, 100},
                                                        {24000, 0x91, 64, 80},
                                                        {48000, 0x81, 64, 0},
                                                        {48000, 0x81, 64, 0}}));
}

TEST_F(MIDIRecorderTest, NotesWithoutLengthAreDroppedWithTheirWarning) {
    started();
    // Same sample position.
    recorder->noteOnAtSamplePosition(0, 60, 100, 500);
    // The note-off comes at the same sample as its note-on, so the note is dropped with the
    // zero-length warning.
    EXPECT_EQ(printed([&] { recorder->noteOffAtSamplePosition(0, 60, 0, 500); }), lines({kZero}));
    // Same wall-clock moment.
    recorder->noteOn(0, 61, 100);
    kivo::test::drainMainQueue();
    // The wall-clock path logs the current position first, then the same warning.
    EXPECT_EQ(printed([&] { recorder->noteOff(0, 61, 0); }),
              lines({"Info: Momentane Position ist: 0.0", kZero}));
    // A positive sample length that the moved start turns into a negative beat length.
    recorder->noteOnAtSamplePosition(0, 62, 100, 24000);
    // The note opened at beat 1.0, and moving the start makes the note-off fall at beat 0.5. This
    // case logs the negative-duration error instead of the zero-length warning.
    recorder->setStartPosition(24000);
    EXPECT_EQ(printed([&] { recorder->noteOffAtSamplePosition(0, 62, 0, 36000); }),
              lines({"ERROR: Die Dauer der Note ist -0.5, von 1.0 bis 0.5."}));
    EXPECT_TRUE(recorder->notes().empty());
    EXPECT_TRUE(written(*recorder).empty());
}

TEST_F(MIDIRecorderTest, UnmatchedNoteOffsAndTheGate) {
    const std::string unmatched = "Warnung: Eine OFF Note 61 auf Kanal 2 konnte nicht zugeordnet werden, an position 500.";
    // Stopped: every entry logs the gate and keeps nothing.
    EXPECT_EQ(printed([&] {
                  recorder->noteOnAtSamplePosition(0, 60, 100, 0);
                  recorder->noteOn(0, 60, 100);
                  recorder->controllerAtSamplePosition(0, 7, 1, 0);
                  recorder->controller(0, 7, 1);
              }),
              lines({kGate, kGate, kGate}));
    EXPECT_TRUE(recorder->notes().empty());

    started();
    recorder->noteOnAtSamplePosition(2, 60, 100, 0);
    // Velocity 0 given straight to a note-on opens a note; a channel above 15 opens none.
    recorder->noteOnAtSamplePosition(2, 62, 0, 0);
    recorder->noteOnAtSamplePosition(16, 62, 100, 0);
    EXPECT_EQ(recorder->notes().size(), 2u);
    EXPECT_EQ(recorder->notes()[1]->velocity, 0);
    // The sample-position path names the key, channel and position of the unmatched note-off. The
    // wall-clock path logs the position line and a shorter message.
    EXPECT_EQ(printed([&] { recorder->noteOffAtSamplePosition(2, 61, 0, 500); }), lines({unmatched}));
    EXPECT_EQ(printed([&] { recorder->noteOff(3, 60, 0); }),
              lines({"Info: Momentane Position ist: 0.0", "Warnung: Eine OFF Note konnte nicht zugeordnet werden."}));
    EXPECT_EQ(recorder->notes().size(), 2u);

    // stop() and start() drop the pending note: its note-off finds nothing.
    recorder->noteOnAtSamplePosition(2, 61, 100, 0);
    recorder->stop();
    started();
    // The note opened before stop() is gone after the restart, so its note-off is unmatched.
    EXPECT_EQ(printed([&] { recorder->noteOffAtSamplePosition(2, 61, 0, 500); }), lines({unmatched}));
    EXPECT_TRUE(written(*recorder).empty());
}

// Records the calls of the classifier instead of writing them.
class SpyRecorder : public MIDIRecorder {
public:
    std::vector<std::string> calls;

    void noteOnAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("noteOn", c, n, v, p);
    }
    void noteOffAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("noteOff", c, n, v, p);
    }
    void controllerAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("controller", c, n, v, p);
    }
    void aftertouchAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("aftertouch", c, n, v, p);
    }
    void pitchWheelAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("pitchWheel", c, n, v, p);
    }
    void polyPressureAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("polyPressure", c, n, v, p);
    }
    void programChangeAtSamplePosition(std::uint8_t c, std::uint8_t n, std::uint8_t v, std::int64_t p) override {
        add("programChange", c, n, v, p);
    }
    void sysexAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data, std::int64_t p) override {
        calls.push_back("sysex " + std::to_string(length) + " " + hex(data) + " @" + std::to_string(p));
    }
    void metaAtSamplePosition(std::int64_t length, const std::vector<std::uint8_t>& data, std::int64_t p,
                              std::uint8_t type) override {
        calls.push_back("meta " + std::to_string(length) + " " + hex(data) + " type " + std::to_string(type) + " @" +
                        std::to_string(p));
    }

private:
    friend class MIDISequence;
    // Each call is stored as "name channel number value @position".
    void add(const char* name, int c, int n, int v, std::int64_t p) {
        calls.push_back(std::string(name) + " " + std::to_string(c) + " " + std::to_string(n) + " " +
                        std::to_string(v) + " @" + std::to_string(p));
    }
    // Joins the bytes in decimal, separated by dots.
    static std::string hex(const std::vector<std::uint8_t>& data) {
        std::string out;
        for (auto b : data) out += (out.empty() ? "" : ".") + std::to_string(b);
        return out;
    }
};

// A note-on with velocity 0, or with no third byte, dispatches to noteOff with velocity 64, while
// a real note-off keeps its own velocity, here 20. A program change passes 0 as its third value.
// The 0xF8 and lone 0xF7 bytes and the data byte 0x3C call nothing. The 0xF2 case prints a line
// and also calls nothing.
TEST_F(MIDIRecorderTest, ClassifierTable) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string call;  // "" for none
        std::string out;
        // The default meta type 127, which the test sets on every event.
        std::uint8_t meta = 127;
    };
    const std::vector<Case> cases{
        {{0x93, 60, 0}, "noteOff 3 60 64 @48000", ""},
        {{0x90, 60}, "noteOff 0 60 64 @48000", ""},
        {{0x92, 60, 99}, "noteOn 2 60 99 @48000", ""},
        {{0x84, 61, 20}, "noteOff 4 61 20 @48000", ""},
        {{0xB2, 7, 100}, "controller 2 7 100 @48000", ""},
        {{0xC1, 5}, "programChange 1 5 0 @48000", ""},
        {{0xD0, 0x30, 0x7F}, "aftertouch 0 48 127 @48000", ""},
        {{0xE5, 0x00, 0x40}, "pitchWheel 5 0 64 @48000", ""},
        {{0xA6, 60, 33}, "polyPressure 6 60 33 @48000", ""},
        {{0xF8}, "", ""},
        {{0xF7}, "", ""},
        {{0xF2, 0x10, 0x20}, "", "240\n"},
        {{0x3C, 0x40}, "", ""},
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "sysex 6 240.126.127.9.1.247 @48000", ""},
        {{0xFD, 0x01, 0x00, 0x61, 0x62, 0x63}, "meta 6 253.1.0.97.98.99 type 1 @48000", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + c.out);
        auto spy = MIDISequence::make<SpyRecorder>();
        // The render-event type follows the first byte: sysex for 0xF0, MIDI otherwise. The sysex
        // is passed on whole, both framing bytes included.
        AUMIDIEventEx event(c.bytes[0] == 0xF0 ? AURenderEventMIDISysEx : AURenderEventMIDI, c.bytes,
                            static_cast<std::uint32_t>(c.bytes.size()), 48000);
        event.meta = c.meta;
        // Drained so the spy's creation lines are not captured with the classifier's output.
        kivo::test::drainMainQueue();
        EXPECT_EQ(printed([&] { spy->addAUMIDIEvent(event); }), c.out);
        EXPECT_EQ(spy->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    }
}

TEST_F(MIDIRecorderTest, RenderEventsReachTheSequence) {
    started();
    // A start of 480.75 samples pulls each time back onto the written grid, so 24480 is written at
    // 24000 and 72480 at 72000.
    recorder->setStartPosition(480.75);
    std::vector<std::shared_ptr<AUMIDIEventEx>> events;
    const auto add = [&](std::vector<std::uint8_t> bytes, std::int64_t time) {
        events.push_back(std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, bytes,
                                                         static_cast<std::uint32_t>(bytes.size()), time));
    };
    add({0x90, 60, 100}, 24480);
    add({0xB2, 7, 100}, 36480);
    // Written with velocity 0, like every note-off in the plain listing.
    add({0x80, 60, 64}, 48480);
    add({0x90, 61, 100}, 48480);
    // The classifier turns this velocity-0 note-on into the note-off that closes the note opened
    // at 48480.
    add({0x90, 61, 0}, 72480);
    add({0xE5, 0x00, 0x40}, 72480);
    recorder->addAUMIDIEvents(events);
    EXPECT_EQ(written(*recorder), (std::vector<Written>{{24000, 0x90, 60, 100},
                                                        {36000, 0xB2, 7, 100},
                                                        {48000, 0x80, 60, 0},
                                                        {48000, 0x90, 61, 100},
                                                        {72000, 0x80, 61, 0},
                                                        {72000, 0xE5, 0x00, 0x40}}));
    // Stopped: a control change logs the gate once, a lone EOX nothing.
    recorder->stop();
    // Stopped: the control change logs the gate warning once, and the lone 0xF7 logs nothing.
    EXPECT_EQ(printed([&] {
                  recorder->addAUMIDIEvent(AUMIDIEventEx(AURenderEventMIDI, {0xB0, 1, 2}, 3, 0));
                  recorder->addAUMIDIEvent(AUMIDIEventEx(AURenderEventMIDI, {0xF7}, 1, 0));
              }),
              lines({kGate}));
}

TEST_F(MIDIRecorderTest, CarriersBecomeMetaEventsInTheFile) {
    started();
    AUMIDIEventEx text(AURenderEventMIDI, {0xFD, 0x01, 0x00, 0x61, 0x62, 0x63}, 6, 24000);
    text.meta = 1;
    // The tempo carrier keeps its meta type 127: a sequencer-specific event from its 0xFF on.
    AUMIDIEventEx tempo(AURenderEventMIDI, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 9, 48000);
    // A carrier this short writes nothing and logs nothing.
    AUMIDIEventEx tooShort(AURenderEventMIDI, {0xFD, 0x01, 0x00}, 3, 0);
    tooShort.meta = 1;
    EXPECT_EQ(printed([&] { recorder->addAUMIDIEvent(tooShort); }), "");
    recorder->addAUMIDIEvent(text);
    recorder->addAUMIDIEvent(tempo);
    kivo::test::TempDir dir;
    const auto path = dir.path() / "carriers.mid";
    // The save's own log lines are captured and thrown away.
    printed([&] { recorder->saveToFile(URL::fileURLWithPath(path.string())); });
    // Reads the file back through the external midicsv program. The assert fails the test when the
    // program cannot be run.
    const auto csv = kivo::test::runProgram({"midicsv", path.string()});
    ASSERT_TRUE(csv.has_value());
    // 24000 samples, one beat, shows up as tick 480 in the file, and 48000 shows up as tick 960.
    EXPECT_THAT(*csv, ::testing::HasSubstr("2, 480, Text_t, \"abc\"\n"));
    EXPECT_THAT(*csv, ::testing::HasSubstr("2, 960, Sequencer_specific, 6, 255, 81, 3, 7, 161, 32\n"));
}

}  // namespace
