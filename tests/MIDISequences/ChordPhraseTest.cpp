// Chord phrases: chord detection, reduction, regeneration and transposition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MIDISequences/MIDIChordPhrase.h"
#include "ChordPhraseProbe.h"
#include "support/TestHelpers.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using Probe = MIDIChordPhraseProbe;

// One note for building test input; duration defaults to one unit when a case does not care about
// length.
struct Note {
    std::uint8_t number;
    double position;
    double duration = 1.0;
};

// Note-ons and note-offs of the notes, ordered as a load leaves them (stable by position).
MIDIPhrase::EventList eventsOf(const std::vector<Note>& notes) {
    // Each note yields a note-on at its position and a note-off at position plus duration, both
    // carrying the same id.
    MIDIPhrase::EventList list;
    std::int64_t id = 0;
    for (const auto& note : notes) {
        for (const auto type : {PhraseEvent::noteOn, PhraseEvent::noteOff}) {
            auto event = std::make_shared<PhraseEvent>();
            event->id = id;
            event->type = type;
            event->number = note.number;
            event->position = type == PhraseEvent::noteOn ? note.position : note.position + note.duration;
            event->duration = note.duration;
            list.push_back(event);
        }
        // The id advances once per note, so a note's on and off share it.
        ++id;
    }
    // The stable sort keeps input order among equal positions, so a note-off at 1.0 from an
    // earlier note stays ahead of a later note's note-on at 1.0.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->position < b->position; });
    return list;
}

// Note-ons only, all held together.
MIDIPhrase::EventList heldTogether(const std::vector<std::uint8_t>& numbers, double position = 0.0) {
    // No note-offs are produced, so every note stays held for the rest of the phrase.
    MIDIPhrase::EventList list;
    for (const auto number : numbers) {
        auto event = std::make_shared<PhraseEvent>();
        event->type = PhraseEvent::noteOn;
        event->number = number;
        event->position = position;
        event->duration = 1.0;
        list.push_back(event);
    }
    return list;
}

// Flags are set before setEvents hands the events over; quantising is on unless a case turns it
// off.
std::shared_ptr<MIDIChordPhrase> phraseOf(const MIDIPhrase::EventList& events, bool master = false,
                                          bool quantize = true) {
    auto phrase = std::make_shared<MIDIChordPhrase>();
    phrase->setIsMasterTrack(master);
    phrase->setQuantizeEvents(quantize);
    phrase->setEvents(events);
    return phrase;
}

// Runs the probe's chord detection with stdout captured and returns the printed text, so tests can
// assert on warnings and on the sequence dump.
std::string detect(MIDIChordPhrase& phrase) {
    kivo::test::StdoutCapture capture;
    Probe::detect(phrase);
    return capture.take();
}

std::vector<std::uint8_t> numbers(const MIDIPhrase::EventList& events) {
    std::vector<std::uint8_t> list;
    for (const auto& event : events) list.push_back(event->number);
    return list;
}

// Builds a chord by hand with one note-on per entry in durations, all at the chord's position, and
// names the rule "Rule n" and "Rn" after its index. Note numbers are left at their defaults.
std::shared_ptr<MIDIChordPhrase::Chord> chordOf(double position, const std::vector<std::int64_t>& rule,
                                                const std::vector<double>& durations = {1.0},
                                                std::int64_t index = 0) {
    auto chord = std::make_shared<MIDIChordPhrase::Chord>();
    chord->position = position;
    chord->nrule = std::make_shared<ChordRule>();
    chord->nrule->setRule(rule);
    chord->nrule->setIndex(index);
    chord->nrule->setLongName("Rule " + std::to_string(index));
    chord->nrule->setShortName("R" + std::to_string(index));
    for (const double duration : durations) {
        auto note = std::make_shared<PhraseEvent>();
        note->type = PhraseEvent::noteOn;
        note->position = position;
        note->duration = duration;
        chord->notes.push_back(note);
    }
    return chord;
}

std::vector<double> durations(const MIDIPhrase::EventList& events) {
    std::vector<double> list;
    for (const auto& event : events) list.push_back(event->duration);
    return list;
}

