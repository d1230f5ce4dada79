// The song tree as render records: the sequencer's owned records and the plain records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MIDISequence16.h"
#include "MIDISequences/MetaEvents.h"
#include "MIDISequences/MetaValueEvents.h"
#include "support/TestHelpers.h"

using ::testing::HasSubstr;

namespace {

// Builds a default-constructed node of the given type and sets only its position in beats and its
// channel. The tables use it for nodes whose constructors take no timing.
template <class Node>
std::shared_ptr<Node> at(double position, std::uint8_t channel = 0) {
    auto node = std::make_shared<Node>();
    node->setPosition(position);
    node->setChannel(channel);
    return node;
}

// The record tables assume the defaults 60 and 100 in their note-on bytes. Note-offs show 0 as
// their third byte even though the release velocity passed here is 64.
std::shared_ptr<MidiNoteEvent> noteAt(double position, float duration, std::uint8_t number = 60,
                                    std::uint8_t velocity = 100, std::uint8_t channel = 0) {
    return std::make_shared<MidiNoteEvent>(position, duration, channel, number, velocity, 64);
}

// Controller 7 with value 100, so each rendered record reads {0xB0 plus the channel, 7, 100}.
std::shared_ptr<MidiControllerEvent> controller(double position, std::uint8_t channel = 0) {
    return std::make_shared<MidiControllerEvent>(position, channel, 7, 100);
}

// Attaches a byte payload whose declared count is the vector's size, so a 70000-byte payload
// declares 70000.
template <class Node>
std::shared_ptr<Node> payload(double position, const std::vector<std::uint8_t>& data) {
    auto node = at<Node>(position);
    node->setData(static_cast<std::uint32_t>(data.size()), data);
    return node;
}

using Nodes = std::vector<std::shared_ptr<EventNode>>;

// Returns a sequence whose track 0 holds the given nodes. The queue is drained right after make()
// so that the log read after rendering holds only what the render wrote.
std::shared_ptr<MIDISequence> songOf(const Nodes& nodes) {
    auto sequence = MIDISequence::make();
    kivo::test::drainMainQueue();
    const auto track = sequence->sequenceNode()->getTrack(0);
    for (const auto& node : nodes) track->addEvent(node);
    return sequence;
}

// One expected sequencer record: sample time, record type and raw bytes, plus the beat position,
// duration and meta type kept beside the header. The defaults of 0.0, 0.0 and 127 apply to every
// row that leaves them out.
struct Record {
    std::int64_t time;
    std::uint8_t type;
    std::vector<std::uint8_t> bytes;
    double beats = 0.0;
    double duration = 0.0;
    std::uint8_t meta = 127;
};

// One row of the sequencer table: a sample rate, the nodes placed on track 0, and the records
// expected in list order.
struct RenderCase {
    const char* name;
    double rate;
    Nodes nodes;
    std::vector<Record> records;
    // Lines that must appear in the log, in this order.
    std::vector<std::string> log;
};

// In every row a beat lasts half a second of samples. Beat 1.0 at 48000 is 24000, and beat 1.5 at
// 44100 is 1.5 × 22050 = 33075. Beat -0.5 is -12000, and beat -0.00001 gives -0.24, which is
// truncated toward zero to 0 rather than floored to -1.
std::vector<RenderCase> sequencerCases() {
    // Kept as a float, like the note's duration parameter. 5/96 in single precision times 24000
    // lands just above 1250 and truncates to 1250. The record's duration and the note-off's beats
    // compare equal only to this float value widened to double.
    const float fiveNinetySixths = 5.0f / 96.0f;
    // Pitch-bend value with only its LSB set to 0x40. The row expects the record bytes in
    // MSB-then-LSB order, {0xE1, 0x00, 0x40}.
    auto bend = std::make_shared<PitchBend>();
    bend->setLsb(0x40);
    // Meta node at beat 1.0 with three data bytes. Its record is type 9 and holds 0xFD, the meta
    // type 0x51, a 0x00, then the data, with 0x51 also in the record's meta field.
    auto tempoMeta = at<MetaSetTempoEvent>(1.0);
    tempoMeta->setData({0x07, 0xA1, 0x20});
    // Gets one byte through the one-argument setData, unlike payload, which also passes a count.
    // The table expects this node to be dropped with the meta-length error.
    auto lengthless = at<MetaTextEvent>(0.0);
    lengthless->setData({0x41});
    // 70000 bytes is more than 65535, the largest 16-bit length. The record keeps only the first
    // 65535 bytes while the log still reports 70000.
    std::vector<std::uint8_t> huge(70000, 0x41);
    std::vector<std::uint8_t> hugeRecord(huge.begin(), huge.begin() + 65535);
    // A controller on channel 0x50 gives 0xB0 + 0x50 = 0x100, which wraps to status 0x00 in a
    // byte; it is logged as invalid yet still emitted. A note at 3.84e14 beats starts at 9.216e18
    // samples, inside the signed 64-bit range, but ends near 3.85e14 beats, about 9.24e18, past
    // it, so it yields nothing. Back-to-back notes list the note-off before the note-on at the
    // same sample.
    return {
        {"one beat at 48000", 48000, {controller(1.0)}, {{24000, 8, {0xB0, 7, 100}, 1.0}}, {}},
        {"one and a half at 44100", 44100, {controller(1.5)}, {{33075, 8, {0xB0, 7, 100}, 1.5}}, {}},
        {"negative half beat", 48000, {controller(-0.5)}, {{-12000, 8, {0xB0, 7, 100}, -0.5}}, {}},
        {"truncated toward zero", 48000, {controller(-0.00001)}, {{0, 8, {0xB0, 7, 100}, -0.00001}}, {}},
        {"note", 48000, {noteAt(2.0, 0.5)},
         {{48000, 8, {0x90, 60, 100}, 2.0, 0.5}, {60000, 8, {0x80, 60, 0}, 2.5}}, {}},
        {"note length in single precision", 48000, {noteAt(0.0, fiveNinetySixths)},
         {{0, 8, {0x90, 60, 100}, 0.0, fiveNinetySixths}, {1250, 8, {0x80, 60, 0}, fiveNinetySixths}}, {}},
        {"note of length 0", 48000, {noteAt(1.0, 0.0f)},
         {{24000, 8, {0x90, 60, 100}, 1.0}, {24000, 8, {0x80, 60, 0}, 1.0}}, {}},
        {"note-off before the next note-on", 48000, {noteAt(0.0, 1.0f), noteAt(1.0, 1.0f)},
         {{0, 8, {0x90, 60, 100}, 0.0, 1.0},
          {24000, 8, {0x80, 60, 0}, 1.0},
          {24000, 8, {0x90, 60, 100}, 1.0, 1.0},
          {48000, 8, {0x80, 60, 0}, 2.0}},
         {}},
        {"program change", 48000, {std::make_shared<MidiProgramChangeEvent>(0.0, 3, 10)}, {{0, 8, {0xC3, 0x0A}}}, {}},
        {"channel pressure", 48000, {std::make_shared<MidiChannelPressureEvent>(0.0, 1, 50)}, {{0, 8, {0xD1, 50}}}, {}},
        {"poly pressure", 48000, {std::make_shared<MidiPolyPressureEvent>(0.0, 2, 60, 70)},
         {{0, 8, {0xA2, 60, 70}}}, {}},
        {"pitch bend msb first", 48000, {std::make_shared<MidiPitchBendEvent>(0.0, 1, bend)},
         {{0, 8, {0xE1, 0x00, 0x40}}}, {}},
        {"status sum wraps", 48000, {controller(0.0, 0x50)}, {{0, 8, {0x00, 7, 100}}},
         {"INVALID EVENT (status): Kivo_Zell_Chorus_Extension.AUMIDIEventEx"}},
        {"meta carrier", 48000, {tempoMeta},
         {{24000, 9, {0xFD, 0x51, 0x00, 0x07, 0xA1, 0x20}, 1.0, 0.0, 0x51}}, {}},
        {"meta without data", 48000, {at<MetaEndOfTrackEvent>(0.0)}, {}, {"error: data count of meta is zero."}},
        {"meta of length 0", 48000, {lengthless}, {}, {"error: meta length is smaller than 1."}},
        {"system exclusive", 48000,
         {payload<SystemExclusiveEvent>(0.5, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})},
         {{12000, 9, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0.5}},
         {"\t\tlength: 6.", " S Y S E X : length = 6 : ()"}},
        {"user event beginning with 0", 48000, {payload<UserEvent>(0.0, {0x00, 0x01})}, {},
         {" U S E R E V E N T : length = 2 : ()", "error: data of user event is 0."}},
        {"user event without data", 48000, {at<UserEvent>(0.0)}, {},
         {" U S E R E V E N T : length = 0 : ()", "error: data of user event is 0."}},
        {"payload cut at the record's limit", 48000, {payload<UserEvent>(0.0, huge)}, {{0, 9, hugeRecord}},
         {" U S E R E V E N T : length = 70000 : ()"}},
        {"placeholder", 48000, {at<SystemClockEvent>(1.0)}, {{24000, 8, {0, 0, 0}, 0.0}},
         {"INVALID EVENT (status): Kivo_Zell_Chorus_Extension.AUMIDIEventEx"}},
        {"position not finite", 48000, {controller(std::nan(""))}, {}, {"error: event time out of range."}},
        {"position beyond 64 bits", 48000, {controller(1e300)}, {}, {"error: event time out of range."}},
        {"note end beyond 64 bits", 48000, {noteAt(3.84e14, 1e12f)}, {}, {"error: event time out of range."}},
    };
}

