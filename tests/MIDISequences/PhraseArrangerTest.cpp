// The phrase arranger: its tracks, the mix and the render records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "MIDISequences/MIDIPhraseArranger.h"
#include "ChordPhraseProbe.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using ::testing::HasSubstr;

namespace {

// Builds a phrase event with the fields the arranger reads; `value` defaults to 100 and `duration`
// to 0.
std::shared_ptr<PhraseEvent> event(std::int64_t type, std::uint8_t channel, std::uint8_t number, double position,
                                   std::uint8_t value = 100, double duration = 0.0) {
    auto e = std::make_shared<PhraseEvent>();
    e->type = type;
    e->channel = channel;
    e->number = number;
    e->position = position;
    e->value = value;
    e->duration = duration;
    return e;
}

// Builds a chord at `position` with a rule built from `rule` and a single note of duration 0.5;
// the note's other fields keep the `PhraseEvent` defaults.
std::shared_ptr<MIDIChordPhrase::Chord> arrangerChord(double position, const std::vector<std::int64_t>& rule) {
    auto chord = std::make_shared<MIDIChordPhrase::Chord>();
    chord->position = position;
    chord->nrule = std::make_shared<ChordRule>();
    chord->nrule->setRule(rule);
    auto note = std::make_shared<PhraseEvent>();
    note->duration = 0.5;
    chord->notes.push_back(note);
    return chord;
}

// One rendered event: its sample time and its three MIDI bytes. The defaulted `==` and `PrintTo`
// let gtest compare and print whole lists.
struct Rendered {
    std::int64_t time;
    std::array<std::uint8_t, 3> bytes;
    friend bool operator==(const Rendered&, const Rendered&) = default;
};

void PrintTo(const Rendered& r, std::ostream* os) {
    *os << r.time << ": " << int(r.bytes[0]) << " " << int(r.bytes[1]) << " " << int(r.bytes[2]);
}

// Captures stdout while the arranger builds its render list, so tests can inspect the printed
// trace. Every record must be a single 3-byte MIDI event on cable 0 with no `next` link. Only the
// sample time and the bytes are returned.
std::vector<Rendered> render(MIDIPhraseArranger& arranger, std::string* out = nullptr) {
    kivo::test::StdoutCapture capture;
    const auto list = arranger.phraseEventsToAUMIDIEvents();
    const std::string printed = capture.take();
    if (out) *out = printed;
    std::vector<Rendered> result;
    for (const auto& record : list) {
        EXPECT_EQ(record.eventType, AURenderEventMIDI);
        EXPECT_EQ(record.length, 3);
        EXPECT_EQ(record.cable, 0);
        EXPECT_EQ(record.next, nullptr);
        result.push_back({record.eventSampleTime, {record.data[0], record.data[1], record.data[2]}});
    }
    return result;
}

TEST(PhraseArranger, TracksAreSetUpByKind) {
    MIDIPhraseArranger arranger;
    // The chord track uses channel 0 and is the only master track; pad, sequence, lead and bass
    // use channels 13 down to 10 and quantize; drums use channel 9 and do not quantize.
    EXPECT_EQ(arranger.chordTrack()->channel(), 0);
    EXPECT_TRUE(arranger.chordTrack()->isMasterTrack());
    const std::vector<std::pair<std::shared_ptr<MIDIChordPhrase>, std::int64_t>> accompanying = {
        {arranger.padTrack(), 13}, {arranger.sequenceTrack(), 12}, {arranger.leadTrack(), 11},
        {arranger.bassTrack(), 10}};
    for (const auto& [track, channel] : accompanying) {
        EXPECT_EQ(track->channel(), channel);
        EXPECT_FALSE(track->isMasterTrack());
        EXPECT_TRUE(track->quantizeEvents());
    }
    EXPECT_EQ(arranger.drumTrack()->channel(), 9);
    EXPECT_FALSE(arranger.drumTrack()->quantizeEvents());
    EXPECT_TRUE(render(arranger).empty());

    const auto pad = arranger.padTrack();
    // A null track is ignored, so the pad track stays the same object.
    arranger.setPadTrack(nullptr);
    EXPECT_EQ(arranger.padTrack(), pad);
    // Loading from an empty path leaves the pad track in place, and nothing is rendered.
    arranger.loadTrack(0, URL::fileURLWithPath(""));
    arranger.loadTrack(1, URL::fileURLWithPath(""));
    EXPECT_EQ(arranger.padTrack(), pad);
    EXPECT_TRUE(render(arranger).empty());
}

TEST(PhraseArranger, RecordTable) {
    MIDIPhraseArranger arranger;
    arranger.drumTrack()->setEvents({
        event(PhraseEvent::noteOn, 9, 36, 0.0, 110, 1.0),
        event(PhraseEvent::noteOff, 9, 36, 1.0, 110, 1.0),
        event(PhraseEvent::controlChange, 1, 7, 2.0, 90),
        event(PhraseEvent::programChange, 2, 5, 3.0, 100),
        event(PhraseEvent::pitchBend, 0, 0x40, 4.0, 0),
        event(PhraseEvent::channelPressure, 3, 60, 5.0, 33),
        event(PhraseEvent::none, 0, 1, 6.0),
        event(7, 0, 1, 6.0),
        event(PhraseEvent::controlChange, 16, 7, 6.0),
    });
    // One beat is 24000 samples. The status byte combines the event kind with the channel; for
    // example, a control change on channel 1 is 0xB1. The drum note-off is sent as status 0x99
    // with velocity 0. The events of type `none`, of unknown type 7 and on channel 16 produce no
    // output.
    EXPECT_EQ(render(arranger), (std::vector<Rendered>{
                                    {0, {0x99, 36, 110}},
                                    {24000, {0x99, 36, 0}},
                                    {48000, {0xB1, 7, 90}},
                                    {72000, {0xC2, 5, 100}},
                                    {96000, {0xE0, 0x40, 0x00}},
                                    {120000, {0xD3, 60, 33}},
                                }));
}

TEST(PhraseArranger, SampleTimesTruncate) {
    // The sample time is position times 24000, cut toward zero: (1 - 1e-6) gives 23999.976, which
    // becomes 23999, and -0.00001 gives -0.24, which becomes 0.
    const std::vector<std::pair<double, std::int64_t>> cases = {
        {0.5, 12000}, {2.5, 60000}, {1.0 - 1e-6, 23999}, {-0.00001, 0}, {16.0, 384000}};
    for (const auto& [position, time] : cases) {
        MIDIPhraseArranger arranger;
        arranger.drumTrack()->setEvents({event(PhraseEvent::controlChange, 0, 1, position)});
        const auto list = render(arranger);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].time, time) << position;
    }
    // A NaN, infinite or huge position leaves the whole render list empty, and the printed trace
    // ends with an error.
    for (const double position : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        MIDIPhraseArranger arranger;
        arranger.drumTrack()->setEvents({event(PhraseEvent::controlChange, 0, 1, position)});
        std::string out;
        EXPECT_TRUE(render(arranger, &out).empty());
        EXPECT_THAT(out, ::testing::EndsWith("were (re)generated: \nerror: event time out of range.\n"));
    }
}