// Each step holds more notes at position 0 and checks the detected rule, name and chord note list.
// From six notes on, the rule stops growing at {0, 4, 7, 12, 24}, 96 is appended after the others,
// and the filtering warning appears.
TEST(ChordDetection, GrowingChordAtOnePosition) {
    struct Step {
        std::vector<std::uint8_t> held;
        std::vector<std::int64_t> rule;
        std::vector<std::uint8_t> notes;
        const char* name;
    };
    const std::vector<Step> steps = {
        {{60}, {0}, {60}, "C key"},
        {{60, 64, 67}, {0, 4, 7}, {67, 60}, "C Major"},
        {{60, 64, 67, 72}, {0, 4, 7, 12}, {72, 67, 60}, "C Major"},
        {{60, 64, 67, 72, 84}, {0, 4, 7, 12, 24}, {84, 72, 67, 60}, "C Major"},
        {{60, 64, 67, 72, 84, 96}, {0, 4, 7, 12, 24}, {84, 72, 67, 60, 96}, "C Major"},
    };
    for (const auto& step : steps) {
        auto phrase = phraseOf(heldTogether(step.held));
        const std::string out = detect(*phrase);
        const auto& chords = phrase->chords();
        ASSERT_EQ(chords.size(), 1u) << step.held.size();
        EXPECT_EQ(chords[0]->nrule->rule(), step.rule) << step.held.size();
        EXPECT_EQ(chords[0]->nrule->longName(), step.name);
        EXPECT_EQ(numbers(chords[0]->notes), step.notes) << step.held.size();
        // The no-exact-match message is expected for every step with more than one held note,
        // including plain C major.
        EXPECT_EQ(out.find("No exact chord match (possibly precalculation).") != std::string::npos,
                  step.held.size() > 1)
            << out;
        EXPECT_EQ(out.find("Warning: Multiple chords at position 0.0 were filtered out.\n") != std::string::npos,
                  step.held.size() == 6)
            << out;
    }
}

TEST(ChordDetection, QuantisedPositions) {
    const std::vector<std::tuple<double, bool, double>> cases = {
        {0.05, true, 0.0}, {0.06, true, 0.0}, {0.07, true, 0.125}, {0.07, false, 0.07}, {2.5, true, 2.5}};
    for (const auto& [position, quantize, expected] : cases) {
        auto phrase = phraseOf(eventsOf({{60, position}}), false, quantize);
        detect(*phrase);
        ASSERT_EQ(phrase->chords().size(), 1u);
        EXPECT_EQ(phrase->chords()[0]->position, expected) << position << " " << quantize;
    }
    // Two note-ons that fall on one grid point share a chord.
    auto phrase = phraseOf(eventsOf({{60, 0.05, 2.0}, {64, 0.05}, {67, 0.06}}));
    detect(*phrase);
    ASSERT_EQ(phrase->chords().size(), 1u);
    EXPECT_EQ(phrase->chords()[0]->nrule->longName(), "C Major");
}

TEST(ChordDetection, ReleasedNotesNoLongerCount) {
    // C major released before F major.
    auto released = phraseOf(eventsOf({{60, 0.0}, {64, 0.0}, {67, 0.0}, {65, 1.0}, {69, 1.0}, {72, 1.0}}));
    detect(*released);
    ASSERT_EQ(released->chords().size(), 2u);
    EXPECT_EQ(released->chords()[1]->nrule->longName(), "F Major");
    EXPECT_EQ(released->chords()[1]->position, 1.0);
    // Still held: nothing is recognised at the second position.
    auto held = phraseOf(eventsOf({{60, 0.0, 4.0}, {64, 0.0, 4.0}, {67, 0.0, 4.0}, {65, 1.0}, {69, 1.0}, {72, 1.0}}));
    // With the C notes held until 4.0, six notes sound at 1.0 and no second chord is found.
    const std::string out = detect(*held);
    ASSERT_EQ(held->chords().size(), 1u);
    EXPECT_THAT(out, HasSubstr("MIDIChordPhrase: Warning: No chord detected.\n"));
}

