// Phrases: the reader's calls turned into phrase events, and loading phrase files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dispatch/RunLoop.h"
#include "MIDISequences/MIDIPhrase.h"
#include "MIDISequences/MetaEvents.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using ::testing::HasSubstr;

namespace {

// Makes a note whose last two constructor arguments become `value` 90 and `value2` 40, as the
// stored events show.
std::shared_ptr<MidiNoteEvent> note(double position, float duration, std::uint8_t number, std::uint8_t channel = 0) {
    return std::make_shared<MidiNoteEvent>(position, duration, channel, number, 90, 40);
}

// A plain copy of the event fields the tests compare, so whole phrases can be checked with `==`.
struct Stored {
    std::int64_t id;
    std::int64_t type;
    std::uint8_t channel;
    std::uint8_t number;
    double position;
    double duration;
    std::uint8_t value;
    std::uint8_t value2;
    friend bool operator==(const Stored&, const Stored&) = default;
};

void PrintTo(const Stored& s, std::ostream* os) {
    *os << "{id " << s.id << " type " << s.type << " ch " << int(s.channel) << " #" << int(s.number) << " @"
        << s.position << " d" << s.duration << " v" << int(s.value) << "/" << int(s.value2) << "}";
}

std::vector<Stored> stored(const MIDIPhrase& phrase) {
    std::vector<Stored> list;
    for (const auto& e : phrase.events())
        list.push_back({e->id, e->type, e->channel, e->number, e->position, e->duration, e->value, e->value2});
    return list;
}

TEST(PhraseEvents, NewEventAndPhrase) {
    const PhraseEvent event;
    EXPECT_EQ(event.id, -1);
    EXPECT_EQ(event.type, 0);
    EXPECT_EQ(event.value, 100);
    EXPECT_EQ(event.value2, 0);
    const auto phrase = std::make_shared<MIDIPhrase>();
    EXPECT_EQ(phrase->sequence(), nullptr);
    EXPECT_TRUE(phrase->events().empty());
    EXPECT_FALSE(phrase->currentURL().has_value());
    EXPECT_EQ(phrase->currentLength(), 0);
    EXPECT_EQ(phrase->currentID(), 0);
    EXPECT_EQ(phrase->baseC(), 60);
    EXPECT_TRUE(phrase->quantizeEvents());
    EXPECT_EQ(phrase->quantizePrecision(), 8.0);
}

TEST(PhraseEvents, NotesAndControllersFromTheReader) {
    auto phrase = std::make_shared<MIDIPhrase>();
    phrase->setChannel(12);
    kivo::test::StdoutCapture capture;
    // Every note becomes a note-on and a note-off sharing one id, on the phrase channel 12 instead
    // of the file channel.
    phrase->foundNoteEvent(note(15.0, 2.0f, 60, 3));
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(1.0, 5, 7, 90));
    phrase->foundNoteEvent(note(16.0, 1.0f, 62));
    phrase->foundNoteEvent(note(16.001, 1.0f, 64));
    // A controller keeps its file channel (5), with `value2` 0 and duration 0.
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(16.5, 5, 7, 90));
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(16.0, 5, 10, 64));
    phrase->foundMetaMarkerEvent([] {
        auto marker = std::make_shared<MetaMarkerEvent>();
        marker->setPosition(2.5);
        return marker;
    }());
    phrase->foundNoteEvent(nullptr);
    phrase->foundControllerEvent(nullptr);
    // The marker is only printed; it adds no event, and null events are skipped without a trace.
    EXPECT_EQ(capture.take(), "marker: 2.5\n");
    // The test expects events past 16.0 (the note at 16.001, the controller at 16.5) to be dropped
    // without taking an id, and the note-off of the note at 15.0 held at 16.0. Events stay in call
    // order, each note-off right after its note-on.
    EXPECT_EQ(stored(*phrase), (std::vector<Stored>{
                                   {0, 1, 12, 60, 15.0, 2.0, 90, 40},
                                   {0, 2, 12, 60, 16.0, 2.0, 90, 40},
                                   {1, 3, 5, 7, 1.0, 0.0, 90, 0},
                                   {2, 1, 12, 62, 16.0, 1.0, 90, 40},
                                   {2, 2, 12, 62, 16.0, 1.0, 90, 40},
                                   {3, 3, 5, 10, 16.0, 0.0, 64, 0},
                               }));
    EXPECT_EQ(phrase->currentID(), 4);
}