TEST(PhraseArranger, MergeOrderAtEqualTimesAndNoteEnds) {
    MIDIPhraseArranger arranger;
    auto chord = event(PhraseEvent::noteOn, 0, 60, 1.0, 100, 0.5);
    arranger.chordTrack()->events1() = {chord};
    MIDIChordPhraseProbe::chords(*arranger.chordTrack()) = {arrangerChord(0.0, {0, 4, 7})};
    // A pad chord whose rule is just {0}, on base C 48, renders the single key 48 on channel 13.
    MIDIChordPhraseProbe::chords(*arranger.padTrack()) = {arrangerChord(1.0, {0})};
    arranger.padTrack()->setBaseC(48);
    arranger.drumTrack()->setEvents({event(PhraseEvent::noteOn, 9, 36, 1.0, 120, 0.25)});
    std::string out;
    const auto list = render(arranger, &out);
    // At equal times, the events follow track order (chord, pad, drums), not channel numbers. Each
    // note-off comes at position plus duration: the drum note at 1.0 + 0.25 ends at 30000, and the
    // 1.5-beat notes end at 36000.
    EXPECT_EQ(list, (std::vector<Rendered>{
                        {24000, {0x90, 60, 100}},
                        {24000, {0x9D, 48, 100}},
                        {24000, {0x99, 36, 120}},
                        {30000, {0x99, 36, 0}},
                        {36000, {0x90, 60, 0}},
                        {36000, {0x9D, 48, 0}},
                    }));
    // Each mix transposes the accompanying tracks again.
    EXPECT_THAT(out, HasSubstr("Following events on channel 13 were (re)generated: \n0 (48) position: 1.0, "
                               "duration: 0.5\n"));
    EXPECT_THAT(out, HasSubstr("Following events on channel 10 were (re)generated: \n"));
    // Mixing also leaves a changed rule on the pad chord, which now reads " (*)".
    EXPECT_EQ(MIDIChordPhraseProbe::chords(*arranger.padTrack())[0]->nrule->longName(), " (*)");
}