TEST(ChordDetection, MasterTrackReducesRepeatedChords) {
    // C major at 0, 4 and 12 and F major at 8; the repeat at 4 directly follows an identical
    // chord.
    const std::vector<Note> progression = {{60, 0.0}, {64, 0.0}, {67, 0.0}, {60, 4.0},  {64, 4.0},  {67, 4.0},
                                           {65, 8.0}, {69, 8.0}, {72, 8.0}, {60, 12.0}, {64, 12.0}, {67, 12.0}};
    auto master = phraseOf(eventsOf(progression), true);
    const std::string out = detect(*master);
    std::vector<double> positions;
    for (const auto& chord : master->chords()) positions.push_back(chord->position);
    // On a master track the repeat at 4.0 merges into the chord at 0.0, while the C at 12.0 stays
    // because F comes between.
    EXPECT_EQ(positions, (std::vector<double>{0.0, 8.0, 12.0}));
    EXPECT_THAT(out, HasSubstr("MIDIChordPhrase: Following chord sequence (reduced) was detected: \n"
                               "0 : C Major at 0.0 (1.0)\n"
                               "1 : F Major at 8.0 (3.0)\n"
                               "2 : C Major at 12.0 (4.0)\n"
                               "lowest note is: 60\n"
                               "lowest octave start is: 60\n"));

    // The same progression on a non-master track keeps all four chords.
    auto other = phraseOf(eventsOf(progression));
    const std::string otherOut = detect(*other);
    EXPECT_EQ(other->chords().size(), 4u);
    EXPECT_THAT(otherOut, HasSubstr("MIDIChordPhrase: Following chord sequence was detected: \n"));
}

TEST(ChordDetection, ReferenceOctave) {
    // 41 alone forms a chord; 40 joins it without completing one, so it does not count.
    auto low = phraseOf(eventsOf({{59, 0.0}, {41, 2.0}, {40, 2.0, 0.5}}));
    const std::string out = detect(*low);
    EXPECT_THAT(out, HasSubstr("lowest note is: 41\nlowest octave start is: 36\n"));

    // The octave start is the lowest note rounded down to a multiple of 12: 59 gives 48, and 41
    // above gives 36.
    auto b = phraseOf(eventsOf({{59, 0.0}}));
    EXPECT_THAT(detect(*b), HasSubstr("lowest note is: 59\nlowest octave start is: 48\n"));
    EXPECT_EQ(b->baseC(), 48);

    auto empty = phraseOf({});
    // With no events, the lowest note stays at 255 and rounds down to 252, which also becomes
    // baseC.
    EXPECT_EQ(detect(*empty),
              "MIDIChordPhrase: Following chord sequence was detected: \nlowest note is: 255\n"
              "lowest octave start is: 252\nFollowing events on channel 0 were (re)generated: \n");
    EXPECT_EQ(empty->baseC(), 252);
    EXPECT_TRUE(empty->chords().empty());
}

// Captures what regenerateEvents prints and returns it.
std::string regenerate(MIDIChordPhrase& phrase) {
    kivo::test::StdoutCapture capture;
    phrase.regenerateEvents();
    return capture.take();
}

TEST(ChordRegeneration, MasterBlockChordsLastToTheNextChord) {
    // With baseC 60, the chord intervals become notes 60 upwards on channel 0.
    auto master = phraseOf({}, true);
    master->setBaseC(60);
    Probe::chords(*master) = {chordOf(0.0, {0, 4, 7}), chordOf(4.0, {5, 9, 12}), chordOf(8.0, {7}),
                              chordOf(16.0, {0})};
    const std::string out = regenerate(*master);
    // Each duration is the gap to the next chord less 0.0001: 4.0 - 0.0001 = 3.9999. The chord at
    // 8.0 gets 7.9999, which puts the end of the last sounding chord at 16.0.
    EXPECT_EQ(durations(master->events1()),
              (std::vector<double>{3.9999, 3.9999, 3.9999, 3.9999, 3.9999, 3.9999, 7.9999}));
    EXPECT_EQ(numbers(master->events1()), (std::vector<std::uint8_t>{60, 64, 67, 65, 69, 72, 67}));
    for (const auto& event : master->events1()) {
        EXPECT_EQ(event->type, PhraseEvent::noteOn);
        // Generated notes carry velocity 100, value2 0 and the phrase's channel.
        EXPECT_EQ(event->value, 100);
        EXPECT_EQ(event->value2, 0);
        EXPECT_EQ(event->channel, 0);
    }
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Following chord events (reduced) were (re)generated: \n");
    EXPECT_THAT(out, HasSubstr("\n0 (60) position: 0.0, duration: 3.9999\n"));
    EXPECT_THAT(out, HasSubstr("\n6 (67) position: 8.0, duration: 7.9999\n"));
    // The chord at 16.0 is dropped without a word.
    EXPECT_THAT(out, Not(HasSubstr("too short")));
}

