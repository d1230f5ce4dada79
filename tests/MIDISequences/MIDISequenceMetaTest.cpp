/*
 * Tests MIDISequence's meta-event writers. Each writer builds a meta node and files it in the
 * sequence node's track, writes its bytes to a track of the underlying sequence, and tells the
 * delegate on the main queue. A table of MetaKind rows drives the shared tests over all eighteen
 * typed writers. The typed writers differ from the generic createMetaEvent in which bytes are
 * written, whether the song length moves and whether a node survives a failed track lookup.
 * Failures are injected with MusicSequenceTestHooks::failNext, and output is matched with printed,
 * lines and statusLines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "MIDISequences/MIDISequence.h"
#include "support/MusicSequenceHelpers.h"
#include "support/SequenceListener.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::Listener;
using kivo::test::lines;
using kivo::test::storedMeta;
using kivo::test::printed;
using kivo::test::SeqEvent;
using kivo::test::statusLines;
using kivo::test::trackEvents;

namespace {

using MIDISequenceMetaTest = kivo::test::SequenceFixture;

// A three-track sequence with a listener and a song length of 1.0.
std::pair<std::shared_ptr<MIDISequence>, std::shared_ptr<Listener>> listened() {
    // The song length starts at 1.0, so the tests can see whether a write at a later beat raises
    // it.
    auto seq = MIDISequence::make();
    seq->create(3);
    auto listener = std::make_shared<Listener>();
    seq->setDelegate(listener);
    seq->ensureSongLength(1.0);
    return {seq, listener};
}

// Each int becomes one char, so byte values up to 0xFF can be written literally.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// `write` calls one writer at beat 3.0. `type` and `payload` are what track 0 should hold, and
// `requirement` is the delegate call's name.
struct MetaKind {
    std::string name;
    std::function<void(MIDISequence&)> write;
    uint8_t type;
    std::string payload;
    std::string requirement;
    std::string word;  // in the failure line
};

std::vector<MetaKind> numericKinds() {
    // The writer gets 1500 bytes, but the row expects only the first 1024 of them written.
    const std::vector<uint8_t> specific(1500, 0x5A);
    return {
        {"sequence number", [](MIDISequence& s) { s.createMetaSequenceNumberEvent(3.0, 0x1234); }, 0x00,
         bytes({0x34, 0x12}), "foundMetaSequenceNumberEvent", "TRACKNUMBER"},
        {"channel prefix", [](MIDISequence& s) { s.createMetaChannelPrefixEvent(3.0, 9); }, 0x20, bytes({9}),
         "foundMetaChannelPrefixEvent", "CANNELPREFIX"},
        {"midi port", [](MIDISequence& s) { s.createMetaMidiPortEvent(3.0, 2); }, 0x21, bytes({2}),
         "foundMetaMidiPortEvent", "MIDIPORT"},
        {"end of track", [](MIDISequence& s) { s.createMetaEndOfTrackEvent(3.0); }, 0x2F, "",
         "foundMetaEndOfTrackEvent", "ENDOFTRACK"},
        {"set tempo", [](MIDISequence& s) { s.createMetaSetTempoEvent(3.0, 7, 161, 32); }, 0x51, bytes({7, 161, 32}),
         "foundMetaSetTempoEvent", "SETTEMPO"},
        {"smpte offset", [](MIDISequence& s) { s.createMetaSMTPOffsetEvent(3.0, 0x61, 2, 3, 4, 5); }, 0x54,
         bytes({0x61, 2, 3, 4, 5}), "foundMetaSMTPOffsetEvent", "SMTPOFFSET"},
        {"time signature", [](MIDISequence& s) { s.createMetaTimeSignatureEvent(3.0, 6, 3, 36, 8); }, 0x58,
         bytes({6, 3, 36, 8}), "foundMetaTimeSignatureEvent", "TIMESIGNATURE"},
        {"key signature", [](MIDISequence& s) { s.createMetaKeySignatureEvent(3.0, 0xFD, 1); }, 0x59,
         bytes({0xFD, 1}), "foundMetaKeySignatureEvent", "KEYSIGNATURE"},
        {"sequencer specific", [specific](MIDISequence& s) { s.createMetaSequencerSpecificEvent(3.0, 7, specific); },
         0x7F, std::string(1024, '\x5A'), "foundMetaSequencerSpecificEvent", "SEQUENCERSPECIFIC"},
    };
}

std::vector<MetaKind> textKinds() {
    // All nine text writers share one signature, so a member pointer selects the writer while the
    // text and the beat stay the same for every row.
    const auto kind = [](std::string name, void (MIDISequence::*event)(double, const std::string&), uint8_t type,
                         std::string requirement, std::string word) {
        // The expected payload is the written text's encoded bytes, seven of them.
        return MetaKind{name, [event](MIDISequence& s) { (s.*event)(3.0, "Grüße"); }, type,
                        bytes({0x47, 0x72, 0xC3, 0xBC, 0xC3, 0x9F, 0x65}), requirement, word};
    };
    return {
        kind("text", &MIDISequence::createMetaTextEvent, 0x01, "foundMetaTextEvent", "DESCRIPTION"),
        kind("copyright", &MIDISequence::createMetaCopyrightEvent, 0x02, "foundMetaCopyrightEvent", "COPYRIGHT"),
        kind("track name", &MIDISequence::createMetaTrackNameEvent, 0x03, "foundMetaTrackNameEvent", "TRACKNAME"),
        kind("instrument name", &MIDISequence::createMetaInstrumentNameEvent, 0x04, "foundMetaInstrumentNameEvent",
             "INSTRUMENTNAME"),
        kind("lyrics", &MIDISequence::createMetaLyricsEvent, 0x05, "foundMetaLyricsEvent", "LYRICS"),
        kind("marker", &MIDISequence::createMetaMarkerEvent, 0x06, "foundMetaMarkerEvent", "TEXTMARKER"),
        kind("cue point", &MIDISequence::createMetaCuePointEvent, 0x07, "foundMetaCuePointEvent", "CUEPOINT"),
        kind("program name", &MIDISequence::createMetaProgramNameEvent, 0x08, "foundMetaProgramNameEvent",
             "PROGRAMNAME"),
        kind("device name", &MIDISequence::createMetaDeviceNameEvent, 0x09, "foundMetaDeviceNameEvent",
             "DEVICENAME"),
    };
}

// This gives nine numeric rows followed by nine text rows, eighteen kinds in all.
std::vector<MetaKind> everyMetaKind() {
    auto all = numericKinds();
    for (auto& kind : textKinds()) all.push_back(kind);
    return all;
}

}  // namespace

// The meta event lands on track 0, even for set tempo, and the tempo track stays empty. The song
// length stays at 1.0 although the event sits at beat 3.0.
TEST_F(MIDISequenceMetaTest, EveryKindIsWrittenToTrackZeroAndToldWithoutRaisingTheLength) {
    for (const MetaKind& kind : everyMetaKind()) {
        SCOPED_TRACE(kind.name);
        auto [seq, listener] = listened();

        EXPECT_EQ(printed([&] { kind.write(*seq); }), "");  // the cut to 1024 bytes says nothing
        EXPECT_EQ(trackEvents(seq->getTrack(0)),
                  (std::vector<SeqEvent>{{3.0, kMusicEventType_Meta, storedMeta(kind.type, kind.payload)}}));
        EXPECT_TRUE(trackEvents(seq->getTempoTrack()).empty());
        EXPECT_TRUE(trackEvents(seq->getTrack(1)).empty());
        const auto& filed = seq->getSequenceNode()->getTrack(0)->events();
        ASSERT_EQ(filed.size(), 1u);
        const auto node = std::dynamic_pointer_cast<MetaEvent>(filed[0]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->type(), kind.type);
        EXPECT_EQ(node->position(), 3.0);
        // The node's recorded length matches the bytes it holds.
        EXPECT_EQ(node->length(), node->data().size());
        EXPECT_EQ(seq->getLength(), 1.0);
        ASSERT_EQ(listener->calls.size(), 1u);
        EXPECT_EQ(listener->calls[0].requirement, kind.requirement);
        // The delegate receives the very node that was filed in the track, not a copy.
        EXPECT_EQ(listener->calls[0].event, filed[0]);
        EXPECT_TRUE(listener->calls[0].onMain);
    }
}

// A refused write prints the error and status lines and writes nothing. A failed track lookup also
// prints that the track is undefined. In both cases the delegate hears nothing.
TEST_F(MIDISequenceMetaTest, EveryKindRefusedOrWithoutTrackKeepsTheNodeAndTellsNoOne) {
    for (const MetaKind& kind : everyMetaKind()) {
        SCOPED_TRACE(kind.name);
        auto [seq, listener] = listened();

        MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewMetaEvent, -10853);
        EXPECT_EQ(printed([&] { kind.write(*seq); }),
                  lines({"MIDISequence::Fehler: -10853. \nEs konnte kein META " + kind.word + " Event erzeugt werden."}) +
                      statusLines(-10853, "Ungültiger Event Typ."));
        EXPECT_TRUE(trackEvents(seq->getTrack(0)).empty());

        MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetIndTrack, -10859);
        EXPECT_EQ(printed([&] { kind.write(*seq); }),
                  lines({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}) +
                      statusLines(-10859, "Falscher Spur Index.") +
                      lines({"MIDISequence::Fehler: Die Spur ist undefiniert."}));
        // The count is two because each of the two attempts filed its node, although neither write
        // succeeded.
        EXPECT_EQ(seq->getSequenceNode()->getTrack(0)->events().size(), 2u);
        EXPECT_TRUE(listener->calls.empty());
    }
}

// The message writers take a prebuilt node. The node's current type and channel decide what is
// written and where, while the delegate call is named after the method.
TEST_F(MIDISequenceMetaTest, MessageWritesTheNodesTypeAndChannelButTellsItsOwnKind) {
    auto [seq, listener] = listened();
    auto signature = std::make_shared<MetaTimeSignatureEvent>(2.0, 4, 2, 24, 8);
    // The type is changed after construction, and the written event carries the changed type.
    signature->setType(0x59);
    // Channel 2 sends the event to track 2. The marker keeps its default channel and goes to track
    // 0.
    signature->setChannel(2);
    auto marker = std::make_shared<MetaMarkerEvent>(2.5, "A");
    marker->setType(0x05);
    EXPECT_EQ(printed([&] {
                  seq->createMetaTimeSignatureMessage(signature);
                  seq->createMetaMarkerMessage(marker);
                  // A null message is ignored without output and without a delegate call, so only
                  // two calls are recorded.
                  seq->createMetaMarkerMessage(nullptr);
              }),
              "");
    EXPECT_EQ(trackEvents(seq->getTrack(2)),
              (std::vector<SeqEvent>{{2.0, kMusicEventType_Meta, storedMeta(0x59, bytes({4, 2, 24, 8}))}}));
    EXPECT_EQ(trackEvents(seq->getTrack(0)),
              (std::vector<SeqEvent>{{2.5, kMusicEventType_Meta, storedMeta(0x05, "A")}}));
    ASSERT_EQ(listener->calls.size(), 2u);
    EXPECT_EQ(listener->calls[0].requirement, "foundMetaTimeSignatureEvent");
    EXPECT_EQ(listener->calls[1].requirement, "foundMetaMarkerEvent");
}

TEST_F(MIDISequenceMetaTest, TextPayloadsAreTheUtf8BytesCutAt1024) {
    struct Case {
        std::string text;
        std::size_t nodeLength;
        std::string written;
    };
    const std::string long1023(1023, 'a');
    // The node keeps every byte, while at most 1024 are written. For example, 1023 bytes plus a
    // two-byte character make 1025 bytes, and the cut keeps only the character's first byte.
    const std::vector<Case> cases{
        {"", 0, ""},
        {std::string(1500, 'x'), 1500, std::string(1024, 'x')},
        {long1023 + "é", 1025, long1023 + "\xC3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodeLength);
        auto [seq, listener] = listened();
        seq->createMetaLyricsEvent(0.25, c.text);
        // Draining delivers the delegate call queued on the main queue before the calls are
        // counted.
        drainMainQueue();
        const auto node = std::dynamic_pointer_cast<MetaLyricsEvent>(seq->getSequenceNode()->getTrack(0)->events()[0]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->length(), c.nodeLength);
        EXPECT_EQ(node->data().size(), c.nodeLength);
        EXPECT_EQ(node->position(), 0.25);
        EXPECT_EQ(trackEvents(seq->getTrack(0)),
                  (std::vector<SeqEvent>{{0.25, kMusicEventType_Meta, storedMeta(0x05, c.written)}}));
        EXPECT_EQ(listener->calls.size(), 1u);
    }
}

TEST_F(MIDISequenceMetaTest, GenericMetaEventTakesThePayloadAfterThreeLeadingBytes) {
    // createMetaEvent takes the declared length, the bytes and the type. For example, length 6
    // with six bytes files all six in the node but writes only {1, 2, 3} to track 0. Unlike the
    // typed writers, it raises the song length to its beat.
    auto [seq, listener] = listened();
    // Too short: nothing at all.
    for (std::int64_t length : {3, 0, -1}) {
        EXPECT_EQ(printed([&] { seq->createMetaEvent(2.0, length, {253, 127, 0, 1, 2, 3}, 0x7F); }), "");
    }
    EXPECT_TRUE(seq->getSequenceNode()->getTrack(0)->events().empty());

    EXPECT_EQ(printed([&] { seq->createMetaEvent(2.0, 6, {253, 127, 0, 1, 2, 3}, 0x7F); }),
              lines({"META: length: 6, data : [253, 127, 0, 1, 2, 3]"}));
    auto filed = seq->getSequenceNode()->getTrack(0)->events();
    ASSERT_EQ(filed.size(), 1u);
    auto node = std::dynamic_pointer_cast<MetaEvent>(filed[0]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type(), 0x7F);
    EXPECT_EQ(node->data(), (std::vector<uint8_t>{253, 127, 0, 1, 2, 3}));
    EXPECT_EQ(node->length(), 6u);
    EXPECT_EQ(trackEvents(seq->getTrack(0)),
              (std::vector<SeqEvent>{{2.0, kMusicEventType_Meta, storedMeta(0x7F, bytes({1, 2, 3}))}}));
    ASSERT_EQ(listener->calls.size(), 1u);
    EXPECT_EQ(listener->calls[0].requirement, "foundMetaEvent");
    EXPECT_EQ(seq->getLength(), 2.0);

    // Empty data: the node stays, nothing is written.
    EXPECT_EQ(printed([&] { seq->createMetaEvent(5.0, 10, {}, 0x01); }),
              lines({"META: length: 10, data : []",
                     "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt."}));
    filed = seq->getSequenceNode()->getTrack(0)->events();
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<MetaEvent>(filed[1])->data().empty());
    EXPECT_EQ(trackEvents(seq->getTrack(0)).size(), 1u);
    EXPECT_EQ(seq->getLength(), 2.0);

    // Fewer bytes than the length: only those held are written.
    seq->createMetaEvent(6.0, 10, {0xFD, 0x01, 0, 'h', 'i'}, 0x01);
    EXPECT_EQ(trackEvents(seq->getTrack(0)).back(), (SeqEvent{6.0, kMusicEventType_Meta, storedMeta(0x01, "hi")}));
    EXPECT_EQ(std::dynamic_pointer_cast<MetaEvent>(seq->getSequenceNode()->getTrack(0)->events().back())->length(),
              10u);
    drainMainQueue();
    // The raised length is read only after the drain, so the update is expected to arrive through
    // the main queue.
    EXPECT_EQ(seq->getLength(), 6.0);
}

// A refused write keeps the filed node but leaves the length and the delegate untouched. When the
// track lookup fails, the META line is not printed and the node count stays at one, so no second
// node is filed.
TEST_F(MIDISequenceMetaTest, GenericMetaEventFailures) {
    auto [seq, listener] = listened();
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewMetaEvent, -10853);
    EXPECT_EQ(printed([&] { seq->createMetaEvent(4.0, 4, {0xFD, 0x01, 0, 'x'}, 0x01); }),
              lines({"META: length: 4, data : [253, 1, 0, 120]",
                     "MIDISequence::Fehler: -10853. \nEs konnte kein META Event erzeugt werden."}) +
                  statusLines(-10853, "Ungültiger Event Typ."));
    EXPECT_EQ(seq->getSequenceNode()->getTrack(0)->events().size(), 1u);
    EXPECT_EQ(seq->getLength(), 1.0);
    EXPECT_TRUE(listener->calls.empty());

    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceGetIndTrack, -10859);
    EXPECT_EQ(printed([&] { seq->createMetaEvent(4.0, 4, {0xFD, 0x01, 0, 'x'}, 0x01); }),
              lines({"MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden."}) +
                  statusLines(-10859, "Falscher Spur Index.") + lines({"Fehler: Die Spur ist undefiniert."}));
    EXPECT_EQ(seq->getSequenceNode()->getTrack(0)->events().size(), 1u);
}
