/*
 * Checks how MIDISequence reads a platform music sequence into its event-node tree and reports
 * each new node to its delegate. Inputs come either from CSV text that csvmidi turns into a MIDI
 * file, or from tracks built directly with platform calls and MusicSequenceTestHooks, which can
 * insert raw event records or make a chosen platform call fail. Every test uses one fixture
 * sequence created with sixteen tracks and a Listener delegate. Each test sets or loads a
 * sequence, runs musicSequenceToSequenceNode, then compares the listener's calls, the node fields,
 * the captured stdout and summaries of the tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "Foundation/URL.h"
#include "MIDISequences/MIDISequence.h"
#include "MIDISequences/MetaEvents.h"
#include "support/SequenceListener.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::Listener;
using kivo::test::lines;
using kivo::test::OwnedSequence;
using kivo::test::printed;
using kivo::test::statusLines;
using kivo::test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// The line the reader prints once for each event record too short for its type; each such record
// then yields no node and no delegate call.
const std::string kNullEvent = "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!\n";

// Wraps track bodies in a format-1 header with the given track count and 480 ticks per beat, then
// the end-of-file record. At that resolution tick 240 is beat 0.5, which the position checks below
// depend on.
std::string csvFile(int tracks, const std::string& body) {
    return "0, 0, Header, 1, " + std::to_string(tracks) + ", 480\n" + body + "0, 0, End_of_file\n";
}

// A track of the CSV form: its events, each "tick, Kind, fields", ending at the last one.
std::string csvTrack(int number, const std::vector<std::string>& events) {
    // Each event string starts with its tick, so stol reads just that number; End_track lands on
    // the largest tick, or on 0 for a track with no events.
    std::string out = std::to_string(number) + ", 0, Start_track\n";
    long end = 0;
    for (const auto& e : events) {
        out += std::to_string(number) + ", " + e + "\n";
        end = std::max(end, std::stol(e));
    }
    return out + std::to_string(number) + ", " + std::to_string(end) + ", End_track\n";
}

// Builds a comma-led list of count values counting up from first, each taken mod 128 so it stays a
// 7-bit data byte; count 3 from 1 gives ", 1, 2, 3".
std::string byteList(std::size_t count, uint8_t first) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += ", " + std::to_string((first + i) % 128);
    return out;
}

// Velocity is always 100 and release velocity 0. The ASSERT fails only this helper, not the
// calling test.
void addNote(MusicTrack track, double time, uint8_t channel, uint8_t note, float duration = 1.0f) {
    const MIDINoteMessage m{channel, note, 100, 0, duration};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, time, &m), noErr);
}

// The status byte holds both the message kind and the channel, so 0xB4 is a controller on channel
// 4, as the assignment checks below expect.
void addChannel(MusicTrack track, double time, uint8_t status, uint8_t d1, uint8_t d2 = 0) {
    const MIDIChannelMessage m{status, d1, d2, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &m), noErr);
}

// The node's class and the fields that tell two nodes apart, for comparing trees.
std::string summary(const EventNode& node) {
    // Two trees compare equal only when their nodes come in the same order with the same class,
    // position, channel and these per-kind fields. A node that matches several casts, such as a
    // meta subclass, gets each matching part appended.
    std::ostringstream out;
    out << typeid(node).name() << " @" << node.position() << " ch" << int(node.channel());
    if (auto n = dynamic_cast<const MidiNoteEvent*>(&node))
        out << " note " << int(n->number()) << "/" << int(n->velocity()) << "/" << n->duration();
    if (auto n = dynamic_cast<const MidiControllerEvent*>(&node)) out << " cc " << int(n->number()) << "=" << int(n->value());
    if (auto n = dynamic_cast<const MidiProgramChangeEvent*>(&node)) out << " pc " << int(n->value());
    if (auto n = dynamic_cast<const MidiPitchBendEvent*>(&node))
        out << " bend " << int(n->bend()->msb()) << "," << int(n->bend()->lsb());
    if (auto n = dynamic_cast<const TempoEvent*>(&node)) out << " bpm " << n->value();
    if (auto n = dynamic_cast<const UserEvent*>(&node)) {
        out << " len " << n->length() << " data";
        for (uint8_t b : n->data()) out << " " << int(b);
    }
    if (auto n = dynamic_cast<const MetaEvent*>(&node)) out << " type " << int(n->type());
    return out.str();
}

// Per tree track (the tempo track first) the summaries of its nodes.
std::vector<std::vector<std::string>> treeSummary(const SequenceNode& tree) {
    // The tempo track comes first, then the tree tracks in index order; a second pass or a
    // saved-and-reloaded file must produce the same nested lists.
    std::vector<std::vector<std::string>> out;
    auto add = [&](const TrackNode& track) {
        out.emplace_back();
        for (const auto& e : track.events()) out.back().push_back(summary(*e));
    };
    add(*tree.getTempoTrack());
    for (const auto& t : tree.tracks()) add(*t);
    return out;
}

// Total nodes over the tempo track and every tree track; failing-call rows compare it against how
// many of their events survived.
std::size_t nodeCount(const SequenceNode& tree) {
    std::size_t n = tree.getTempoTrack()->events().size();
    for (const auto& t : tree.tracks()) n += t->events().size();
    return n;
}

class MIDISequenceReaderTest : public ::testing::Test {
protected:
    // create(16) gives the sixteen tree tracks that treeTrack indexes, and the delegate is
    // attached before any pass so every found-event call reaches the listener. The queue is
    // drained before and after.
    void SetUp() override {
        drainMainQueue();
        seq = MIDISequence::make();
        seq->create(16);
        listener = std::make_shared<Listener>();
        seq->setDelegate(listener);
        drainMainQueue();
    }
    void TearDown() override {
        // Hooks are cleared first so a failure armed by the test and not yet used cannot hit the
        // teardown calls.
        MusicSequenceTestHooks::reset();
        seq.reset();
        drainMainQueue();
    }

    // Converts the CSV form with csvmidi into a file in the test's folder.
    std::string midiFile(const std::string& csv, const std::string& name = "fixture") {
        // The CSV and MIDI files share a base name inside the test's temporary folder, so a second
        // call with the default name overwrites the first pair.
        const auto in = dir.path() / (name + ".csv");
        const auto out = dir.path() / (name + ".mid");
        kivo::test::writeText(in, csv);
        // A failed conversion marks the test failed and prints the CSV, but the path is still
        // returned.
        EXPECT_TRUE(kivo::test::runProgram({"csvmidi", "-z", in.string(), out.string()}).has_value()) << csv;
        return out.string();
    }

    // Loads the file with the file's own track layout and reads it; the output printed.
    std::string loadAndRead(const std::string& path, MusicSequenceLoadFlags flag = 0) {
        // The load flag is set before loading so it applies to this file. printed captures
        // everything written during both the load and the conversion, so tests can demand exact
        // warning and error lines or none.
        seq->setLoadFlag(flag);
        return printed([&] {
            seq->loadFromFile(URL::fileURLWithPath(path));
            seq->musicSequenceToSequenceNode();
        });
    }

    // at() throws std::out_of_range for an index past the tree's tracks rather than returning
    // null.
    std::shared_ptr<TrackNode> treeTrack(uint16_t i) const { return seq->getSequenceNode()->tracks().at(i); }

    TempDir dir;
    std::shared_ptr<MIDISequence> seq;
    std::shared_ptr<Listener> listener;
};

}  // namespace

// MARK: - Channel and system messages

TEST_F(MIDISequenceReaderTest, ChannelAndSystemMessagesFromAFileBecomeTheirNodes) {
    // One expected outcome per CSV event: the delegate call's name, the tree track and channel of
    // the node, and an optional check of its own fields.
    struct Row {
        std::string csv;
        std::string requirement;
        uint16_t treeTrack;
        uint8_t channel;
        std::function<void(const EventNode&)> check;
    };
    const std::vector<Row> rows = {
        {"Poly_aftertouch_c, 3, 60, 70", "foundPolyPressureEvent", 3, 3,
         [](const EventNode& e) {
             auto& n = dynamic_cast<const MidiPolyPressureEvent&>(e);
             EXPECT_EQ(n.number(), 60);
             EXPECT_EQ(n.value(), 70);
         }},
        {"Control_c, 3, 7, 100", "foundControllerEvent", 3, 3,
         [](const EventNode& e) {
             auto& n = dynamic_cast<const MidiControllerEvent&>(e);
             EXPECT_EQ(n.number(), 7);
             EXPECT_EQ(n.value(), 100);
         }},
        {"Program_c, 5, 12", "foundProgramChangeEvent", 5, 5,
         [](const EventNode& e) { EXPECT_EQ(dynamic_cast<const MidiProgramChangeEvent&>(e).value(), 12); }},
        {"Channel_aftertouch_c, 6, 33", "foundChannelPressureEvent", 6, 6,
         [](const EventNode& e) { EXPECT_EQ(dynamic_cast<const MidiChannelPressureEvent&>(e).value(), 33); }},
        // 8192: first data byte 0x00, second 0x40.
        {"Pitch_bend_c, 2, 8192", "foundPitchBendEvent", 2, 2,
         [](const EventNode& e) {
             auto& n = dynamic_cast<const MidiPitchBendEvent&>(e);
             EXPECT_EQ(n.bend()->msb(), 0x00);
             EXPECT_EQ(n.bend()->lsb(), 0x40);
         }},
        {"System_exclusive_packet, 2, 241, 53", "foundSystemTimeCodeEvent", 0, 0,
         [](const EventNode& e) { EXPECT_EQ(dynamic_cast<const SystemTimeCodeEvent&>(e).value(), 53); }},
        {"System_exclusive_packet, 3, 242, 16, 32", "foundSystemSongPositionPointerEvent", 0, 0,
         [](const EventNode& e) {
             auto& n = dynamic_cast<const SystemSongPositionPointerEvent&>(e);
             EXPECT_EQ(n.msb(), 0x10);
             EXPECT_EQ(n.lsb(), 0x20);
         }},
        {"System_exclusive_packet, 2, 243, 9", "foundSystemSongSelectEvent", 0, 0,
         [](const EventNode& e) { EXPECT_EQ(dynamic_cast<const SystemSongSelectEvent&>(e).value(), 9); }},
        {"System_exclusive_packet, 1, 246", "foundSystemTuneRequestEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 248", "foundSystemClockEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 250", "foundSystemStartEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 251", "foundSystemContinueEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 252", "foundSystemStopEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 254", "foundSystemActiveSensingEvent", 0, 0, nullptr},
        {"System_exclusive_packet, 1, 255", "foundSystemResetEvent", 0, 0, nullptr},
    };
    std::vector<std::string> events;
    // Row i is put at tick 240 × (i + 1), that is beat 0.5 × (i + 1) at 480 ticks per beat; the
    // third row, at tick 720, must sit at beat 1.5.
    for (std::size_t i = 0; i < rows.size(); ++i) events.push_back(std::to_string(240 * (i + 1)) + ", " + rows[i].csv);
    // File track 1 is the empty tempo track, and all rows share file track 2. Channel messages end
    // up on the tree track matching their channel, while system packets go to tree track 0 with
    // channel 0.
    const auto path = midiFile(csvFile(2, csvTrack(1, {}) + csvTrack(2, events)));
    EXPECT_EQ(loadAndRead(path), "");

    // Exactly one delegate call per row, in file order, so call i belongs to row i.
    ASSERT_EQ(listener->calls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].csv);
        const auto& call = listener->calls[i];
        EXPECT_EQ(call.requirement, rows[i].requirement);
        EXPECT_TRUE(call.filed);
        EXPECT_EQ(call.event->track(), treeTrack(rows[i].treeTrack));
        EXPECT_EQ(call.event->position(), 0.5 * (i + 1));
        EXPECT_EQ(call.event->channel(), rows[i].channel);
        if (rows[i].check) rows[i].check(*call.event);
    }
    // The last channel kind read from file track 0 was on channel 2; the program of channel 5.
    EXPECT_EQ(seq->getChannelAssignment(0), 2);
    // Channel 5's patch comes from the Program_c row's value 12.
    EXPECT_EQ(seq->getPatchForChannel(5), 12);
    // The length is the beat of the last event: fifteen rows end at 0.5 × 15 = 7.5.
    EXPECT_EQ(seq->getLength(), 0.5 * rows.size());
}

TEST_F(MIDISequenceReaderTest, StatusesOutsideTheChannelAndSystemKinds) {
    // Rows without a node, and statuses below 0xA0 that become unknown events on track 0. The
    // platform makes no such channel message; they are put in as raw records.
    OwnedSequence source;
    MusicTrack track = source.newTrack();
    // A controller on channel 4 at beat 0 sets track 0's channel to 4, which the later records
    // must leave alone.
    addChannel(track, 0.0, 0xB4, 1, 2);
    // These statuses give neither a node nor a delegate call and print nothing.
    const std::vector<uint8_t> silent = {0xF0, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD};
    const std::vector<uint8_t> unknown = {0x90, 0x80, 0x00, 0x7F};
    double t = 1.0;
    // Record type 7 is the kind addChannel writes, as the diagnostics dump shows. t++ gives each
    // record its own beat: the six silent ones take beats 1 to 6 and the four unknown ones beats 7
    // to 10.
    for (uint8_t s : silent) ASSERT_EQ(MusicSequenceTestHooks::insertEvent(track, t++, 7, {s, 1, 2, 0}), noErr);
    for (uint8_t s : unknown) ASSERT_EQ(MusicSequenceTestHooks::insertEvent(track, t++, 7, {s, 1, 2, 0}), noErr);
    seq->setMusicSequence(source);
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), "");

    ASSERT_EQ(listener->calls.size(), 1 + unknown.size());
    EXPECT_EQ(listener->calls[0].requirement, "foundControllerEvent");
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        const auto& call = listener->calls[1 + i];
        EXPECT_EQ(call.requirement, "foundUnknownEvent");
        EXPECT_EQ(call.event->track(), treeTrack(0));
        // Unknown nodes keep their record's beat, 1.0 + 6 + i, and carry channel 0 whatever status
        // they had.
        EXPECT_EQ(call.event->position(), 1.0 + silent.size() + i);
        EXPECT_EQ(call.event->channel(), 0);
    }
    // Neither kind changes the track's channel.
    EXPECT_EQ(seq->getChannelAssignment(0), 4);
    // t was stepped once past the last record, so t − 1 = 10 is the last record's beat and the
    // expected length.
    EXPECT_EQ(seq->getLength(), t - 1);
}

// MARK: - Meta events

TEST_F(MIDISequenceReaderTest, EveryMetaKindBecomesItsNodeOnItsTrack) {
    // onFileTrack rows land on tree track 2 and the rest on tree track 0, as the track check below
    // shows.
    struct Row {
        std::string csv;
        std::string requirement;
        uint8_t type;
        Bytes data;
        bool onFileTrack;
    };
    // Payload bytes as stored: the tempo 500000 is 0x07A120 in three big-endian bytes, the
    // sequence number 7 takes two bytes, and "major" becomes a 0 byte.
    const std::vector<Row> rows = {
        {"Sequence_number, 7", "foundMetaSequenceNumberEvent", 0x00, {0, 7}, false},
        {"Text_t, \"ab\"", "foundMetaTextEvent", 0x01, {'a', 'b'}, false},
        {"Copyright_t, \"c\"", "foundMetaCopyrightEvent", 0x02, {'c'}, false},
        {"Title_t, \"Bass\"", "foundMetaTrackNameEvent", 0x03, {'B', 'a', 's', 's'}, true},
        {"Instrument_name_t, \"i\"", "foundMetaInstrumentNameEvent", 0x04, {'i'}, true},
        {"Lyric_t, \"la\"", "foundMetaLyricsEvent", 0x05, {'l', 'a'}, false},
        {"Marker_t, \"m\"", "foundMetaMarkerEvent", 0x06, {'m'}, false},
        {"Cue_point_t, \"q\"", "foundMetaCuePointEvent", 0x07, {'q'}, false},
        {"Unknown_meta_event, 8, 1, 80", "foundMetaProgramNameEvent", 0x08, {80}, true},
        {"Unknown_meta_event, 9, 1, 68", "foundMetaDeviceNameEvent", 0x09, {68}, true},
        {"Channel_prefix, 4", "foundMetaChannelPrefixEvent", 0x20, {4}, true},
        {"MIDI_port, 1", "foundMetaMidiPortEvent", 0x21, {1}, false},
        // Outside the first track a tempo stays a meta event.
        {"Tempo, 500000", "foundMetaSetTempoEvent", 0x51, {0x07, 0xA1, 0x20}, false},
        {"SMPTE_offset, 1, 2, 3, 4, 5", "foundMetaSMTPOffsetEvent", 0x54, {1, 2, 3, 4, 5}, false},
        {"Time_signature, 3, 2, 24, 8", "foundMetaTimeSignatureEvent", 0x58, {3, 2, 24, 8}, false},
        {"Key_signature, 2, \"major\"", "foundMetaKeySignatureEvent", 0x59, {2, 0}, false},
        {"Sequencer_specific, 3, 1, 2, 3", "foundMetaSequencerSpecificEvent", 0x7F, {1, 2, 3}, false},
        {"Unknown_meta_event, 75, 2, 9, 8", "foundMetaUnknownEvent", 0xFF, {9, 8}, false},
    };
    std::vector<std::string> events;
    // Row i is at tick 480 × i, that is beat i.
    for (std::size_t i = 0; i < rows.size(); ++i) events.push_back(std::to_string(480 * i) + ", " + rows[i].csv);
    // The metas sit in file track 2; the tempo track's own track name goes to track 0.
    const auto path = midiFile(csvFile(4, csvTrack(1, {"0, Title_t, \"Song\""}) + csvTrack(2, {}) +
                                              csvTrack(3, {}) + csvTrack(4, events)));
    // Exactly one warning, from the type-75 row that no named meta kind covers.
    EXPECT_EQ(loadAndRead(path), "MIDISequence::Warnung: Unbekanntes Meta Event erhalten.\n");

    // The extra first call is the tempo track's Title_t, which goes to tree track 0 ahead of the
    // rows.
    ASSERT_EQ(listener->calls.size(), rows.size() + 1);
    EXPECT_EQ(listener->calls[0].requirement, "foundMetaTrackNameEvent");
    EXPECT_EQ(listener->calls[0].event->track(), treeTrack(0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].csv);
        const auto& call = listener->calls[i + 1];
        EXPECT_EQ(call.requirement, rows[i].requirement);
        EXPECT_TRUE(call.filed);
        auto meta = std::dynamic_pointer_cast<MetaEvent>(call.event);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->type(), rows[i].type);
        EXPECT_EQ(meta->length(), rows[i].data.size());
        EXPECT_EQ(meta->data(), rows[i].data);
        EXPECT_EQ(meta->position(), static_cast<double>(i));
        EXPECT_EQ(meta->track(), treeTrack(rows[i].onFileTrack ? 2 : 0));
    }
    // Eighteen rows at beats 0 to 17 give a length of 17.
    EXPECT_EQ(seq->getLength(), static_cast<double>(rows.size() - 1));
}

TEST_F(MIDISequenceReaderTest, EndOfTrackAndLongMetaPayloads) {
    // No file keeps its end-of-track event as an event; the platform call puts one in.
    OwnedSequence source;
    MusicTrack t0 = source.newTrack();
    MusicTrack t1 = source.newTrack();
    // An end-of-track meta with an empty payload, put at beat 3 on the second track.
    auto meta = kivo::test::metaBytes(0x2F, "");
    ASSERT_EQ(MusicTrackNewMetaEvent(t1, 3.0, reinterpret_cast<const MIDIMetaEvent*>(meta.data())), noErr);
    // A 1500-byte payload whose byte i is i × 7 cut to a char, so the kept prefix can be compared
    // exactly.
    std::string big(1500, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    auto specific = kivo::test::metaBytes(0x7F, big);
    ASSERT_EQ(MusicTrackNewMetaEvent(t0, 1.0, reinterpret_cast<const MIDIMetaEvent*>(specific.data())), noErr);
    seq->setMusicSequence(source);
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), "");

    // Track 0's event at beat 1 is reported before track 1's at beat 3, so the sequencer-specific
    // node is call 0.
    ASSERT_EQ(listener->calls.size(), 2u);
    auto sp = std::dynamic_pointer_cast<MetaSequencerSpecificEvent>(listener->calls[0].event);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->length(), 1500u);
    // The node keeps the full length of 1500 but holds only the first 1024 bytes.
    EXPECT_EQ(sp->data(), Bytes(big.begin(), big.begin() + 1024));
    auto eot = std::dynamic_pointer_cast<MetaEndOfTrackEvent>(listener->calls[1].event);
    ASSERT_NE(eot, nullptr);
    EXPECT_EQ(eot->length(), 0u);
    EXPECT_TRUE(eot->data().empty());
    // The end-of-track node keeps its file track, tree track 1, and has length 0 and no data.
    EXPECT_EQ(eot->track(), treeTrack(1));
}

// MARK: - System exclusive, user and other events

TEST_F(MIDISequenceReaderTest, SysExPayloadsUpTo1024BytesReachTheNode) {
    // The file's bytes after F0; the record adds the F0.
    for (std::size_t size : {6u, 1024u, 1500u}) {
        SCOPED_TRACE(size);
        // The listener lives across iterations, so its calls are cleared before each load.
        listener->calls.clear();
        // The CSV length counts the bytes after F0: size − 2 data bytes plus F7. For size 6 that
        // reads "960, System_exclusive, 5, 1, 2, 3, 4, 247", and the node holds F0 1 2 3 4 F7 with
        // length 6.
        const std::string csv = "960, System_exclusive, " + std::to_string(size - 1) + byteList(size - 2, 1) + ", 247";
        const auto path = midiFile(csvFile(2, csvTrack(1, {}) + csvTrack(2, {csv})));
        EXPECT_EQ(loadAndRead(path), "");
        ASSERT_EQ(listener->calls.size(), 1u);
        EXPECT_EQ(listener->calls[0].requirement, "foundSysExEvent");
        auto node = std::dynamic_pointer_cast<SystemExclusiveEvent>(listener->calls[0].event);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->track(), treeTrack(0));
        // Tick 960 at 480 ticks per beat is beat 2.
        EXPECT_EQ(node->position(), 2.0);
        EXPECT_EQ(node->length(), size);
        Bytes expected{0xF0};
        for (std::size_t i = 0; i + 2 < size; ++i) expected.push_back(static_cast<uint8_t>((1 + i) % 128));
        expected.push_back(0xF7);
        // Past 1024 bytes the data is cut while length keeps the full size, as for meta payloads.
        expected.resize(std::min<std::size_t>(size, 1024));
        EXPECT_EQ(node->data(), expected);
        EXPECT_EQ(node->statusMask(), 0xF0);
    }
}

TEST_F(MIDISequenceReaderTest, NotesAndTheKindsNoFileCarries) {
    OwnedSequence source;
    MusicTrack tempo = source.tempoTrack();
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 90.0), noErr);
    MusicTrack t0 = source.newTrack();
    MusicTrack t1 = source.newTrack();
    // A note on channel 9 from track t0 is filed on tree track 9, as checked below.
    addNote(t0, 0.5, 9, 60, 2.0f);
    const MusicEventUserData empty{0, {0}};
    ASSERT_EQ(MusicTrackNewUserEvent(t1, 1.0, &empty), noErr);
    // A raw user record: a length field of 3 in its first four bytes, then the three payload
    // bytes.
    const Bytes user = {3, 0, 0, 0, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(MusicTrackNewUserEvent(t1, 1.5, reinterpret_cast<const MusicEventUserData*>(user.data())), noErr);
    const ParameterEvent parameter{7, 0, 0, 0.5f};
    ASSERT_EQ(MusicTrackNewParameterEvent(t1, 2.0, &parameter), noErr);
    const AUPresetEvent preset{0, 0, &parameter};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(t1, 2.5, &preset), noErr);
    // Three records of types with no node kind, each two bytes, all at beat 3; each gives one
    // foundUnknownEvent.
    for (MusicEventType type : {0u, 2u, 11u}) ASSERT_EQ(MusicSequenceTestHooks::insertEvent(t1, 3.0, type, {1, 2}), noErr);
    // An extended note leaves no node but raises the length.
    const ExtendedNoteOnEvent extended{1, 0, 1.0f, 2, 60.0f, 100.0f};
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(t1, 12.0, &extended), noErr);
    seq->setMusicSequence(source);
    // Queued work from setMusicSequence is drained before the capture opens, so the capture sees
    // only the pass.
    drainMainQueue();
    {
        // Every call is made on the reading thread before the pass returns.
        kivo::test::StdoutCapture capture;
        seq->musicSequenceToSequenceNode();
        // The count is checked before the queue is drained, so all nine calls must already have
        // been made by the time the pass returns.
        EXPECT_EQ(listener->calls.size(), 9u);
        std::string out = capture.take();
        // Work drained from the main queue after the pass must print nothing either.
        EXPECT_EQ(out + drainMainQueue(), "");
    }

    const std::vector<std::string> order = {"foundTempoEvent",     "foundNoteEvent",    "foundUserEvent",
                                            "foundUserEvent",      "foundParameterEvent", "foundAUPresetEvent",
                                            "foundUnknownEvent",   "foundUnknownEvent", "foundUnknownEvent"};
    ASSERT_EQ(listener->calls.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(listener->calls[i].requirement, order[i]);
        EXPECT_TRUE(listener->calls[i].filed);
    }
    auto tempoNode = std::dynamic_pointer_cast<TempoEvent>(listener->calls[0].event);
    EXPECT_EQ(tempoNode->value(), 90.0);
    EXPECT_EQ(tempoNode->track(), seq->getSequenceNode()->getTempoTrack());
    auto note = std::dynamic_pointer_cast<MidiNoteEvent>(listener->calls[1].event);
    EXPECT_EQ(note->track(), treeTrack(9));
    EXPECT_EQ(note->channel(), 9);
    EXPECT_EQ(note->number(), 60);
    EXPECT_EQ(note->velocity(), 100);
    EXPECT_EQ(note->duration(), 2.0f);
    EXPECT_EQ(note->position(), 0.5);
    auto u0 = std::dynamic_pointer_cast<UserEvent>(listener->calls[2].event);
    EXPECT_EQ(u0->length(), 0u);
    EXPECT_TRUE(u0->data().empty());
    auto u1 = std::dynamic_pointer_cast<UserEvent>(listener->calls[3].event);
    EXPECT_EQ(u1->length(), 3u);
    EXPECT_EQ(u1->data(), (Bytes{0xAA, 0xBB, 0xCC}));
    // User, parameter, preset and unknown nodes all go to tree track 0, although their records
    // came from t1.
    for (std::size_t i = 2; i < order.size(); ++i) EXPECT_EQ(listener->calls[i].event->track(), treeTrack(0));
    // The length is 12, the beat of the extended note, which is the last record.
    EXPECT_EQ(seq->getLength(), 12.0);
    // Track t0 holds only a channel-9 note, so entry 0 is 9; t1 has no channel message and keeps
    // 0.
    EXPECT_EQ(seq->getChannelAssignment(0), 9);
    EXPECT_EQ(seq->getChannelAssignment(1), 0);
}

// Each row is a record shorter than its type needs, or one whose length field names more bytes
// than follow. Every row prints its line once and leaves no node. The controller at beat 20 checks
// that the walk goes on past them.
TEST_F(MIDISequenceReaderTest, EventsWithoutTheirWholeRecordAreSkipped) {
    OwnedSequence source;
    MusicTrack t = source.newTrack();
    struct Row {
        MusicEventType type;
        Bytes bytes;
        std::string line;
    };
    const std::vector<Row> rows = {
        {6, {}, kNullEvent},
        {6, {0, 60, 100}, kNullEvent},
        {3, {0, 0, 0, 0}, kNullEvent},
        {1, {1, 0, 0, 0}, kNullEvent},
        {7, {0xB0, 1}, kNullEvent},
        {9, {1, 2}, kNullEvent},
        {10, {1, 2}, kNullEvent},
        {4, {1, 0}, kNullEvent},
        // A length field naming more bytes than the event holds.
        {4, {10, 0, 0, 0, 1, 2}, kNullEvent},
        {5, {0x01, 0, 0, 0, 200, 0, 0, 0, 'a', 'b'}, kNullEvent},
        {5, {0x01, 0, 0}, kNullEvent},
        {8, {}, "MIDISequence::Error: Sysex event pointer is nil.\n"},
        {8, {100, 0, 0, 0, 0xF0, 0xF7}, kNullEvent},
    };
    std::string expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(MusicSequenceTestHooks::insertEvent(t, static_cast<double>(i), rows[i].type, rows[i].bytes), noErr);
        expected += rows[i].line;
    }
    addChannel(t, 20.0, 0xB1, 7, 9);
    seq->setMusicSequence(source);
    // The lines come in record order, one per row, with the nil-pointer wording only for the empty
    // type-8 record.
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), expected);
    ASSERT_EQ(listener->calls.size(), 1u);
    EXPECT_EQ(listener->calls[0].requirement, "foundControllerEvent");
    EXPECT_EQ(nodeCount(*seq->getSequenceNode()), 1u);
    // The controller at beat 20 is the last record, so it sets the length.
    EXPECT_EQ(seq->getLength(), 20.0);
}

// MARK: - Channel assignments and patches

TEST_F(MIDISequenceReaderTest, ChannelAssignmentsAndPatches) {
    // Before any pass every entry reads 0, including indexes 16 and 255 past the sixteen channels.
    for (int c : {0, 1, 15, 16, 255}) {
        EXPECT_EQ(seq->getChannelAssignment(c), 0);
        EXPECT_EQ(seq->getPatchForChannel(c), 0);
    }
    OwnedSequence source;
    MusicTrack tempo = source.tempoTrack();
    // Channel events on the tempo track file nodes but change no entry.
    addChannel(tempo, 0.0, 0xC4, 3);
    MusicTrack t0 = source.newTrack();
    MusicTrack t1 = source.newTrack();
    MusicTrack t2 = source.newTrack();
    // Two program changes on channel 2; the later value, 7, is the one kept.
    addChannel(t0, 0.0, 0xC2, 5);
    addChannel(t0, 1.0, 0xC2, 7);
    addNote(t1, 0.0, 9, 60);
    addNote(t1, 1.0, 9, 62);
    // A controller on channel 3 followed by a note on channel 11: the later message decides t2's
    // channel.
    addChannel(t2, 0.0, 0xB3, 1, 1);
    addNote(t2, 1.0, 11, 64);
    seq->setMusicSequence(source);
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), "");
    EXPECT_EQ(seq->getChannelAssignment(0), 2);
    EXPECT_EQ(seq->getChannelAssignment(1), 9);
    EXPECT_EQ(seq->getChannelAssignment(2), 11);
    // No fourth track exists, so entry 3 stays 0.
    EXPECT_EQ(seq->getChannelAssignment(3), 0);
    EXPECT_EQ(seq->getPatchForChannel(2), 7);
    // The tempo track's program change on channel 4 does set channel 4's patch, though it sets no
    // channel assignment.
    EXPECT_EQ(seq->getPatchForChannel(4), 3);
    EXPECT_EQ(seq->getPatchForChannel(16), 0);
    EXPECT_EQ(seq->getPatchForChannel(255), 0);

    // A second pass over another sequence forgets the first.
    OwnedSequence other;
    other.newTrack();
    seq->setMusicSequence(other);
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), "");
    for (int c : {0, 1, 2}) EXPECT_EQ(seq->getChannelAssignment(c), 0);
    for (int c : {2, 4}) EXPECT_EQ(seq->getPatchForChannel(c), 0);
    EXPECT_EQ(nodeCount(*seq->getSequenceNode()), 0u);
    // The object lets go of each sequence before the OwnedSequence that holds it leaves scope.
    seq->setMusicSequence(nullptr);
    drainMainQueue();
}

TEST_F(MIDISequenceReaderTest, TwentyTracksAreAllReadWithAWarningForEachAboveTheMaximum) {
    OwnedSequence source;
    // Track i's note is on channel i mod 16, so tracks 0 to 15 use every channel once.
    for (int i = 0; i < 20; ++i) addNote(source.newTrack(), 0.0, static_cast<uint8_t>(i % 16), 60);
    seq->setMusicSequence(source);
    const std::string warning =
        "MIDISequence::Warnung: Die Anzahl der Spuren (20) in der Sequenz ist größer als das Maximum: 16.\n";
    // The warning comes once per track beyond the sixteenth: 20 − 16 = 4 times.
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), warning + warning + warning + warning);
    // All twenty notes are still reported, including those on tracks above the maximum.
    EXPECT_EQ(listener->calls.size(), 20u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(seq->getChannelAssignment(i), i);
    // Indexes 16 to 19 read 0 even though those tracks' notes are on channels 0 to 3, as any index
    // above 15 did in the previous test.
    for (int i = 16; i < 20; ++i) EXPECT_EQ(seq->getChannelAssignment(i), 0);

    // Running the pass again gives the same tree, not a doubled one.
    const auto first = treeSummary(*seq->getSequenceNode());
    // A second pass prints the same warnings and rebuilds the tree, rather than adding to it.
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), warning + warning + warning + warning);
    EXPECT_EQ(treeSummary(*seq->getSequenceNode()), first);
    seq->setMusicSequence(nullptr);
    drainMainQueue();
}

TEST_F(MIDISequenceReaderTest, APassWithoutSequenceOrTreeChangesNothing) {
    OwnedSequence source;
    addNote(source.newTrack(), 0.0, 3, 60);
    seq->setMusicSequence(source);
    printed([&] { seq->musicSequenceToSequenceNode(); });
    const auto before = treeSummary(*seq->getSequenceNode());
    // With no sequence, the pass prints one error line, keeps the old tree and keeps channel 3 for
    // track 0.
    seq->setMusicSequence(nullptr);
    drainMainQueue();
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }),
              "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n");
    EXPECT_EQ(treeSummary(*seq->getSequenceNode()), before);
    EXPECT_EQ(seq->getChannelAssignment(0), 3);

    seq->setMusicSequence(source);
    const auto tree = seq->getSequenceNode();
    // A missing tree gives the same line and again leaves the assignments alone.
    seq->setSequenceNode(nullptr);
    EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }),
              "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n");
    EXPECT_EQ(seq->getChannelAssignment(0), 3);
    // The tree is put back before the sequence is cleared, so the fixture ends in its usual state.
    seq->setSequenceNode(tree);
    seq->setMusicSequence(nullptr);
    drainMainQueue();
}

// MARK: - Failing platform calls

TEST_F(MIDISequenceReaderTest, FailingPlatformCallsLogAndTheWalkEndsOrGoesOn) {
    const auto status = [](OSStatus s, const std::string& sentence) { return statusLines(s, sentence); };
    const std::string other = "Etwas ist fehlgeschlagen.";
    struct Row {
        std::string name;
        MusicSequenceCall call;
        unsigned after;
        OSStatus status;
        std::string output;
        // Each row fails one platform call during the walk and expects the printed lines and how
        // many nodes survive. With after 1 the failure hits the second call of that kind, on the
        // second track, as the row names say. A failed tempo track lookup costs only the tempo
        // node (4 left), a failed track count leaves only the tempo (1), and a failed event-info
        // call skips one event.
        std::size_t nodes;  // of 5: one tempo, two notes on each of two tracks
    };
    // Only some rows follow their main line with statusLines; the iterator, current-event and
    // event-info rows print one line alone.
    const std::vector<Row> rows = {
        {"tempo track", MusicSequenceCall::MusicSequenceGetTempoTrack, 0, -10854,
         "MIDISequence::Fehler: -10854. \nDie Tempo Spur konnte nicht ermittelt werden.\n" +
             status(-10854, "Keine Sequenz."),
         4},
        {"track count", MusicSequenceCall::MusicSequenceGetTrackCount, 0, -10854,
         "MIDISequence::Fehler: -10854. \nDie Anzahl der Spuren konnte nicht ermittelt werden.\n" +
             status(-10854, "Keine Sequenz."),
         1},
        {"second track", MusicSequenceCall::MusicSequenceGetIndTrack, 1, -10859,
         "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur ermittelt werden.\n" +
             status(-10859, "Falscher Spur Index."),
         3},
        {"iterator", MusicSequenceCall::NewMusicEventIterator, 1, -50,
         "MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden.\n", 3},
        {"current event", MusicSequenceCall::MusicEventIteratorHasCurrentEvent, 1, -50,
         "MIDISequence::Fehler: -50. \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.\n", 3},
        {"event info", MusicSequenceCall::MusicEventIteratorGetEventInfo, 1, -50,
         "MIDISequence::Fehler: -50. \nZum Event konnten keine Informationen abgerufen werden.\n", 4},
        {"next event question", MusicSequenceCall::MusicEventIteratorHasNextEvent, 1, -50,
         "MIDISequence::Warnung: -50. \nDas Folge Event konnte nicht ermittelt werden.\n" + status(-50, other), 4},
        // The iterator stays: the first note of track 0 is read twice.
        {"next event", MusicSequenceCall::MusicEventIteratorNextEvent, 1, -10857,
         "MIDISequence::Warnung: -10857. \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).\n" +
             status(-10857, "Ende der Spur."),
         6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedSequence source;
        ASSERT_EQ(MusicTrackNewExtendedTempoEvent(source.tempoTrack(), 0.0, 100.0), noErr);
        for (int i = 0; i < 2; ++i) {
            MusicTrack t = source.newTrack();
            addNote(t, 0.0, static_cast<uint8_t>(i), 60);
            addNote(t, 1.0, static_cast<uint8_t>(i), 62);
        }
        seq->setMusicSequence(source);
        drainMainQueue();
        // The failure is armed after draining and just before the pass, so only the pass's calls
        // can use it.
        MusicSequenceTestHooks::failNext(row.call, row.status, row.after);
        EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), row.output);
        EXPECT_EQ(nodeCount(*seq->getSequenceNode()), row.nodes);
        // Cleared in case the armed failure went unused, so it cannot reach the next row.
        MusicSequenceTestHooks::reset();
        seq->setMusicSequence(nullptr);
        drainMainQueue();
    }
}

// MARK: - Loading and saving files

TEST_F(MIDISequenceReaderTest, MalformedFilesAreRefusedWithAStatus) {
    // MThd with length 6, format 1, one track, and division 0x01E0 = 480 ticks per beat.
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0};
    // Appends one MTrk chunk after the header; its length goes in the low byte only, so the body
    // must stay under 256 bytes.
    auto withTrack = [&](Bytes body) {
        Bytes out = header;
        Bytes chunk = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(body.size())};
        out.insert(out.end(), chunk.begin(), chunk.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    struct Row {
        std::string name;
        Bytes bytes;
    };
    const std::vector<Row> rows = {
        {"empty", {}},
        {"truncated header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}},
        {"wrong header id", {'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 1, 0, 1, 1, 0xE0}},
        {"wrong track chunk id", [&] {
             Bytes b = withTrack({0, 0xFF, 0x2F, 0});
             // header.size() + 3 is the last letter of "MTrk".
             b[header.size() + 3] = 'x';
             return b;
         }()},
        {"chunk past the end", [&] {
             Bytes b = withTrack({0, 0xFF, 0x2F, 0});
             // header.size() + 7 is the chunk length's low byte; 100 claims more bytes than the
             // four that follow.
             b[header.size() + 7] = 100;
             return b;
         }()},
        {"unterminated number", withTrack({0x81, 0x81, 0x81, 0x81})},
        {"running status without status", withTrack({0, 0x3C, 0x64, 0, 0xFF, 0x2F, 0})},
        {"meta past the track", withTrack({0, 0xFF, 0x01, 0x10, 'a', 'b'})},
        {"65535 tracks", [&] {
             Bytes b = withTrack({0, 0xFF, 0x2F, 0});
             // Bytes 10 and 11 are the header's track count, set to 65535 while only one chunk
             // exists.
             b[10] = b[11] = 0xFF;
             return b;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Something to lose: a read file in the tree.
        OwnedSequence source;
        // The tree is filled from a good sequence first, so the test can see a refused load empty
        // it.
        addNote(source.newTrack(), 0.0, 0, 60);
        seq->setMusicSequence(source);
        printed([&] { seq->musicSequenceToSequenceNode(); });
        const auto path = dir.path() / "bad.mid";
        kivo::test::writeText(path, std::string(row.bytes.begin(), row.bytes.end()));
        const OSStatus invalid = kAudioFileInvalidFileError;
        EXPECT_EQ(printed([&] { seq->loadFromFile(URL::fileURLWithPath(path.string())); }),
                  "MIDISequence::Fehler: " + std::to_string(invalid) +
                      ". \nDie MIDI Datei konnte nicht geladen werden.\n" +
                      statusLines(invalid, "Etwas ist fehlgeschlagen."));
        // After a refused load the status is kept, there are sixteen tracks again, and a following
        // pass prints nothing, files no node and leaves every assignment 0.
        EXPECT_EQ(seq->lastLoadStatus(), invalid);
        EXPECT_EQ(seq->getNumberOfTracks(), 16);
        EXPECT_EQ(seq->getSequenceNode()->getTrackCount(), 16);
        EXPECT_EQ(printed([&] { seq->musicSequenceToSequenceNode(); }), "");
        EXPECT_EQ(nodeCount(*seq->getSequenceNode()), 0u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(seq->getChannelAssignment(i), 0);
    }
    // A missing file, then a good one: the status follows the last load.
    seq->loadFromFile(URL::fileURLWithPath((dir.path() / "missing.mid").string()));
    EXPECT_EQ(seq->lastLoadStatus(), fnfErr);
    drainMainQueue();
    const auto good = midiFile(csvFile(2, csvTrack(1, {}) + csvTrack(2, {"0, Note_on_c, 1, 60, 90", "480, Note_off_c, 1, 60, 0"})));
    EXPECT_EQ(loadAndRead(good), "");
    EXPECT_EQ(seq->lastLoadStatus(), noErr);
    // The note-on and note-off pair reads back as a single note node.
    EXPECT_EQ(nodeCount(*seq->getSequenceNode()), 1u);
}

TEST_F(MIDISequenceReaderTest, LoadingDisposesOnlyTheSequenceTheObjectMade) {
    const auto good = midiFile(csvFile(2, csvTrack(1, {}) + csvTrack(2, {"0, Note_on_c, 1, 60, 90", "480, Note_off_c, 1, 60, 0"})));
    uint32_t count = 0;
    // The sequence that create made: after a load, asking for its track count returns
    // kAudioToolboxErr_NoSequence.
    const MusicSequence made = seq->getMusicSequence();
    seq->loadFromFile(URL::fileURLWithPath(good));
    EXPECT_EQ(MusicSequenceGetTrackCount(made, &count), kAudioToolboxErr_NoSequence);
    EXPECT_EQ(seq->lastLoadStatus(), noErr);

    OwnedSequence handed;
    // A sequence handed in with setMusicSequence still answers after the load, and the object now
    // holds a different one.
    seq->setMusicSequence(handed);
    seq->loadFromFile(URL::fileURLWithPath(good));
    EXPECT_EQ(MusicSequenceGetTrackCount(handed, &count), noErr);
    EXPECT_NE(seq->getMusicSequence(), static_cast<MusicSequence>(handed));
    drainMainQueue();

    // The platform refuses a new sequence: one line, the sequence and its status stay.
    const MusicSequence before = seq->getMusicSequence();
    // With NewMusicSequence refused, the held sequence stays the same, one line is printed, and
    // -108 becomes the last load status.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::NewMusicSequence, -108);
    EXPECT_EQ(printed([&] { seq->loadFromFile(URL::fileURLWithPath(good)); }),
              "MIDISequence::Fehler: -108. \nEs konnte keine Sequenz erzeugt werden.\n");
    EXPECT_EQ(seq->getMusicSequence(), before);
    EXPECT_EQ(seq->lastLoadStatus(), -108);

    // The load call itself refused.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceFileLoad, -10846);
    EXPECT_EQ(printed([&] { seq->loadFromFile(URL::fileURLWithPath(good)); }),
              "MIDISequence::Fehler: -10846. \nDie MIDI Datei konnte nicht geladen werden.\n" +
                  statusLines(-10846, "Ungültiger Sequenztyp."));
    EXPECT_EQ(seq->getNumberOfTracks(), 16);
}

TEST_F(MIDISequenceReaderTest, ASavedSequenceReadsBackAsTheSameNodes) {
    // The tempo event goes straight into the object's own music sequence, which the tree does not
    // reflect.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent([&] {
                  MusicTrack t = nullptr;
                  MusicSequenceGetTempoTrack(seq->getMusicSequence(), &t);
                  return t;
              }(),
                                              0.0, 100.0),
              noErr);
    seq->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    seq->createNoteEvent(1.0, 2, 64, 90, 0, 0.5f);
    seq->createControllerEvent(1.5, 2, 7, 80);
    seq->createProgramChangeEvent(2.0, 3, 12);
    seq->createPitchWheelEvent(2.5, 3, 0x10, 0x20);
    // The bytes include F0 and F7; the saved CSV below counts five bytes after F0.
    seq->createSysExEvent(3.0, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    drainMainQueue();
    // The tree as it would be read: the tempo from the music sequence.
    auto tempoNode = std::make_shared<TempoEvent>();
    tempoNode->setValue(100.0);
    // A tempo node with the same value is added by hand, so the written tree matches what a reader
    // builds from the tempo event.
    seq->getSequenceNode()->getTempoTrack()->addEvent(tempoNode);
    const auto written = treeSummary(*seq->getSequenceNode());

    const auto path = dir.path() / "song.mid";
    EXPECT_EQ(printed([&] { seq->saveToFile(URL::fileURLWithPath(path.string())); }), "");
    const auto csv = kivo::test::runProgram({"midicsv", path.string()});
    ASSERT_TRUE(csv.has_value());
    // Seventeen tracks: the tempo track plus the sixteen from create.
    EXPECT_NE(csv->find("0, 0, Header, 1, 17, 480\n"), std::string::npos) << *csv;
    // 100 beats per minute is 60,000,000 / 100 = 600000 microseconds per beat.
    EXPECT_NE(csv->find("1, 0, Tempo, 600000\n"), std::string::npos) << *csv;
    // Ticks are beats × 480, and a note-off lands at start plus duration: 1.0 + 0.5 beats is tick
    // 720.
    EXPECT_NE(csv->find(", 0, Note_on_c, 0, 60, 100\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 480, Note_off_c, 0, 60, 0\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 480, Note_on_c, 2, 64, 90\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 720, Note_off_c, 2, 64, 0\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 720, Control_c, 2, 7, 80\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 960, Program_c, 3, 12\n"), std::string::npos) << *csv;
    // 4112 = 0x20 × 128 + 0x10, the second byte given to createPitchWheelEvent as the high seven
    // bits.
    EXPECT_NE(csv->find(", 1200, Pitch_bend_c, 3, 4112\n"), std::string::npos) << *csv;
    EXPECT_NE(csv->find(", 1440, System_exclusive, 5, 126, 127, 9, 1, 247\n"), std::string::npos) << *csv;

    // A fresh object with sixteen tracks reads the saved file, so nothing from the writer's tree
    // can leak into the comparison.
    auto reader = MIDISequence::make();
    reader->create(16);
    drainMainQueue();
    EXPECT_EQ(printed([&] {
                  reader->loadFromFile(URL::fileURLWithPath(path.string()));
                  reader->musicSequenceToSequenceNode();
              }),
              "");
    EXPECT_EQ(treeSummary(*reader->getSequenceNode()), written);
    // The sysex at beat 3.0 is the last event, so it sets the length.
    EXPECT_EQ(reader->getLength(), 3.0);
}

TEST_F(MIDISequenceReaderTest, SavingReplacesAFileOnlyWhenTheWholeFileIsWritten) {
    const auto path = dir.path() / "kept.mid";
    kivo::test::writeText(path, "old");
    // File creation fails; the existing file must keep its old contents.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceFileCreate, kAudioFileUnspecifiedError);
    const OSStatus failed = kAudioFileUnspecifiedError;
    EXPECT_EQ(printed([&] { seq->saveToFile(URL::fileURLWithPath(path.string())); }),
              "MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + std::to_string(failed) +
                  "\n" + statusLines(failed, "Etwas ist fehlgeschlagen."));
    EXPECT_EQ(kivo::test::readText(path), "old");
    // A folder that is a regular file cannot take the file.
    const auto blocked = path / "song.mid";
    const std::string out = printed([&] { seq->saveToFile(URL::fileURLWithPath(blocked.string())); });
    EXPECT_EQ(out.rfind("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : ", 0), 0u) << out;
    EXPECT_EQ(kivo::test::readText(path), "old");

    // A save that succeeds replaces the old contents with a MIDI file starting with MThd.
    EXPECT_EQ(printed([&] { seq->saveToFile(URL::fileURLWithPath(path.string())); }), "");
    EXPECT_EQ(kivo::test::readText(path).substr(0, 4), "MThd");

    seq->setMusicSequence(nullptr);
    drainMainQueue();
    const auto none = dir.path() / "none.mid";
    // With no sequence the save prints one line and creates no file.
    EXPECT_EQ(printed([&] { seq->saveToFile(URL::fileURLWithPath(none.string())); }),
              "MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.\n");
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(MIDISequenceReaderTest, DiagnosticsPrintsTheSequenceDump) {
    OwnedSequence source;
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(source.tempoTrack(), 0.0, 120.0), noErr);
    MusicTrack t = source.newTrack();
    addNote(t, 0.5, 0, 60);
    addChannel(t, 1.0, 0xB0, 7, 100);
    source.newTrack();
    seq->setMusicSequence(source);
    drainMainQueue();
    char address[32];
    // The dump names the sequence by its pointer in %p form, so the expected text builds the same
    // string.
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(static_cast<MusicSequence>(source)));
    // The tempo track is listed as track -1, then each track's events with beat, type number and
    // record size.
    EXPECT_EQ(printed([&] { seq->diagnostics(); }), std::string("MusicSequence ") + address +
                                                        ": 2 tracks\n"
                                                        "  track -1: 1 events\n"
                                                        "    0.0 type 3 size 8\n"
                                                        "  track 0: 2 events\n"
                                                        "    0.5 type 6 size 8\n"
                                                        "    1.0 type 7 size 4\n"
                                                        "  track 1: 0 events\n");
    seq->setMusicSequence(nullptr);
    drainMainQueue();
    EXPECT_EQ(printed([&] { seq->diagnostics(); }), "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n");
}

// MARK: - Payload copies

TEST_F(MIDISequenceReaderTest, FillOperationsAppendAtMost1024BytesAndKeepTheLength) {
    // Covers zero, a small count, the exact 1024 cap, just past it, well past it, and the largest
    // uint32.
    for (uint32_t count : {0u, 3u, 1024u, 1025u, 5000u, 4294967295u}) {
        SCOPED_TRACE(count);
        MIDIMetaEventEx meta;
        MIDIRawDataEx raw;
        MusicEventUserDataEx user;
        for (std::size_t i = 0; i < 1024; ++i)
            meta.data.bytes[i] = raw.data.bytes[i] = user.data.bytes[i] = static_cast<uint8_t>(i * 3);
        meta.dataLength = raw.length = user.length = count;
        // The bytes a fill must copy: min(count, 1024) of the 1024-byte buffer.
        const Bytes taken(meta.data.bytes.begin(), meta.data.bytes.begin() + std::min<uint32_t>(count, 1024));

        MetaTextEvent metaNode;
        // Length 77 and data {9, 9} are set beforehand so the test can see that fillMetaData
        // appends after existing data and leaves length and type untouched.
        metaNode.setLength(77);
        metaNode.setData(Bytes{9, 9});
        seq->fillMetaData(meta, metaNode);
        Bytes expected{9, 9};
        expected.insert(expected.end(), taken.begin(), taken.end());
        EXPECT_EQ(metaNode.data(), expected);
        EXPECT_EQ(metaNode.length(), 77u);
        EXPECT_EQ(metaNode.type(), META_TEXT);

        SystemExclusiveEvent sysex;
        seq->fillSysExData(raw, sysex);
        EXPECT_EQ(sysex.data(), taken);
        // fillSysExData and fillUserData copy only the data; each node's length stays 0 whatever
        // the record's length field says.
        EXPECT_EQ(sysex.length(), 0u);
        UserEvent userNode;
        seq->fillUserData(user, userNode);
        EXPECT_EQ(userNode.data(), taken);
        EXPECT_EQ(userNode.length(), 0u);
    }
}