TEST(ChordRegeneration, ShortMasterChordsAreFilteredAndKeepTheirIds) {
    // The chord at 0.0 lasts 0.03 - 0.0001 = 0.0299, too short, so its three notes are dropped
    // with one warning each.
    auto master = phraseOf({}, true);
    master->setBaseC(60);
    Probe::chords(*master) = {chordOf(0.0, {0, 4, 7}), chordOf(0.03, {2}), chordOf(0.5, {4})};
    const std::string out = regenerate(*master);
    std::vector<std::int64_t> ids;
    for (const auto& event : master->events1()) ids.push_back(event->id);
    // Ids are counted over every generated note, dropped ones included, so the survivors keep 3
    // and 4 instead of being renumbered.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4}));
    // 0.5 - 0.03 - 0.0001 = 0.4699, and 16.0 - 0.5 - 0.0001 = 15.4999.
    EXPECT_EQ(durations(master->events1()), (std::vector<double>{0.4699, 15.4999}));
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = out.find("Warning: A chord event is too short 0.0299 and filtered out.\n", at)) !=
                             std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, 3u);

    // A duration of exactly MINDURATION stays.
    auto shortest = phraseOf({}, true);
    // The next chord starts 0.0001 past MINDURATION, so the first chord's duration comes out
    // exactly MINDURATION, and the expectation is that it is kept.
    Probe::chords(*shortest) = {chordOf(0.0, {0}), chordOf(MIDIChordPhrase::MINDURATION + 0.0001, {0})};
    regenerate(*shortest);
    ASSERT_EQ(shortest->events1().size(), 2u);
    EXPECT_EQ(shortest->events1()[0]->duration, MIDIChordPhrase::MINDURATION);

    auto half = phraseOf({}, true);
    Probe::chords(*half) = {chordOf(0.0, {0}), chordOf(0.5, {0})};
    regenerate(*half);
    EXPECT_EQ(half->events1()[0]->duration, 0.4999);
}

TEST(ChordRegeneration, OtherPhrasesTakeTheirNotesLengths) {
    // On a non-master track, durations come from the chord's own notes rather than the gap to the
    // next chord.
    auto phrase = phraseOf({});
    phrase->setChannel(11);
    phrase->setBaseC(120);
    Probe::chords(*phrase) = {chordOf(2.0, {0, 4, 7, 10, 12}, {0.5, 1.5})};
    const std::string out = regenerate(*phrase);
    // The chord has two notes but five intervals; the third to fifth generated notes repeat the
    // last note's 1.5.
    EXPECT_EQ(durations(phrase->events1()), (std::vector<double>{0.5, 1.5, 1.5, 1.5, 1.5}));
    // 120 + 10 = 130 - 127; 127 passes; 131 - 127.
    EXPECT_EQ(numbers(phrase->events1()), (std::vector<std::uint8_t>{120, 124, 127, 3, 5}));
    EXPECT_EQ(phrase->events1()[0]->channel, 11);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Following events on channel 11 were (re)generated: \n");
}

TEST(ChordRegeneration, NotesOrChannelsOutsideMIDIGiveNoEvent) {
    auto phrase = phraseOf({});
    // 250 + 5 = 255, 250 + 10 = 260 and 250 + 0 = 250 each lose 127 once, leaving only 123 in
    // range.
    phrase->setBaseC(250);
    Probe::chords(*phrase) = {chordOf(0.0, {5, 10, 0})};
    regenerate(*phrase);
    // 255 - 127 and 260 - 127 are still above 127; 250 - 127 is a note.
    EXPECT_EQ(numbers(phrase->events1()), (std::vector<std::uint8_t>{123}));
    // The surviving note is the third one generated, so its id is 2.
    EXPECT_EQ(phrase->events1()[0]->id, 2);

    phrase->setBaseC(60);
    // An out-of-range channel suppresses every event, even with in-range notes.
    phrase->setChannel(16);
    regenerate(*phrase);
    EXPECT_TRUE(phrase->events1().empty());
}

