/*
 * Tests the Standard MIDI File writer and reader behind MusicSequenceFileCreate,
 * MusicSequenceFileCreateData and the matching load calls. Written files are checked with the
 * external midicsv program, and input files are built with csvmidi. A shared sequence holding
 * every event kind is written, listed and round-tripped, while hand-made byte files probe header,
 * chunk and event errors and the event cap. Layout tests show how the first file track is split
 * between the tempo track and the music tracks. Failed saves must leave the target untouched, and
 * failed loads must leave the sequence content and its track handles as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "AudioToolbox/StandardMIDIFile.h"
#include "Foundation/URL.h"
#include "support/MusicSequenceHelpers.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using kivo::test::metaBytes;
using kivo::test::OwnedSequence;
using kivo::test::rawBytes;
using kivo::test::SeqEvent;
using kivo::test::TempDir;
using kivo::test::trackEvents;

namespace {

using Bytes = std::vector<uint8_t>;

URL fileURL(const std::filesystem::path& path) { return URL::fileURLWithPath(path.string()); }

// Adds a note whose off follows duration beats later, with release as the off velocity. An ASSERT
// here returns only from this helper, so the calling test carries on after a failure.
void note(MusicTrack track, double time, uint8_t channel, uint8_t key, uint8_t velocity, float duration,
          uint8_t release = 0) {
    const MIDINoteMessage m{channel, key, velocity, release, duration};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, time, &m), noErr);
}

void channel(MusicTrack track, double time, uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    const MIDIChannelMessage m{status, data1, data2, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &m), noErr);
}

void meta(MusicTrack track, double time, uint8_t type, const std::string& payload) {
    const auto record = metaBytes(type, payload);
    // metaBytes builds a contiguous record laid out like MIDIMetaEvent with the payload appended,
    // so its data pointer can be cast to that type.
    ASSERT_EQ(MusicTrackNewMetaEvent(track, time, reinterpret_cast<const MIDIMetaEvent*>(record.data())), noErr);
}

void raw(MusicTrack track, double time, const Bytes& payload) {
    const auto record = rawBytes(payload);
    // rawBytes does the same for MIDIRawData, with the payload bytes following the length.
    ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(track, time, reinterpret_cast<const MIDIRawData*>(record.data())), noErr);
}

// A resolution of 0 asks for the default, which the tests show to be 480 ticks per beat. A failing
// status is reported, but whatever bytes were produced are still returned.
Bytes save(MusicSequence seq, int16_t resolution = 0) {
    Bytes out;
    EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, resolution, &out), noErr);
    return out;
}

OSStatus load(MusicSequence seq, const Bytes& bytes, MusicSequenceLoadFlags flags = 0) {
    return MusicSequenceFileLoadData(seq, bytes, kMusicSequenceFile_MIDIType, flags);
}

// The content of a sequence: the tempo track's events, then each track's.
std::vector<std::vector<SeqEvent>> content(const OwnedSequence& seq) {
    // Index 0 holds the tempo track and index i+1 holds music track i.
    std::vector<std::vector<SeqEvent>> out{trackEvents(seq.tempoTrack())};
    for (uint32_t i = 0; i < seq.trackCount(); ++i) out.push_back(trackEvents(seq.track(i)));
    return out;
}

std::string midicsv(const std::filesystem::path& file) {
    // Returns the listing midicsv prints, or an empty string after flagging the failure.
    auto out = kivo::test::runProgram({"midicsv", file.string()});
    EXPECT_TRUE(out.has_value()) << "midicsv failed on " << file;
    return out.value_or("");
}

// Writes fixture.csv and converts it to fixture.mid in dir. Both files are overwritten on each
// call, so a test reusing one dir reads only the latest file.
Bytes csvmidi(const TempDir& dir, const std::string& csv) {
    const auto in = dir.path() / "fixture.csv";
    const auto out = dir.path() / "fixture.mid";
    kivo::test::writeText(in, csv);
    EXPECT_TRUE(kivo::test::runProgram({"csvmidi", "-z", in.string(), out.string()}).has_value());
    const std::string bytes = kivo::test::readText(out);
    return Bytes(bytes.begin(), bytes.end());
}

// A sequence with every kind of event that a file carries.
void fillEveryKind(OwnedSequence& seq) {
    // Tempo 120 is 500000 microseconds per beat. Tempo 90 at beat 4 appears in the listing as
    // 666667 at tick 1920, which is 4 × 480.
    MusicTrack tempo = seq.tempoTrack();
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0, 120.0), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 4, 90.0), noErr);
    meta(tempo, 0, 0x58, std::string("\x04\x02\x18\x08", 4));
    MusicTrack a = seq.newTrack();
    // A sequence-number meta with a two-byte payload, which midicsv lists as number 7.
    meta(a, 0, 0x00, std::string("\x00\x07", 2));
    meta(a, 0, 0x03, "Piano");
    // Key 60 sounds for one beat and is released at velocity 64, so its off at tick 480 carries
    // 64.
    note(a, 0, 0, 60, 100, 1.0f, 64);
    note(a, 0.5, 0, 64, 90, 0.0f);   // zero length: its off follows at once
    note(a, 1.0, 0, 67, 80, 0.5f);   // begins where the first note ends
    channel(a, 1.0, 0xB0, 7, 100);
    channel(a, 1.5, 0xC0, 5);
    channel(a, 1.5, 0xD0, 33);
    channel(a, 1.5, 0xA0, 60, 20);
    channel(a, 2.0, 0xE0, 0x00, 0x40);
    channel(a, 2.0, 0xB0, 10, 255);  // a value above 127 is written as 127
    MusicTrack b = seq.newTrack();
    // A complete SysEx from F0 to F7 is written as one System_exclusive event whose length leaves
    // out the F0, which is why midicsv lists 5 bytes.
    raw(b, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    // Bytes without a leading F0, and the system messages 0xF8 and 0xF2 given as channel events,
    // are written as SysEx packets carrying the bytes as given.
    raw(b, 1, {0x43, 0x12});
    channel(b, 1, 0xF8, 0);
    channel(b, 2, 0xF2, 0x10, 0x20);
    meta(b, 2, 0x01, "text");
    const double length = 8.0;
    // A length of 8 beats puts this track's End_track at tick 3840, although its last event is at
    // beat 2.
    ASSERT_EQ(MusicTrackSetProperty(b, kSequenceTrackProperty_TrackLength, &length, 8), noErr);
}

}  // namespace

TEST(StandardMIDIFile, EveryKindIsWrittenAsMidicsvReadsIt) {
    TempDir dir;
    OwnedSequence seq;
    fillEveryKind(seq);
    const auto path = dir.path() / "every.mid";
    ASSERT_EQ(MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType, 0, 0), noErr);
    // The header line reads format 1, three tracks including the tempo track, and 480 ticks per
    // beat. So beat 0.5 is tick 240 and beat 1.5 is tick 720. The pitch-bend bytes 0x00 and 0x40
    // combine as 0x40 × 128 = 8192.
    EXPECT_EQ(midicsv(path),
              "0, 0, Header, 1, 3, 480\n"
              "1, 0, Start_track\n"
              "1, 0, Tempo, 500000\n"
              "1, 0, Time_signature, 4, 2, 24, 8\n"
              "1, 1920, Tempo, 666667\n"
              "1, 1920, End_track\n"
              "2, 0, Start_track\n"
              "2, 0, Sequence_number, 7\n"
              "2, 0, Title_t, \"Piano\"\n"
              "2, 0, Note_on_c, 0, 60, 100\n"
              "2, 240, Note_on_c, 0, 64, 90\n"
              "2, 240, Note_off_c, 0, 64, 0\n"
              "2, 480, Note_off_c, 0, 60, 64\n"
              "2, 480, Note_on_c, 0, 67, 80\n"
              "2, 480, Control_c, 0, 7, 100\n"
              "2, 720, Note_off_c, 0, 67, 0\n"
              "2, 720, Program_c, 0, 5\n"
              "2, 720, Channel_aftertouch_c, 0, 33\n"
              "2, 720, Poly_aftertouch_c, 0, 60, 20\n"
              "2, 960, Pitch_bend_c, 0, 8192\n"
              "2, 960, Control_c, 0, 10, 127\n"
              "2, 960, End_track\n"
              "3, 0, Start_track\n"
              "3, 0, System_exclusive, 5, 126, 127, 9, 1, 247\n"
              "3, 480, System_exclusive_packet, 2, 67, 18\n"
              "3, 480, System_exclusive_packet, 1, 248\n"
              "3, 960, System_exclusive_packet, 3, 242, 16, 32\n"
              "3, 960, Text_t, \"text\"\n"
              "3, 3840, End_track\n"
              "0, 0, End_of_file\n");
}

TEST(StandardMIDIFile, RoundTripKeepsEveryEventAndLength) {
    OwnedSequence seq;
    fillEveryKind(seq);
    OwnedSequence back;
    ASSERT_EQ(load(back, save(seq)), noErr);
    // The expected content is patched for the two values a file cannot keep exactly.
    auto expected = content(seq);
    // A value above 127 comes back as 127; tempi go through whole microseconds per beat.
    expected[1].back().data = {0xB0, 10, 127, 0};
    // Index 2 of the tempo track is the 90 bpm tempo at beat 4. Written as 666667 microseconds per
    // beat, it reads back as 60e6 / 666667, just under 90, stored as a double at the start of the
    // event data.
    const double bpm = 60e6 / 666667;
    std::memcpy(expected[0][2].data.data(), &bpm, sizeof bpm);
    EXPECT_EQ(content(back), expected);
    MusicTimeStamp length = 0;
    uint32_t size = 0;
    ASSERT_EQ(MusicTrackGetProperty(back.track(1), kSequenceTrackProperty_TrackLength, &length, &size), noErr);
    EXPECT_EQ(length, 8.0);
    // Saving what was loaded gives the same file.
    EXPECT_EQ(save(back), save(seq));
}

TEST(StandardMIDIFile, ValuesAboveADataByteAreWrittenAsTheLargestAndNamesRefuseTheSave) {
    TempDir dir;
    const auto path = dir.path() / "values.mid";
    const auto oldFile = std::string("old file");
    const struct {
        const char* name;
        uint8_t status;         // 0x90: a note of key `first`, velocity `second`
        uint8_t first, second;
        const char* line;       // what midicsv reads at tick 0 of track 2; null: the save is refused
    } cases[] = {
        {"velocity 0", 0x90, 60, 0, "2, 0, Note_on_c, 0, 60, 0"},
        {"velocity 1", 0x90, 60, 1, "2, 0, Note_on_c, 0, 60, 1"},
        {"velocity 127", 0x90, 60, 127, "2, 0, Note_on_c, 0, 60, 127"},
        {"velocity 128", 0x90, 60, 128, "2, 0, Note_on_c, 0, 60, 127"},
        {"velocity 200", 0x90, 60, 200, "2, 0, Note_on_c, 0, 60, 127"},
        {"key 127", 0x90, 127, 100, "2, 0, Note_on_c, 0, 127, 100"},
        {"key 128", 0x90, 128, 100, nullptr},
        {"controller 127", 0xB0, 127, 64, "2, 0, Control_c, 0, 127, 64"},
        {"controller 128", 0xB0, 128, 64, nullptr},
        {"controller value 200", 0xB0, 7, 200, "2, 0, Control_c, 0, 7, 127"},
        {"program 128", 0xC0, 128, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the target first, so a refused save can be seen to leave it unchanged
        // even with the erase flag set.
        kivo::test::writeText(path, oldFile);
        OwnedSequence seq;
        MusicTrack track = seq.newTrack();
        if (c.status == 0x90)
            note(track, 0, 0, c.first, c.second, 1.0f);
        else
            channel(track, 0, c.status, c.first, c.second);
        const OSStatus status =
            MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0);
        // A null line marks a refused save: a key, controller number or program above 127 gives
        // kAudio_ParamError. A velocity or controller value above 127 is instead written as 127.
        if (!c.line) {
            EXPECT_EQ(status, kAudio_ParamError);
            EXPECT_EQ(kivo::test::readText(path), oldFile);
            continue;
        }
        ASSERT_EQ(status, noErr);
        const std::string listing = midicsv(path);
        const std::string line = std::string(c.line) + "\n";
        // The leading newline makes the search match a whole line, not the tail of a longer one.
        EXPECT_NE(listing.find("\n" + line), std::string::npos) << listing;
    }
}

TEST(StandardMIDIFile, AFileAt960TicksSavesEveryTickUnchanged) {
    TempDir dir;
    const std::string csv =
        "0, 0, Header, 1, 2, 960\n"
        "1, 0, Start_track\n"
        "1, 0, Tempo, 500000\n"
        "1, 0, End_track\n"
        "2, 0, Start_track\n"
        "2, 0, Note_on_c, 0, 60, 100\n"
        "2, 1, Note_off_c, 0, 60, 0\n"
        "2, 1, Note_on_c, 0, 62, 90\n"
        "2, 2, Note_on_c, 0, 64, 80\n"
        "2, 3, Note_off_c, 0, 62, 0\n"
        "2, 3, Control_c, 0, 64, 127\n"
        "2, 5, Note_off_c, 0, 64, 0\n"
        "2, 5, End_track\n"
        "0, 0, End_of_file\n";
    OwnedSequence seq;
    // Loading a 960-tick file and saving it with resolution 0 keeps 960 ticks, so every one-tick
    // gap survives and the listing equals the input.
    ASSERT_EQ(load(seq, csvmidi(dir, csv)), noErr);
    const auto path = dir.path() / "saved.mid";
    ASSERT_EQ(MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType, 0, 0), noErr);
    EXPECT_EQ(midicsv(path), csv);
    // A new sequence still writes 480 ticks per beat.
    OwnedSequence fresh;
    // Header bytes 12 and 13 hold the division; 480 is 0x01E0, so the low byte is 0xE0.
    EXPECT_EQ(save(fresh).at(13), 0xE0);
}

TEST(StandardMIDIFile, CsvmidiFormat0WithRunningStatusAndVelocityZeroOffsLoads) {
    TempDir dir;
    const Bytes file = csvmidi(dir,
                               "0, 0, Header, 0, 1, 96\n"
                               "1, 0, Start_track\n"
                               "1, 0, Tempo, 400000\n"
                               "1, 0, Note_on_c, 1, 60, 100\n"
                               "1, 0, Note_on_c, 1, 60, 90\n"
                               "1, 48, Note_on_c, 1, 60, 0\n"
                               "1, 96, Note_on_c, 1, 60, 0\n"
                               "1, 96, Note_on_c, 1, 62, 0\n"
                               "1, 96, Control_c, 2, 10, 64\n"
                               "1, 120, Note_on_c, 1, 64, 70\n"
                               "1, 144, Note_off_c, 1, 64, 30\n"
                               "1, 192, Text_t, \"end\"\n"
                               "1, 288, End_track\n"
                               "0, 0, End_of_file\n");
    ASSERT_FALSE(file.empty());
    OwnedSequence seq;
    ASSERT_EQ(load(seq, file), noErr);
    ASSERT_EQ(seq.trackCount(), 1u);
    const auto tempo = trackEvents(seq.tempoTrack());
    ASSERT_EQ(tempo.size(), 1u);
    // 400000 microseconds per beat is 60e6 / 400000 = 150 bpm.
    EXPECT_EQ(tempo[0].bpm(), 150.0);
    const auto events = trackEvents(seq.track(0));
    ASSERT_EQ(events.size(), 5u);  // the stray off on key 62 is dropped
    EXPECT_EQ(Bytes(events[0].data.begin(), events[0].data.begin() + 4), (Bytes{1, 60, 100, 0}));
    EXPECT_EQ(events[0].duration(), 0.5f);  // the first off ends the older note
    // The second note on key 60 ends at tick 96, one beat at 96 ticks per beat.
    EXPECT_EQ(events[1].duration(), 1.0f);
    // The controller at tick 96 lands at beat 1.0 on channel 2, which is status 0xB2.
    EXPECT_EQ(events[2].time, 1.0);
    EXPECT_EQ(events[2].data, (Bytes{0xB2, 10, 64, 0}));
    // The note at tick 120 starts at beat 1.25, and its off at tick 144 gives 24 ticks, which is
    // 0.25 beats.
    EXPECT_EQ(events[3].time, 1.25);
    EXPECT_EQ(events[3].data[3], 30);  // release velocity
    EXPECT_EQ(events[3].duration(), 0.25f);
    EXPECT_EQ(events[4].type, kMusicEventType_Meta);
    int16_t resolution = 0;
    uint32_t size = 0;
    MusicTimeStamp length = 0;
    ASSERT_EQ(MusicTrackGetProperty(seq.track(0), kSequenceTrackProperty_TimeResolution, &resolution, &size), noErr);
    EXPECT_EQ(resolution, 96);
    size = 0;
    ASSERT_EQ(MusicTrackGetProperty(seq.track(0), kSequenceTrackProperty_TrackLength, &length, &size), noErr);
    // End_track at tick 288 gives a track length of 288 / 96 = 3 beats.
    EXPECT_EQ(length, 3.0);
}

TEST(StandardMIDIFile, ChannelsToTracksSplitsByChannelThenTheRest) {
    TempDir dir;
    const Bytes file = csvmidi(dir,
                               "0, 0, Header, 1, 3, 480\n"
                               "1, 0, Start_track\n"
                               "1, 0, Tempo, 500000\n"
                               "1, 0, End_track\n"
                               "2, 0, Start_track\n"
                               "2, 0, Title_t, \"one\"\n"
                               "2, 0, Note_on_c, 9, 36, 100\n"
                               "2, 0, Program_c, 3, 4\n"
                               "2, 480, Note_off_c, 9, 36, 0\n"
                               "2, 480, End_track\n"
                               "3, 0, Start_track\n"
                               "3, 0, Note_on_c, 3, 40, 100\n"
                               "3, 0, Tempo, 600000\n"
                               "3, 480, Note_off_c, 3, 40, 0\n"
                               "3, 480, End_track\n"
                               "0, 0, End_of_file\n");
    OwnedSequence kept, split;
    // Without the flag, the two music tracks of the file stay two tracks. With it, events are
    // regrouped into one track per channel in rising channel order, followed by a track for
    // everything else.
    ASSERT_EQ(load(kept, file, 0), noErr);
    ASSERT_EQ(load(split, file, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
    EXPECT_EQ(kept.trackCount(), 2u);
    ASSERT_EQ(split.trackCount(), 3u);
    auto statuses = [](const std::vector<SeqEvent>& events) {
        std::vector<std::pair<MusicEventType, uint8_t>> out;
        for (const auto& e : events) out.emplace_back(e.type, e.data[0]);
        return out;
    };
    // Channel 3: the program change of file track 1, then the note of file track 2.
    EXPECT_EQ(statuses(trackEvents(split.track(0))),
              (std::vector<std::pair<MusicEventType, uint8_t>>{{kMusicEventType_MIDIChannelMessage, 0xC3},
                                                               {kMusicEventType_MIDINoteMessage, 3}}));
    EXPECT_EQ(statuses(trackEvents(split.track(1))),
              (std::vector<std::pair<MusicEventType, uint8_t>>{{kMusicEventType_MIDINoteMessage, 9}}));
    // Everything else, a tempo meta outside the first track included, in the last one.
    EXPECT_EQ(statuses(trackEvents(split.track(2))),
              (std::vector<std::pair<MusicEventType, uint8_t>>{{kMusicEventType_Meta, 0x03},
                                                               {kMusicEventType_Meta, 0x51}}));
    // Only the first file track's tempo reaches the tempo track; the tempo in file track 3 stays a
    // meta in the last track.
    EXPECT_EQ(trackEvents(split.tempoTrack()).size(), 1u);
}

// Format 1: a first track that also holds music keeps only its timing in the tempo track, and the
// rest becomes the first music track; a first track of metas alone stays the tempo track.
TEST(StandardMIDIFile, AFirstTrackWithMusicKeepsOnlyItsTimingInTheTempoTrack) {
    using Kinds = std::vector<std::pair<MusicEventType, uint8_t>>;  // type and status, channel or meta type
    constexpr MusicEventType kMeta = kMusicEventType_Meta, kTempo = kMusicEventType_ExtendedTempo,
                             kNote = kMusicEventType_MIDINoteMessage, kChannel = kMusicEventType_MIDIChannelMessage,
                             kRaw = kMusicEventType_MIDIRawData;
    auto kinds = [](const std::vector<SeqEvent>& events) {
        Kinds out;
        for (const auto& e : events)
            out.emplace_back(e.type, e.type == kTempo || e.type == kRaw ? 0 : e.data[0]);
        return out;
    };
    // A single format-1 track holding timing metas, a title, a marker and music.
    const std::string oneTrack = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Title_t, \"Lead\"\n"
                                 "1, 0, SMPTE_offset, 96, 0, 0, 0, 0\n1, 0, Tempo, 500000\n"
                                 "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Key_signature, 0, \"major\"\n"
                                 "1, 0, Program_c, 0, 5\n1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_off_c, 0, 60, 0\n"
                                 "1, 480, Marker_t, \"A\"\n1, 960, End_track\n0, 0, End_of_file\n";
    // A first track holding a tempo and a SysEx. The SysEx counts as music, so it becomes its own
    // music track ahead of file track 2.
    const std::string sysExFirst = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                   "1, 0, System_exclusive, 4, 126, 127, 9, 247\n1, 0, End_track\n"
                                   "2, 0, Start_track\n2, 0, Note_on_c, 1, 62, 90\n2, 240, Note_off_c, 1, 62, 0\n"
                                   "2, 240, End_track\n0, 0, End_of_file\n";
    // A first track of metas only, text and title included, which stays whole as the tempo track.
    const std::string metasFirst = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Text_t, \"note track\"\n"
                                   "1, 0, Tempo, 500000\n1, 0, Key_signature, 0, \"major\"\n"
                                   "1, 0, Time_signature, 4, 2, 48, 8\n1, 0, Title_t, \"Tune\"\n1, 960, End_track\n"
                                   "2, 0, Start_track\n2, 0, Note_on_c, 0, 62, 90\n2, 240, Note_off_c, 0, 62, 0\n"
                                   "2, 240, End_track\n0, 0, End_of_file\n";
    struct Case {
        const char* name;
        const std::string& csv;
        MusicSequenceLoadFlags flags;
        std::vector<Kinds> expected;  // the tempo track, then each music track
    };
    // The tempo track keeps the timing: SMPTE offset 0x54, tempo, time signature 0x58 and key
    // signature 0x59. The title 0x03 and the marker 0x06 go with the music.
    const Kinds oneTrackTiming{{kMeta, 0x54}, {kTempo, 0}, {kMeta, 0x58}, {kMeta, 0x59}};
    // All five metas of metasFirst stay in the tempo track, in file order.
    const Kinds metasTempo{{kMeta, 0x01}, {kTempo, 0}, {kMeta, 0x59}, {kMeta, 0x58}, {kMeta, 0x03}};
    const std::vector<Case> cases = {
        {"one track", oneTrack, 0, {oneTrackTiming, {{kMeta, 0x03}, {kChannel, 0xC0}, {kNote, 0}, {kMeta, 0x06}}}},
        {"one track by channel", oneTrack, kMusicSequenceLoadSMF_ChannelsToTracks,
         {oneTrackTiming, {{kChannel, 0xC0}, {kNote, 0}}, {{kMeta, 0x03}, {kMeta, 0x06}}}},
        {"SysEx in the first track", sysExFirst, 0, {{{kTempo, 0}}, {{kRaw, 0}}, {{kNote, 1}}}},
        {"metas alone in the first track", metasFirst, 0, {metasTempo, {{kNote, 0}}}},
        {"metas alone by channel", metasFirst, kMusicSequenceLoadSMF_ChannelsToTracks, {metasTempo, {{kNote, 0}}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSequence seq;
        ASSERT_EQ(load(seq, csvmidi(dir, c.csv), c.flags), noErr);
        std::vector<Kinds> got;
        for (const auto& track : content(seq)) got.push_back(kinds(track));
        EXPECT_EQ(got, c.expected);
    }
    // Both halves of the one track keep its length.
    OwnedSequence seq;
    ASSERT_EQ(load(seq, csvmidi(dir, oneTrack)), noErr);
    for (MusicTrack track : {seq.tempoTrack(), seq.track(0)}) {
        MusicTimeStamp length = 0;
        uint32_t size = 0;
        ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size), noErr);
        // End_track at tick 960 is 960 / 480 = 2 beats, for both the tempo track and the music
        // track.
        EXPECT_EQ(length, 2.0);
    }
}

TEST(StandardMIDIFile, ManyTracksLoadWithTheFileLayout) {
    // 21 file tracks: an empty first one that becomes the tempo track, then twenty more, with
    // track t playing key t.
    std::string csv = "0, 0, Header, 1, 21, 480\n1, 0, Start_track\n1, 0, End_track\n";
    for (int t = 2; t <= 21; ++t) {
        const std::string n = std::to_string(t);
        csv += n + ", 0, Start_track\n" + n + ", 0, Note_on_c, 0, " + n + ", 100\n" + n + ", 10, Note_off_c, 0, " + n +
               ", 0\n" + n + ", 10, End_track\n";
    }
    csv += "0, 0, End_of_file\n";
    TempDir dir;
    OwnedSequence seq;
    ASSERT_EQ(load(seq, csvmidi(dir, csv)), noErr);
    ASSERT_EQ(seq.trackCount(), 20u);
    // The last music track holds key 21 from file track 21, so tracks keep their file order.
    EXPECT_EQ(trackEvents(seq.track(19))[0].data[1], 21);
}

TEST(StandardMIDIFile, MalformedFilesAreRefusedAndChangeNothing) {
    // Header chunk: MThd, length 6, format 1 in bytes 8–9, one track in bytes 10–11, and division
    // 0x01E0 = 480 in bytes 12–13.
    const Bytes header{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0};
    // Appends one MTrk chunk whose length is written in its last byte only, so events must stay
    // under 256 bytes.
    auto withTrack = [&](Bytes head, const Bytes& events) {
        Bytes file = head;
        const Bytes chunk{'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size())};
        file.insert(file.end(), chunk.begin(), chunk.end());
        file.insert(file.end(), events.begin(), events.end());
        return file;
    };
    // An end-of-track meta with its final byte cut off.
    Bytes truncated = withTrack(header, {0x00, 0xFF, 0x2F, 0x00});
    truncated.resize(truncated.size() - 1);
    Bytes format2 = header;
    format2[9] = 2;
    Bytes smpte = header;
    // A division whose high byte has its top bit set selects SMPTE timing, which is refused as
    // unsupported.
    smpte[12] = 0xE7;
    Bytes zeroDivision = header;
    zeroDivision[12] = zeroDivision[13] = 0;
    // Among the cases: a delta time spanning five bytes, where four is the most a delta may use;
    // data bytes with no prior status; an event or meta running past the chunk; a data byte with
    // its top bit set; and a system status byte inside a track.
    const struct {
        const char* name;
        Bytes file;
        OSStatus status;
    } cases[] = {
        {"empty", {}, kAudioFileInvalidFileError},
        {"no MThd", withTrack({'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 1, 0, 1, 0, 96}, {}), kAudioFileInvalidFileError},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, kAudioFileInvalidFileError},
        {"truncated chunk", truncated, kAudioFileInvalidFileError},
        {"missing track", header, kAudioFileInvalidFileError},
        {"5-byte VLQ", withTrack(header, {0x81, 0x81, 0x81, 0x81, 0x01, 0xC0, 0x01}), kAudioFileInvalidFileError},
        {"data without status", withTrack(header, {0x00, 0x3C, 0x40}), kAudioFileInvalidFileError},
        {"event past chunk", withTrack(header, {0x00, 0x90, 0x3C}), kAudioFileInvalidFileError},
        {"meta past chunk", withTrack(header, {0x00, 0xFF, 0x01, 0x05, 'a'}), kAudioFileInvalidFileError},
        {"data byte above 127", withTrack(header, {0x00, 0x90, 0x3C, 0x80}), kAudioFileInvalidFileError},
        {"system status in a file", withTrack(header, {0x00, 0xF8}), kAudioFileInvalidFileError},
        {"division 0", withTrack(zeroDivision, {}), kAudioFileInvalidFileError},
        {"format 2", withTrack(format2, {}), kAudioFileUnsupportedDataFormatError},
        {"SMPTE time", withTrack(smpte, {}), kAudioFileUnsupportedDataFormatError},
    };
    OwnedSequence seq;
    fillEveryKind(seq);
    const auto before = content(seq);
    MusicTrack first = seq.track(0);
    // Each failed load must leave the content from fillEveryKind exactly as it was.
    for (const auto& c : cases) {
        EXPECT_EQ(load(seq, c.file), c.status) << c.name;
        EXPECT_EQ(content(seq), before) << c.name;
    }
    // The track handle itself also survives the failed loads.
    EXPECT_EQ(seq.track(0), first);
    // The same file, whole, loads.
    EXPECT_EQ(load(seq, withTrack(header, {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00})), noErr);
    // Format 1: the only track is the tempo track, and its note goes to a music track.
    EXPECT_EQ(seq.trackCount(), 1u);
    // The file decodes as note 0x3C on at tick 0, then, after a delta of 0x60 = 96 ticks, a
    // running-status 0x3C 0x00, which is a velocity-zero off. The single resulting track shows the
    // earlier content was replaced.
    EXPECT_TRUE(trackEvents(seq.tempoTrack()).empty());
    EXPECT_EQ(trackEvents(seq.track(0)).size(), 1u);
}

// Two tracks of running-status program changes, two bytes each: the densest events a file holds.
Bytes programChangeFile(std::size_t first, std::size_t second) {
    // Format 1, two tracks, 480 ticks per beat.
    Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
    for (const std::size_t count : {first, second}) {
        // Each track is delta 0, status 0xC0 and data 0x05, then count-1 pairs of delta 0 and data
        // 0x05 under running status, then the four-byte end-of-track. Filling with 0x05 sets every
        // data byte, and the loop overwrites the deltas. For count 3 that is 1 + 2 × 3 + 4 = 11
        // bytes.
        Bytes events(1 + 2 * count + 4, 0x05);
        events[0] = 0x00;
        events[1] = 0xC0;
        for (std::size_t i = 1; i < count; ++i) events[1 + 2 * i] = 0x00;
        std::memcpy(events.data() + 1 + 2 * count, "\x00\xFF\x2F\x00", 4);
        const auto length = static_cast<uint32_t>(events.size());
        // The chunk length is written big-endian over four bytes.
        file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(length >> 24),
                                 static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length)});
        file.insert(file.end(), events.begin(), events.end());
    }
    return file;
}

TEST(StandardMIDIFile, FilesAboveTheEventCapAreRefusedAndChangeNothing) {
    const std::size_t cap = kivo::smf::kMaxEvents;
    OwnedSequence seq;
    fillEveryKind(seq);
    const auto before = content(seq);
    // Split over two tracks, cap/2 + (cap - cap/2 + 1) = cap + 1 program changes exceed the cap,
    // so the limit counts events across the whole file, not per track.
    EXPECT_EQ(load(seq, programChangeFile(cap / 2, cap - cap / 2 + 1)), kAudioFileInvalidFileError);
    EXPECT_EQ(load(seq, programChangeFile(cap + 1, 1)), kAudioFileInvalidFileError);
    EXPECT_EQ(content(seq), before);
    // Exactly cap program changes in total load.
    EXPECT_EQ(load(seq, programChangeFile(cap / 2, cap - cap / 2)), noErr);
}

TEST(StandardMIDIFile, FileCallsCheckTypeFlagsAndPlaces) {
    TempDir dir;
    OwnedSequence seq;
    fillEveryKind(seq);
    const auto path = dir.path() / "song.mid";
    // A file type other than kMusicSequenceFile_MIDIType is refused, here for create and below for
    // load.
    EXPECT_EQ(MusicSequenceFileCreate(seq, fileURL(path), 0x77617665, 0, 0), kAudioToolboxErr_InvalidSequenceType);
    ASSERT_EQ(MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType, 0, 96), noErr);
    // Without the erase flag, an existing file is not overwritten and keeps the division 96
    // (0x0060) written just before.
    EXPECT_EQ(MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType, 0, 0), permErr);
    EXPECT_EQ(kivo::test::readText(path).substr(12, 2), std::string("\x00\x60", 2));  // still division 96
    ASSERT_EQ(MusicSequenceFileCreate(seq, fileURL(path), kMusicSequenceFile_MIDIType,
                                      kMusicSequenceFileFlags_EraseFile, 0),
              noErr);
    // With the erase flag the file is replaced, written at the default 480 ticks per beat
    // (0x01E0).
    EXPECT_EQ(kivo::test::readText(path).substr(12, 2), std::string("\x01\xE0", 2));
    // A path that runs through a regular file cannot be created.
    EXPECT_EQ(MusicSequenceFileCreate(seq, fileURL(path / "below-a-file.mid"), kMusicSequenceFile_MIDIType, 0, 0),
              kAudioFileUnspecifiedError);
    // A negative resolution is a parameter error.
    EXPECT_EQ(MusicSequenceFileCreate(seq, fileURL(dir.path() / "x.mid"), kMusicSequenceFile_MIDIType, 0, -1),
              kAudio_ParamError);

    OwnedSequence loaded;
    EXPECT_EQ(MusicSequenceFileLoad(loaded, fileURL(dir.path() / "missing.mid"), kMusicSequenceFile_MIDIType, 0),
              fnfErr);
    EXPECT_EQ(MusicSequenceFileLoad(loaded, fileURL(path), 0x77617665, 0), kAudioToolboxErr_InvalidSequenceType);
    ASSERT_EQ(MusicSequenceFileLoad(loaded, fileURL(path), kMusicSequenceFile_MIDIType, 0), noErr);
    // The file written from fillEveryKind has two music tracks.
    EXPECT_EQ(loaded.trackCount(), 2u);
    // A failure from the seam leaves the loaded content alone.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceFileLoad, kAudioFileInvalidFileError);
    OwnedSequence empty;
    const auto emptyPath = dir.path() / "empty.mid";
    ASSERT_EQ(MusicSequenceFileCreate(empty, fileURL(emptyPath), kMusicSequenceFile_MIDIType, 0, 0), noErr);
    EXPECT_EQ(MusicSequenceFileLoad(loaded, fileURL(emptyPath), kMusicSequenceFile_MIDIType, 0),
              kAudioFileInvalidFileError);
    // The failed load keeps the two tracks loaded before it.
    EXPECT_EQ(loaded.trackCount(), 2u);
}

TEST(StandardMIDIFile, TimesBeyondWhatAFileHoldsAreRefusedOnWrite) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    channel(track, 1.0, 0xB0, 1, 1);
    channel(track, 600000.0, 0xB0, 1, 2);  // 2.88e8 ticks after the previous event at 480 per beat
    Bytes out{1, 2, 3};
    // 2.88e8 ticks exceeds the largest delta a four-byte variable-length quantity holds
    // (0x0FFFFFFF = 268435455), so the save fails and out keeps its prior bytes. At 96 ticks per
    // beat the gap is 599999 × 96 = 57599904 ticks, which fits.
    EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, 0, &out), kAudio_ParamError);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_EQ(MusicSequenceFileCreateData(seq, kMusicSequenceFile_MIDIType, 0, 96, &out), noErr);
}

TEST(StandardMIDIFile, ARawRecordWithoutBytesIsNotWritten) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    // insertEvent adds a raw record of length zero, which the writer leaves out, so only the
    // program change comes back.
    ASSERT_EQ(MusicSequenceTestHooks::insertEvent(track, 1.0, kMusicEventType_MIDIRawData, {0, 0, 0, 0}), noErr);
    channel(track, 2.0, 0xC0, 3);
    OwnedSequence back;
    ASSERT_EQ(load(back, save(seq)), noErr);
    const auto events = trackEvents(back.track(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, (Bytes{0xC0, 3, 0, 0}));
}

TEST(StandardMIDIFile, TrackSwitchesLoopsOffsetsAndSilentNotesAreNotInFiles) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    note(track, 0, 0, 60, 0, 1.0f);  // velocity 0 reads back as an off
    note(track, 1, 0, 62, 1, 1.0f);
    // A loop, an offset, mute and solo are set on the track, but none of them is stored in the
    // file.
    const MusicTrackLoopInfo loop{2.0, 3};
    const double offset = 1.0;
    const uint8_t on = 1;
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_LoopInfo, &loop, 16), noErr);
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, &offset, 8), noErr);
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_MuteStatus, &on, 1), noErr);
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_SoloStatus, &on, 1), noErr);
    OwnedSequence back;
    ASSERT_EQ(load(back, save(seq)), noErr);
    const auto events = trackEvents(back.track(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data[1], 62);
    // Properties 0 to 3 of the loaded track must read back as zero, checked over their first bytes
    // up to 12.
    for (uint32_t property : {0u, 1u, 2u, 3u}) {
        alignas(8) uint8_t value[16];
        uint32_t size = 0;
        ASSERT_EQ(MusicTrackGetProperty(back.track(0), property, value, &size), noErr);
        for (uint32_t i = 0; i < size && i < 12; ++i) EXPECT_EQ(value[i], 0) << "property " << property;
    }
}