// Each expected line is searched for starting just past the previous match. The lines must
// therefore appear in the given order without overlapping, though other text may sit between them.
// A failing ASSERT_NE leaves only this helper, so the calling test goes on to the next row.
void expectLinesInOrder(const std::string& log, const std::vector<std::string>& lines, const char* name) {
    std::size_t from = 0;
    for (const auto& line : lines) {
        const auto at = log.find(line, from);
        ASSERT_NE(at, std::string::npos) << name << ": missing " << line << " in\n" << log;
        from = at + line.size();
    }
}

TEST(SequencerRenderEvents, RecordTable) {
    for (const auto& c : sequencerCases()) {
        auto sequence = songOf(c.nodes);
        // Renders at the row's rate with cable 2. Every record must carry that cable and a null
        // next pointer, and ids count up from 0 in list order.
        const auto list = sequence->nodesToAUMIDIEvent(c.rate, 2);
        std::string log = kivo::test::drainMainQueue();
        // The song has no tempo changes: the tempo walk says so first.
        const std::string emptyTempo = "MIDISequence::Warnung: Die Spur enthält keine Daten.\n";
        // The warning is checked as a prefix and then erased, so the row's log checks, including
        // the empty-log check, see only what the events produced.
        ASSERT_EQ(log.substr(0, emptyTempo.size()), emptyTempo) << c.name;
        log.erase(0, emptyTempo.size());
        // Stops the row before the loop if the sizes differ, since the loop indexes c.records by
        // the rendered list's positions.
        ASSERT_EQ(list.size(), c.records.size()) << c.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const AUMIDIEvent header = list[i]->event();
            const Record& want = c.records[i];
            EXPECT_EQ(header.eventSampleTime, want.time) << c.name << " #" << i;
            EXPECT_EQ(header.eventType, want.type) << c.name << " #" << i;
            // The header's length must equal the byte count, so a cut payload reports 65535 as
            // well.
            EXPECT_EQ(header.length, want.bytes.size()) << c.name << " #" << i;
            EXPECT_EQ(header.cable, 2) << c.name;
            EXPECT_EQ(header.next, nullptr);
            EXPECT_EQ(list[i]->array(), want.bytes) << c.name << " #" << i;
            EXPECT_EQ(list[i]->beats, want.beats) << c.name << " #" << i;
            EXPECT_EQ(list[i]->duration, want.duration) << c.name << " #" << i;
            EXPECT_EQ(list[i]->meta, want.meta) << c.name << " #" << i;
            EXPECT_EQ(list[i]->id, static_cast<std::int64_t>(i)) << c.name;
        }
        expectLinesInOrder(log, c.log, c.name);
        // A row with no expected lines demands an entirely empty log, so any stray message fails
        // it.
        if (c.log.empty()) {
            EXPECT_EQ(log, "") << c.name;
        }
    }
}