TEST(ChordTransposition, ChordsMoveOntoTheMasterChord) {
    // Each case gives the master rule, the track rule, and the rule the track must end with; the
    // third case only reorders the second track rule and expects the same result as the first.
    const std::vector<std::tuple<std::vector<std::int64_t>, std::vector<std::int64_t>, std::vector<std::int64_t>>>
        cases = {{{0, 4, 7}, {2, 5, 9}, {4, 7, 12}}, {{0, 4, 7, 12}, {7, 11}, {12, 16}}, {{0, 4, 7}, {9, 5, 2}, {4, 7, 12}}};
    for (const auto& [masterRule, trackRule, expected] : cases) {
        auto master = phraseOf({}, true);
        Probe::chords(*master) = {chordOf(0.0, masterRule, {1.0}, 24)};
        // The master's index 24 and inversion 2 must be copied to the track's rule.
        master->chords()[0]->nrule->setInversion(2);
        auto track = phraseOf({});
        Probe::chords(*track) = {chordOf(0.0, trackRule)};
        kivo::test::StdoutCapture capture;
        master->transposeTrack(*track);
        capture.take();
        const auto& rule = *track->chords()[0]->nrule;
        EXPECT_EQ(rule.rule(), expected);
        EXPECT_EQ(rule.index(), 24);
        EXPECT_EQ(rule.inversion(), 2);
        // Transposed rules get " (*)" added to both names.
        EXPECT_EQ(rule.longName(), "Rule 24 (*)");
        EXPECT_EQ(rule.shortName(), "R24 (*)");
        // The track is regenerated, with one event per entry of the new rule.
        EXPECT_EQ(track->events1().size(), expected.size());
        // Transposition must leave the master's own rule untouched.
        EXPECT_EQ(master->chords()[0]->nrule->rule(), masterRule);
    }
}

TEST(ChordTransposition, EachChordFollowsTheMasterChordItStartsUnder) {
    auto master = phraseOf({}, true);
    // Master chords start at 1.0 and 4.0 with indices 1 and 2; every track chord starts with index
    // 7.
    Probe::chords(*master) = {chordOf(1.0, {0, 4, 7}, {1.0}, 1), chordOf(4.0, {5, 9, 0}, {1.0}, 2)};
    auto track = phraseOf({});
    Probe::chords(*track) = {chordOf(0.5, {0}, {1.0}, 7), chordOf(2.0, {0}, {1.0}, 7), chordOf(4.0, {0}, {1.0}, 7),
                             chordOf(16.0, {0}, {1.0}, 7)};
    kivo::test::StdoutCapture capture;
    master->transposeTrack(*track);
    capture.take();
    std::vector<std::int64_t> indices;
    for (const auto& chord : track->chords()) indices.push_back(chord->nrule->index());
    // The chord at 2.0 takes the first master chord and the one at 4.0 the second. Neither the
    // chord at 0.5, before any master chord, nor the one at 16.0 is changed.
    EXPECT_EQ(indices, (std::vector<std::int64_t>{7, 1, 2, 7}));
}

TEST(ChordTransposition, OnlyAMasterTransposes) {
    auto notMaster = phraseOf({});
    Probe::chords(*notMaster) = {chordOf(0.0, {0, 4, 7})};
    auto track = phraseOf({});
    Probe::chords(*track) = {chordOf(0.0, {2, 5, 9})};
    // Regenerating first gives a list of events to compare against after the refused call.
    track->regenerateEvents();
    const auto before = track->events1();
    kivo::test::StdoutCapture capture;
    notMaster->transposeTrack(*track);
    EXPECT_EQ(capture.take(), "Error: Only a master track can transpose other tracks.\n");
    EXPECT_EQ(track->chords()[0]->nrule->rule(), (std::vector<std::int64_t>{2, 5, 9}));
    // Equal lists show that nothing was regenerated either.
    EXPECT_EQ(track->events1(), before);

    // A master without chords changes no chord, but the track is regenerated.
    auto empty = phraseOf({}, true);
    kivo::test::StdoutCapture second;
    empty->transposeTrack(*track);
    EXPECT_THAT(second.take(), HasSubstr("Following events on channel 0 were (re)generated: \n"));
    EXPECT_EQ(track->chords()[0]->nrule->rule(), (std::vector<std::int64_t>{2, 5, 9}));
    // The lists now differ because regeneration produced new event objects, even though the rule
    // itself did not change.
    EXPECT_NE(track->events1(), before);

    kivo::test::StdoutCapture third;
    // With no master chords, index 0 is already past the end and -1 is rejected as well, each with
    // its own error line.
    Probe::transposeChords(*empty, 0.0, 16.0, *track, 0);
    Probe::transposeChords(*empty, 0.0, 16.0, *track, -1);
    EXPECT_EQ(third.take(), "Error: The index exceeds the master chords count.\n"
                            "Error: The index exceeds the master chords count.\n");
}

}  // namespace