TEST(PhraseArranger, ANoteEndsBeforeTheNextNoteOfTheSameTime) {
    MIDIPhraseArranger arranger;
    arranger.drumTrack()->setEvents(
        {event(PhraseEvent::noteOn, 9, 36, 0.0, 100, 1.0), event(PhraseEvent::noteOn, 9, 36, 1.0, 100, 1.0)});
    // At 24000, the first note's note-off comes before the second note's note-on for the same key.
    EXPECT_EQ(render(arranger), (std::vector<Rendered>{
                                    {0, {0x99, 36, 100}},
                                    {24000, {0x99, 36, 0}},
                                    {24000, {0x99, 36, 100}},
                                    {48000, {0x99, 36, 0}},
                                }));
}

}  // namespace

namespace {

TEST(PhraseArrangerFile, WritesOneTrackPerChannelAndReplacesTheFile) {
    kivo::test::TempDir dir;
    MIDIPhraseArranger arranger;
    // A master progression: C major for four beats, then F major.
    arranger.chordTrack()->setEvents([] {
        MIDIPhrase::EventList list;
        for (const auto& [chord, position] : std::vector<std::pair<std::vector<std::uint8_t>, double>>{
                 {{60, 64, 67}, 0.0}, {{65, 69, 72}, 4.0}}) {
            // Each chord adds three note-ons, then three note-offs four beats later. The stable
            // sort keeps the first chord's note-offs at 4.0 ahead of the second chord's note-ons
            // at the same position.
            for (const auto number : chord) list.push_back(event(PhraseEvent::noteOn, 0, number, position, 80, 4.0));
            for (const auto number : chord)
                list.push_back(event(PhraseEvent::noteOff, 0, number, position + 4.0, 80, 4.0));
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& x, const auto& y) { return x->position < y->position; });
        return list;
    }());
    {
        kivo::test::StdoutCapture quiet;
        // Chord detection prints a trace; the capture keeps it out of the test output.
        MIDIChordPhraseProbe::detect(*arranger.chordTrack());
    }
    arranger.drumTrack()->setEvents({
        event(PhraseEvent::noteOn, 9, 36, 0.0, 110, 1.0),
        event(PhraseEvent::noteOff, 9, 36, 1.0, 110, 1.0),
        event(PhraseEvent::controlChange, 1, 7, 2.0, 90),
        event(PhraseEvent::programChange, 2, 5, 3.0, 100),
        event(PhraseEvent::pitchBend, 0, 0x40, 4.0, 0),
        event(PhraseEvent::channelPressure, 3, 60, 5.0, 33),
        event(7, 0, 1, 6.0),
    });
    const auto path = dir.path() / "arrangement.mid";
    kivo::test::writeText(path, "old content");
    kivo::test::StdoutCapture capture;
    arranger.save(URL::fileURLWithPath(path.string()));
    capture.take();
    // The file is only checked after the main queue has run, since the checks must see the saved
    // result.
    kivo::test::drainMainQueue();
    const auto first = kivo::test::readText(path);
    const auto csv = kivo::test::runProgram({"midicsv", path.string()});
    ASSERT_TRUE(csv.has_value());
    // The header must show format 1, 17 tracks and 480 ticks per beat. Each channel goes to track
    // channel + 2 (0 to 2, 9 to 11). Beat 4 becomes tick 1920, and chord note-ons are expected
    // with velocity 100 instead of the given 80.
    for (const char* line : {"0, 0, Header, 1, 17, 480\n", "2, 0, Note_on_c, 0, 60, 100\n",
                             "2, 0, Note_on_c, 0, 67, 100\n", "2, 1920, Note_on_c, 0, 65, 100\n",
                             "11, 0, Note_on_c, 9, 36, 110\n", "11, 480, Note_off_c, 9, 36, 0\n",
                             "3, 960, Control_c, 1, 7, 90\n", "4, 1440, Program_c, 2, 5\n",
                             "2, 1920, Pitch_bend_c, 0, 64\n", "5, 2400, Channel_aftertouch_c, 3, 60\n"}) {
        EXPECT_NE(csv->find(line), std::string::npos) << line << " in\n" << *csv;
    }
    {
        kivo::test::StdoutCapture again;
        arranger.save(URL::fileURLWithPath(path.string()));
    }
    kivo::test::drainMainQueue();
    // Saving again over the file must give the same content as the first save.
    EXPECT_EQ(kivo::test::readText(path), first);
}

}  // namespace