TEST(PhraseEvents, DuplicateNotesOnThePhraseChannel) {
    for (const std::uint8_t fileChannel : {2, 3}) {
        auto phrase = std::make_shared<MIDIPhrase>();
        phrase->setChannel(2);
        kivo::test::StdoutCapture capture;
        phrase->foundNoteEvent(note(1.5, 1.0f, 60, fileChannel));
        phrase->foundNoteEvent(note(1.5, 0.5f, 60, fileChannel));
        // Where the previous note ends, the same key starts normally.
        phrase->foundNoteEvent(note(2.5, 0.5f, 60, fileChannel));
        const std::string out = capture.take();
        // The duplicate at 1.5 is warned about and dropped only when the file channel equals the
        // phrase channel; on channel 3, all three notes are kept.
        if (fileChannel == 2) {
            EXPECT_EQ(out, "Warning: Duplicated note event (60) at position 1.5.\n");
            EXPECT_EQ(phrase->events().size(), 4u);
            EXPECT_EQ(phrase->currentID(), 2);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(phrase->events().size(), 6u);
            EXPECT_EQ(phrase->currentID(), 3);
        }
    }
}

TEST(PhraseEvents, SaveBeforeAnyLoadDoesNothing) {
    kivo::test::TempDir dir;
    auto phrase = std::make_shared<MIDIPhrase>();
    const auto url = URL::fileURLWithPath((dir.path() / "phrase.mid").string());
    // With no loaded sequence, saving writes no file.
    phrase->savePhrase(url);
    EXPECT_FALSE(std::filesystem::exists(url.path()));
    kivo::test::StdoutCapture capture;
    phrase->loadPhrase(url);
    // Loading a missing file prints an error and leaves the phrase empty, with no URL.
    EXPECT_EQ(capture.take(), "MIDIPhrase: Error: The pattern file does not exist.\n");
    EXPECT_TRUE(phrase->events().empty());
    EXPECT_FALSE(phrase->currentURL().has_value());
}

// Phrase files written as CSV and converted with csvmidi.
class PhraseFileTest : public ::testing::Test {
protected:
    // Any work left on the main queue runs here, before the fixture's temporary directory is
    // destroyed.
    void TearDown() override { kivo::test::drainMainQueue(); }

    // A format 1 file of a tempo track and one track of the given CSV event lines (without the
    // track number), ending at `end` ticks.
    URL midiFile(const std::vector<std::string>& events, int end, const std::string& name = "phrase") {
        // The header declares format 1, two tracks and 480 ticks per beat; the tempo track sets
        // 500000 microseconds per beat.
        std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n";
        for (const auto& line : events) csv += "2, " + line + "\n";
        csv += "2, " + std::to_string(end) + ", End_track\n0, 0, End_of_file\n";
        const auto in = dir.path() / (name + ".csv");
        const auto out = dir.path() / (name + ".mid");
        kivo::test::writeText(in, csv);
        // A failed conversion reports the CSV text, so the bad input can be seen.
        EXPECT_TRUE(kivo::test::runProgram({"csvmidi", "-z", in.string(), out.string()}).has_value()) << csv;
        return URL::fileURLWithPath(out.string());
    }

    std::string load(MIDIPhrase& phrase, const URL& url) {
        kivo::test::StdoutCapture capture;
        phrase.loadPhrase(url);
        // The main run loop runs until idle, so the loading finishes while stdout is still
        // captured.
        kivo::RunLoop::main().runUntilIdle();
        return capture.take();
    }

    kivo::test::TempDir dir;
};