// With the tree set to null, rendering yields an empty list and queues no log text, not even the
// empty-tempo warning.
TEST(SequencerRenderEvents, NoTreeGivesNothing) {
    auto sequence = MIDISequence::make();
    sequence->setSequenceNode(nullptr);
    kivo::test::drainMainQueue();
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(48000).empty());
    EXPECT_EQ(kivo::test::drainMainQueue(), "");
}

// Events from tracks 0 and 1 merge into one time-ordered list. The pattern's channel 5 controller
// and the TempoEvent put straight into the tempo track produce no record.
TEST(SequencerRenderEvents, TracksMergeByTimeAndPatternsStayOut) {
    auto sequence = MIDISequence16::make();
    kivo::test::drainMainQueue();
    const auto tree = sequence->sequenceNode();
    tree->getTrack(1)->addEvent(controller(1.0, 1));
    tree->getTrack(0)->addEvent(controller(1.0, 0));
    tree->getTrack(0)->addEvent(controller(2.0, 0));
    tree->getTrack(1)->addEvent(controller(0.5, 1));
    auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(controller(0.0, 5));
    tree->getTrack(0)->addPattern(pattern);
    tree->getTempoTrack()->addEvent(std::make_shared<TempoEvent>());

    const auto list = sequence->nodesToAUMIDIEvent(48000, 3);
    std::vector<std::pair<std::int64_t, std::uint8_t>> order;
    // The first data byte is the status, so 0xB0 and 0xB1 tell track 0's controllers from track
    // 1's. Track 1's controller at beat 1.0 was added first, yet track 0's comes first at 24000.
    for (const auto& record : list) order.emplace_back(record->event().eventSampleTime, record->data()[0]);
    // Equal times: the lower track first.
    EXPECT_EQ(order, (std::vector<std::pair<std::int64_t, std::uint8_t>>{
                         {12000, 0xB1}, {24000, 0xB0}, {24000, 0xB1}, {48000, 0xB0}}));
    // Ids are renumbered from 0 over the merged list, and every event record takes the cable
    // argument 3.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]->id, static_cast<std::int64_t>(i));
        EXPECT_EQ(list[i]->event().cable, 3);
    }
    kivo::test::drainMainQueue();
}

