// Phrases: the reader's calls turned into phrase events, and loading phrase files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MIDISequences/MIDIPhrase.h"
#include "MIDISequences/MetaEvents.h"
#include "support/TestHelpers.h"

using ::testing::HasSubstr;

namespace {

std::shared_ptr<MidiNoteEvent> note(double position, float duration, std::uint8_t number, std::uint8_t channel = 0) {
    return std::make_shared<MidiNoteEvent>(position, duration, channel, number, 90, 40);
}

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
    phrase->foundNoteEvent(note(15.0, 2.0f, 60, 3));
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(1.0, 5, 7, 90));
    phrase->foundNoteEvent(note(16.0, 1.0f, 62));
    phrase->foundNoteEvent(note(16.001, 1.0f, 64));
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(16.5, 5, 7, 90));
    phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(16.0, 5, 10, 64));
    phrase->foundMetaMarkerEvent([] {
        auto marker = std::make_shared<MetaMarkerEvent>();
        marker->setPosition(2.5);
        return marker;
    }());
    phrase->foundNoteEvent(nullptr);
    phrase->foundControllerEvent(nullptr);
    EXPECT_EQ(capture.take(), "marker: 2.5\n");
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
    phrase->savePhrase(url);
    EXPECT_FALSE(std::filesystem::exists(url.path()));
    kivo::test::StdoutCapture capture;
    phrase->loadPhrase(url);
    EXPECT_EQ(capture.take(), "MIDIPhrase: Error: The pattern file does not exist.\n");
    EXPECT_TRUE(phrase->events().empty());
    EXPECT_FALSE(phrase->currentURL().has_value());
}

}  // namespace