TEST_F(PhraseFileTest, LoadsNotesAndControllersInTimeOrder) {
    // At 480 ticks per beat, tick 240 is beat 0.5 and tick 7200 is beat 15.
    const auto url = midiFile({"0, Note_on_c, 0, 60, 90", "240, Control_c, 0, 7, 80", "480, Note_off_c, 0, 60, 40",
                               "480, Note_on_c, 0, 60, 91", "960, Note_off_c, 0, 60, 0", "7200, Note_on_c, 0, 62, 92",
                               "7920, Note_on_c, 0, 64, 93", "8160, Note_off_c, 0, 62, 0", "8400, Note_off_c, 0, 64, 0"},
                              8400);
    auto phrase = std::make_shared<MIDIPhrase>();
    phrase->setChannel(11);
    const std::string out = load(*phrase, url);
    EXPECT_EQ(out, "MIDIPhrase: Sequence length is: 16.5\n");
    // A note-off velocity of 40 becomes `value2`, and 0 gives 0. The note at 7200 to 8160 (15 to
    // 17) has its note-off held at 16.0, and the note at 7920 (16.5) is dropped.
    EXPECT_EQ(stored(*phrase), (std::vector<Stored>{
                                   {0, 1, 11, 60, 0.0, 1.0, 90, 40},
                                   {1, 3, 0, 7, 0.5, 0.0, 80, 0},
                                   {0, 2, 11, 60, 1.0, 1.0, 90, 40},
                                   {2, 1, 11, 60, 1.0, 1.0, 91, 0},
                                   {2, 2, 11, 60, 2.0, 1.0, 91, 0},
                                   {3, 1, 11, 62, 15.0, 2.0, 92, 0},
                                   {3, 2, 11, 62, 16.0, 2.0, 92, 0},
                               }));
    EXPECT_EQ(phrase->currentLength(), 16);
    EXPECT_EQ(phrase->currentID(), 4);
    EXPECT_EQ(phrase->currentURL(), url);
    ASSERT_NE(phrase->sequence(), nullptr);

    // Saved as loaded: the sequence, not the events.
    phrase->events().clear();
    const auto saved = URL::fileURLWithPath((dir.path() / "saved.mid").string());
    phrase->savePhrase(saved);
    const auto csv = kivo::test::runProgram({"midicsv", saved.path()});
    ASSERT_TRUE(csv.has_value());
    EXPECT_NE(csv->find(", 0, Note_on_c, 0, 60, 90\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 7200, Note_on_c, 0, 62, 92\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 8160, Note_off_c, 0, 62, "), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 240, Control_c, 0, 7, 80\n"), std::string::npos) << *csv;

    // A second load starts the ids again and drops the first load's events.
    load(*phrase, midiFile({"0, Note_on_c, 0, 48, 90", "480, Note_off_c, 0, 48, 0"}, 480, "second"));
    EXPECT_EQ(stored(*phrase), (std::vector<Stored>{{0, 1, 11, 48, 0.0, 1.0, 90, 0}, {0, 2, 11, 48, 1.0, 1.0, 90, 0}}));
}

TEST_F(PhraseFileTest, LengthInWholeBeats) {
    // Each case is a note's start tick and the expected length in whole beats: 1536 ticks (3.2
    // beats) gives 4, 3840 (8) gives 8, 9600 (20) gives 16, and -1 means an empty track, giving 0.
    const std::vector<std::pair<int, std::int64_t>> cases = {{1536, 4}, {3840, 8}, {9600, 16}, {-1, 0}};
    for (const auto& [tick, length] : cases) {
        std::vector<std::string> events;
        if (tick >= 0) events = {std::to_string(tick) + ", Note_on_c, 0, 60, 90", std::to_string(tick + 10) +
                                                                                   ", Note_off_c, 0, 60, 0"};
        auto phrase = std::make_shared<MIDIPhrase>();
        // `tick + 1` in the name gives each case its own file, so the empty case is "length0".
        load(*phrase, midiFile(events, tick >= 0 ? tick + 10 : 0, "length" + std::to_string(tick + 1)));
        EXPECT_EQ(phrase->currentLength(), length) << tick;
    }
}

TEST_F(PhraseFileTest, ARefusedFileKeepsThePhrase) {
    const auto good = midiFile({"480, Note_on_c, 0, 60, 90", "960, Note_off_c, 0, 60, 0"}, 1000);
    auto phrase = std::make_shared<MIDIPhrase>();
    load(*phrase, good);
    const auto sequence = phrase->sequence();
    const auto events = phrase->events();
    const auto bad = dir.path() / "bad.mid";
    kivo::test::writeText(bad, "MThd not a MIDI file");
    const std::string out = load(*phrase, URL::fileURLWithPath(bad.string()));
    // The error comes from the sequence loader, in German, and the phrase itself prints nothing.
    EXPECT_THAT(out, HasSubstr("MIDISequence::Fehler: "));
    EXPECT_THAT(out, HasSubstr("Die MIDI Datei konnte nicht geladen werden."));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("MIDIPhrase:")));
    // After the refused load, the sequence, events, URL, length and next id all remain as the good
    // load left them.
    EXPECT_EQ(phrase->sequence(), sequence);
    EXPECT_EQ(phrase->events(), events);
    EXPECT_EQ(phrase->currentURL(), good);
    EXPECT_EQ(phrase->currentLength(), 1);
    EXPECT_EQ(phrase->currentID(), 1);
}

}  // namespace