// Tempo changes become meta carrier records set before the events: one for 120 at sample 0, and
// one for 60 at beat 2. At tempo 120, beat 2 is sample 48000.
TEST(SequencerRenderEvents, TempoCarriersComeFirstOnCableZero) {
    auto sequence = songOf({controller(0.0), controller(2.0)});
    sequence->setTempo(120.0);
    sequence->setTempo(60.0, 2.0);
    sequence->setCurrentTempo(90.0);
    kivo::test::drainMainQueue();
    const auto list = sequence->nodesToAUMIDIEvent(48000, 3);
    kivo::test::drainMainQueue();
    ASSERT_EQ(list.size(), 4u);
    // Expected carrier bytes for tempo 120 and tempo 60. Both begin with 0xFD 0x51, like the meta
    // carrier in the record table.
    const std::vector<std::uint8_t> at120{0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    const std::vector<std::uint8_t> at60{0xFD, 0x51, 0x3C, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
    EXPECT_EQ(list[0]->array(), at120);
    EXPECT_EQ(list[0]->event().eventSampleTime, 0);
    EXPECT_EQ(list[0]->event().cable, 0);
    EXPECT_EQ(list[0]->event().eventType, 9);
    // A carrier's duration field holds its tempo, 120.0 here.
    EXPECT_EQ(list[0]->duration, 120.0);
    EXPECT_EQ(list[1]->data()[0], 0xB0);
    EXPECT_EQ(list[1]->event().cable, 3);
    // At sample 48000 the carrier for 60 comes before the controller at the same time. Carriers
    // keep cable 0 while events take cable 3.
    EXPECT_EQ(list[2]->array(), at60);
    EXPECT_EQ(list[2]->event().eventSampleTime, 48000);
    EXPECT_EQ(list[2]->event().cable, 0);
    EXPECT_EQ(list[3]->event().eventSampleTime, 48000);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->id, static_cast<std::int64_t>(i));
    // After rendering, currentTempo reads 120, the first tempo, not the 90 set before the render.
    EXPECT_EQ(sequence->currentTempo(), 120.0);

    // A tree without events: only the carriers.
    auto empty = MIDISequence::make();
    empty->setTempo(100.0);
    kivo::test::drainMainQueue();
    // One tempo change with no events still yields a single carrier, with id 0.
    const auto carriers = empty->nodesToAUMIDIEvent(44100);
    kivo::test::drainMainQueue();
    ASSERT_EQ(carriers.size(), 1u);
    EXPECT_EQ(carriers[0]->id, 0);
}

// One row of the plain table, where each record keeps only a fixed three-byte data array.
struct PlainCase {
    const char* name;
    double rate;
    Nodes nodes;
    // time, type, three bytes
    std::vector<std::tuple<std::int64_t, std::uint8_t, std::array<std::uint8_t, 3>>> records;
    std::vector<std::string> log;
};

TEST(PlainRenderEvents, RecordTable) {
    auto bend = std::make_shared<PitchBend>();
    bend->setLsb(0x40);
    auto keySignature = at<MetaKeySignatureEvent>(0.0);
    keySignature->setData({0x00, 0x00});
    // Plain records keep at most three data bytes, zero-padded. A program change gets 0x00 as its
    // third byte, a text meta keeps only {0xFD, 0x01, 0x00}, and a sysex keeps its first byte and
    // logs a type error. A note at 2.0 of length 0.25 at 44100 ends at 2.25 × 22050 = 49612.5,
    // truncated to 49612. A negative length puts the note-off at beat 0.5 (12000), ahead of its
    // note-on.
    const std::vector<PlainCase> cases = {
        {"program change", 44100, {std::make_shared<MidiProgramChangeEvent>(1.5, 2, 5)},
         {{33075, 8, {0xC2, 0x05, 0x00}}}, {}},
        {"note", 44100, {noteAt(2.0, 0.25f)}, {{44100, 8, {0x90, 60, 100}}, {49612, 8, {0x80, 60, 0}}}, {}},
        {"note of length 0", 48000, {noteAt(1.0, 0.0f)}, {{24000, 8, {0x90, 60, 100}}, {24000, 8, {0x80, 60, 0}}}, {}},
        {"negative length", 48000, {noteAt(1.0, -0.5f)}, {{12000, 8, {0x80, 60, 0}}, {24000, 8, {0x90, 60, 100}}}, {}},
        {"note-off before the next note-on", 48000, {noteAt(0.0, 1.0f), noteAt(1.0, 1.0f)},
         {{0, 8, {0x90, 60, 100}}, {24000, 8, {0x80, 60, 0}}, {24000, 8, {0x90, 60, 100}}, {48000, 8, {0x80, 60, 0}}},
         {}},
        {"pitch bend", 48000, {std::make_shared<MidiPitchBendEvent>(0.0, 1, bend)}, {{0, 8, {0xE1, 0x00, 0x40}}}, {}},
        {"channel pressure", 48000, {std::make_shared<MidiChannelPressureEvent>(0.0, 3, 60)},
         {{0, 8, {0xD3, 60, 0}}}, {}},
        {"key signature of C major", 48000, {keySignature}, {}, {}},
        {"text meta", 48000, {payload<MetaTextEvent>(1.0, {0x49, 0x6E, 0x74, 0x72, 0x6F})},
         {{24000, 8, {0xFD, 0x01, 0x00}}}, {}},
        {"end of track", 48000, {at<MetaEndOfTrackEvent>(0.0)}, {}, {}},
        {"system exclusive", 48000, {payload<SystemExclusiveEvent>(0.0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})},
         {{0, 9, {0xF0, 0x00, 0x00}}}, {"INVALID EVENT (type): "}},
        {"user event beginning with 0", 48000, {payload<UserEvent>(0.0, {0x00, 0x01})}, {}, {}},
        {"clock", 48000, {at<SystemClockEvent>(0.0)}, {}, {"stop"}},
        {"tempo node in a track", 48000, {std::make_shared<TempoEvent>()}, {}, {"stop"}},
        {"position not finite", 48000, {controller(INFINITY)}, {}, {"error: event time out of range."}},
    };
    for (const auto& c : cases) {
        auto sequence = songOf(c.nodes);
        // Plain rendering takes no cable argument: every record has cable 0 and length 3. The log
        // is compared with no warning prefix removed, so this path queues no empty-tempo warning.
        const auto list = sequence->nodesToPlainAUMIDIEvent(c.rate);
        const std::string log = kivo::test::drainMainQueue();
        ASSERT_EQ(list.size(), c.records.size()) << c.name;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& [time, type, bytes] = c.records[i];
            EXPECT_EQ(list[i].eventSampleTime, time) << c.name << " #" << i;
            EXPECT_EQ(list[i].eventType, type) << c.name << " #" << i;
            EXPECT_EQ(list[i].length, 3) << c.name;
            EXPECT_EQ(list[i].cable, 0) << c.name;
            EXPECT_EQ(list[i].next, nullptr);
            EXPECT_EQ((std::array<std::uint8_t, 3>{list[i].data[0], list[i].data[1], list[i].data[2]}), bytes)
                << c.name << " #" << i;
        }
        expectLinesInOrder(log, c.log, c.name);
        if (c.log.empty()) {
            EXPECT_EQ(log, "") << c.name;
        }
    }
}

// An empty tree, and then no tree at all, both render to nothing and queue no log text.
TEST(PlainRenderEvents, EmptyTreesGiveNothing) {
    auto sequence = MIDISequence::make();
    kivo::test::drainMainQueue();
    EXPECT_TRUE(sequence->nodesToPlainAUMIDIEvent(48000).empty());
    sequence->setSequenceNode(nullptr);
    EXPECT_TRUE(sequence->nodesToPlainAUMIDIEvent(48000).empty());
    EXPECT_EQ(kivo::test::drainMainQueue(), "");
}

}  // namespace
