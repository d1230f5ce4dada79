/*
 * Exercises the sequence, track, iterator and track-property calls through their status codes and
 * the event lists that trackEvents reads back. The three helpers read a track's length, list its
 * event times in track order and add a bare channel message. Each test builds its own sequence
 * through OwnedSequence, so no state carries from one test to the next. The exceptions are the
 * failure hook, which is process-wide and is reset at the end of its test, and the concurrency
 * test, which shares one sequence among four threads. Failed calls are checked to leave tracks,
 * counts and output handles unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "AudioToolbox/MusicSequence.h"
#include "support/MusicSequenceHelpers.h"

using kivo::test::OwnedSequence;
using kivo::test::SeqEvent;
using kivo::test::trackEvents;

namespace {

// A size of 0 asks the call to report the property's size, as the property test shows. The value
// starts at -1, so a call that writes nothing cannot match any expected length.
MusicTimeStamp length(MusicTrack track) {
    MusicTimeStamp value = -1.0;
    uint32_t size = 0;
    EXPECT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &value, &size), noErr);
    return value;
}

// Event times come back in track order, which is time order, so callers compare against sorted
// lists.
std::vector<double> times(MusicTrack track) {
    std::vector<double> out;
    for (const auto& e : trackEvents(track)) out.push_back(e.time);
    return out;
}

// The ASSERT here ends only this helper, not the calling test, so a refused event shows up later
// as a wrong event list.
void addChannel(MusicTrack track, double time, uint8_t status, uint8_t data1 = 0) {
    const MIDIChannelMessage m{status, data1, 0, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, time, &m), noErr);
}

}  // namespace

// The count starts at 99 and size is 2 for the int16 resolution. The tempo track exists but is not
// one of the indexed tracks, so the count is 0 and both the index lookup and disposal refuse it.
TEST(MusicSequence, NewSequenceHasEmptyTempoTrackNoTracksAndResolution480) {
    OwnedSequence seq;
    uint32_t count = 99;
    ASSERT_EQ(MusicSequenceGetTrackCount(seq, &count), noErr);
    EXPECT_EQ(count, 0u);
    MusicTrack tempo = nullptr;
    ASSERT_EQ(MusicSequenceGetTempoTrack(seq, &tempo), noErr);
    EXPECT_TRUE(trackEvents(tempo).empty());
    int16_t resolution = 0;
    uint32_t size = 2;
    ASSERT_EQ(MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &resolution, &size), noErr);
    EXPECT_EQ(resolution, 480);
    MusicTrack track = nullptr;
    EXPECT_EQ(MusicSequenceGetIndTrack(seq, 0, &track), kAudioToolboxErr_TrackIndexError);
    uint32_t index = 0;
    EXPECT_EQ(MusicSequenceGetTrackIndex(seq, tempo, &index), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicSequenceDisposeTrack(seq, tempo), kAudioToolboxErr_TrackNotFound);
}

// Disposing the middle of three tracks moves the third down to index 1. Index 2 is then out of
// range.
TEST(MusicSequence, TracksAreNumberedInCreationOrderAndMoveDownOnDispose) {
    OwnedSequence seq;
    MusicTrack t[3];
    for (auto& track : t) ASSERT_EQ(MusicSequenceNewTrack(seq, &track), noErr);
    ASSERT_EQ(MusicSequenceDisposeTrack(seq, t[1]), noErr);
    uint32_t count = 0, index = 9;
    ASSERT_EQ(MusicSequenceGetTrackCount(seq, &count), noErr);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(MusicSequenceGetTrackIndex(seq, t[2], &index), noErr);
    EXPECT_EQ(index, 1u);
    MusicTrack found = nullptr;
    ASSERT_EQ(MusicSequenceGetIndTrack(seq, 1, &found), noErr);
    EXPECT_EQ(found, t[2]);
    EXPECT_EQ(MusicSequenceGetIndTrack(seq, 2, &found), kAudioToolboxErr_TrackIndexError);
    // A disposed track is stale everywhere.
    const MIDIChannelMessage m{0xB0, 7, 100, 0};
    // The handle of the disposed track is refused both for adding an event and for a second
    // disposal.
    EXPECT_EQ(MusicTrackNewMIDIChannelEvent(t[1], 0, &m), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicSequenceDisposeTrack(seq, t[1]), kAudioToolboxErr_TrackNotFound);
}

// The sequence `gone` is disposed while its track and iterator handles are still held. Every later
// call through those handles must report an error instead of acting on freed data.
TEST(MusicSequence, StaleForeignAndNullHandlesAreRefused) {
    OwnedSequence other;
    MusicTrack foreign = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(other, &foreign), noErr);

    MusicSequence gone = nullptr;
    ASSERT_EQ(NewMusicSequence(&gone), noErr);
    MusicTrack goneTrack = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(gone, &goneTrack), noErr);
    MusicEventIterator goneIterator = nullptr;
    ASSERT_EQ(NewMusicEventIterator(goneTrack, &goneIterator), noErr);
    ASSERT_EQ(DisposeMusicSequence(gone), noErr);

    OwnedSequence seq;
    uint32_t count = 0, index = 0;
    MusicTrack out = nullptr;
    Boolean flag = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(gone, &count), kAudioToolboxErr_NoSequence);
    // A second disposal of the same sequence is refused, not repeated.
    EXPECT_EQ(DisposeMusicSequence(gone), kAudioToolboxErr_NoSequence);
    EXPECT_EQ(MusicSequenceNewTrack(nullptr, &out), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceNewTrack(seq, nullptr), kAudio_ParamError);
    EXPECT_EQ(MusicSequenceGetTrackIndex(seq, foreign, &index), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicSequenceDisposeTrack(seq, foreign), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicTrackClear(goneTrack, 0, 1), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicTrackClear(nullptr, 0, 1), kAudio_ParamError);
    // An iterator whose sequence is gone refuses queries but can still be disposed once. A second
    // disposal is refused.
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(goneIterator, &flag), kAudio_ParamError);
    EXPECT_EQ(DisposeMusicEventIterator(goneIterator), noErr);
    EXPECT_EQ(DisposeMusicEventIterator(goneIterator), kAudio_ParamError);
    // A handle of one kind is not one of another.
    EXPECT_EQ(MusicSequenceGetTrackCount(reinterpret_cast<MusicSequence>(foreign), &count),
              kAudioToolboxErr_NoSequence);
}

TEST(MusicSequence, IteratorOnEmptyTrackStandsPastTheEnd) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    MusicEventIterator it = nullptr;
    ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
    // Both flags start at 1, so a call that left them untouched would fail the checks.
    Boolean current = 1, next = 1;
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &current), noErr);
    EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &next), noErr);
    EXPECT_FALSE(current);
    EXPECT_FALSE(next);
    EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
    // Null outputs are allowed; only the status is checked here.
    EXPECT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, nullptr, nullptr, nullptr), kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(MusicEventIteratorDeleteEvent(it), kAudioToolboxErr_EndOfTrack);
    DisposeMusicEventIterator(it);
}

TEST(MusicSequence, IteratorWalksToTheLastEventThenPastTheEnd) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    // The events are added out of time order and must be walked as 0, 1, 2.
    for (double t : {2.0, 0.0, 1.0}) addChannel(track, t, 0xB0);
    MusicEventIterator it = nullptr;
    ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
    std::vector<double> seen;
    std::vector<bool> nexts;
    Boolean current = 0, next = 0;
    while (MusicEventIteratorHasCurrentEvent(it, &current) == noErr && current) {
        MusicTimeStamp time = -1;
        ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr), noErr);
        seen.push_back(time);
        ASSERT_EQ(MusicEventIteratorHasNextEvent(it, &next), noErr);
        nexts.push_back(next);
        // NextEvent from the last event succeeds and leaves the iterator past the end, so the loop
        // ends on HasCurrentEvent. Only a further NextEvent returns EndOfTrack.
        ASSERT_EQ(MusicEventIteratorNextEvent(it), noErr);  // also from the last event
    }
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(nexts, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &next), noErr);
    EXPECT_FALSE(next);
    EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
    DisposeMusicEventIterator(it);
}

TEST(MusicSequence, DeleteLeavesTheIteratorOnTheFollowingEvent) {
    struct Case {
        const char* name;
        int advance;      // events stepped over before deleting
        int deletes;      // deletes in a row
        std::vector<double> left;
        double currentAfter;  // -1: past the end
    };
    // Trace for "two in a row": one advance leaves the iterator on 1.0. The first delete leaves it
    // on 2.0 and the second on 3.0, so {0, 3} remain with 3.0 current. For "to the end", the
    // iterator stands on 2.0, and the two deletes take 2.0 and then 3.0, leaving it past the end.
    const Case cases[] = {
        {"first", 0, 1, {1, 2, 3}, 1},
        {"middle", 2, 1, {0, 1, 3}, 3},
        {"last", 3, 1, {0, 1, 2}, -1},
        {"two in a row", 1, 2, {0, 3}, 3},
        {"to the end", 2, 2, {0, 1}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedSequence seq;
        MusicTrack track = seq.newTrack();
        // Program changes carry their own time as data1, so the remaining events can be told
        // apart.
        for (double t : {0.0, 1.0, 2.0, 3.0}) addChannel(track, t, 0xC0, static_cast<uint8_t>(t));
        MusicEventIterator it = nullptr;
        ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
        for (int i = 0; i < c.advance; ++i) ASSERT_EQ(MusicEventIteratorNextEvent(it), noErr);
        for (int i = 0; i < c.deletes; ++i) ASSERT_EQ(MusicEventIteratorDeleteEvent(it), noErr);
        EXPECT_EQ(times(track), c.left);
        MusicTimeStamp time = -1;
        const OSStatus s = MusicEventIteratorGetEventInfo(it, &time, nullptr, nullptr, nullptr);
        if (c.currentAfter < 0) {
            EXPECT_EQ(s, kAudioToolboxErr_EndOfTrack);
        } else {
            EXPECT_EQ(s, noErr);
            EXPECT_EQ(time, c.currentAfter);
        }
        DisposeMusicEventIterator(it);
    }
}

// An iterator's own delete keeps that iterator usable but makes every other iterator on the same
// track stale. A stale iterator refuses queries, steps and deletes with ParamError.
TEST(MusicSequence, AnyOtherChangeOfTheTrackMakesIteratorsStale) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    MusicTrack other = seq.newTrack();
    for (double t : {0.0, 1.0}) addChannel(track, t, 0xB0);
    MusicEventIterator a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(NewMusicEventIterator(track, &a), noErr);
    ASSERT_EQ(NewMusicEventIterator(track, &b), noErr);
    ASSERT_EQ(NewMusicEventIterator(other, &c), noErr);
    ASSERT_EQ(MusicEventIteratorDeleteEvent(a), noErr);
    Boolean flag = 0;
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(a, &flag), noErr);
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(b, &flag), kAudio_ParamError);
    EXPECT_EQ(MusicEventIteratorNextEvent(b), kAudio_ParamError);
    EXPECT_EQ(MusicEventIteratorDeleteEvent(b), kAudio_ParamError);
    // Adding an event through the track makes even iterator a stale, although a made the last
    // change.
    addChannel(track, 5.0, 0xB0);
    EXPECT_EQ(MusicEventIteratorGetEventInfo(a, nullptr, nullptr, nullptr, nullptr), kAudio_ParamError);
    // Other tracks and property changes leave iterators alone.
    const uint8_t mute = 1;
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_MuteStatus, &mute, 1), noErr);
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(c, &flag), noErr);
    // Stale iterators are still disposed; the status of those disposals is not checked.
    for (auto it : {a, b, c}) DisposeMusicEventIterator(it);
}

// The three events at 1.0 must stay in the order they were added: program 1, the note, then
// program 3. The event at 0.5 goes before them all, giving data1 order 2, 1, note, 3.
TEST(MusicSequence, EqualTimesKeepTheOrderOfInsertion) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    addChannel(track, 1.0, 0xC0, 1);
    addChannel(track, 0.5, 0xC0, 2);
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1.0, &note), noErr);
    addChannel(track, 1.0, 0xC0, 3);
    const auto events = trackEvents(track);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].data[1], 2);
    EXPECT_EQ(events[1].data[1], 1);
    EXPECT_EQ(events[2].type, kMusicEventType_MIDINoteMessage);
    EXPECT_EQ(events[3].data[1], 3);
}

// The expected sizes follow from the records. The note is 8 bytes and the channel message 4. The
// raw data is a 4-byte length plus 3 bytes, giving 7. The meta event is 8 header bytes plus 4 data
// bytes, giving 12.
TEST(MusicSequence, EventInfoHandsOutTheRecordWithItsSize) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    MusicTrack tempo = seq.tempoTrack();
    const MIDINoteMessage note{3, 61, 90, 40, 0.5f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &note), noErr);
    addChannel(track, 1, 0xE2, 0x11);
    // Variable records given at an odd address are read byte by byte.
    alignas(8) uint8_t buffer[32] = {};
    // The raw record starts at buffer + 1, which is not 4-aligned. Its length occupies bytes 1 to
    // 4 and its data bytes 5 to 7.
    const uint32_t rawLength = 3;
    std::memcpy(buffer + 1, &rawLength, 4);
    const uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    std::memcpy(buffer + 5, sysex, 3);
    ASSERT_EQ(MusicTrackNewMIDIRawDataEvent(track, 2, reinterpret_cast<const MIDIRawData*>(buffer + 1)), noErr);
    const std::vector<uint8_t> meta = kivo::test::metaBytes(0x03, "Name");
    ASSERT_EQ(MusicTrackNewMetaEvent(track, 3, reinterpret_cast<const MIDIMetaEvent*>(meta.data())), noErr);
    // The tempo event goes to the tempo track and is checked only at the end, through trackEvents.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0, 96.5), noErr);

    MusicEventIterator it = nullptr;
    ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
    // The expected entries are in time order 0, 1, 2, 3, matching the times the events were added
    // at.
    const std::vector<std::pair<MusicEventType, uint32_t>> expected{
        {kMusicEventType_MIDINoteMessage, 8}, {kMusicEventType_MIDIChannelMessage, 4},
        {kMusicEventType_MIDIRawData, 7}, {kMusicEventType_Meta, 12}};
    for (const auto& [type, size] : expected) {
        MusicEventType gotType = 0;
        const void* data = nullptr;
        uint32_t gotSize = 0;
        ASSERT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, &gotType, &data, &gotSize), noErr);
        EXPECT_EQ(gotType, type);
        EXPECT_EQ(gotSize, size);
        // The record handed back is 8-aligned even when it was given at an odd address, so callers
        // may read it as its struct.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        if (type == kMusicEventType_MIDINoteMessage) {
            EXPECT_EQ(std::memcmp(data, &note, 8), 0);
        } else if (type == kMusicEventType_MIDIRawData) {
            EXPECT_EQ(std::memcmp(data, buffer + 1, 7), 0);
        } else if (type == kMusicEventType_Meta) {
            EXPECT_EQ(std::memcmp(data, meta.data(), 12), 0);
        }
        // The step's status is ignored; a failure would show as a wrong type or size on the next
        // pass.
        MusicEventIteratorNextEvent(it);
    }
    DisposeMusicEventIterator(it);
    const auto tempoEvents = trackEvents(tempo);
    ASSERT_EQ(tempoEvents.size(), 1u);
    EXPECT_EQ(tempoEvents[0].type, kMusicEventType_ExtendedTempo);
    EXPECT_EQ(tempoEvents[0].bpm(), 96.5);
}

TEST(MusicSequence, RefusedEventsChangeNothing) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const MIDIChannelMessage cc{0xB0, 1, 2, 0};
    const MIDINoteMessage badNote{0, 60, 100, 0, std::numeric_limits<float>::infinity()};
    const MIDIRawData empty{0, {0}};
    // Each status is taken when the array is built, in the order listed, before any check runs.
    const struct {
        const char* name;
        OSStatus status;
    } results[] = {
        {"NaN time", MusicTrackNewMIDIChannelEvent(track, nan, &cc)},
        {"negative time", MusicTrackNewMIDIChannelEvent(track, -0.001, &cc)},
        {"end of track", MusicTrackNewMIDIChannelEvent(track, kMusicTimeStamp_EndOfTrack, &cc)},
        {"infinite time", MusicTrackNewMIDIChannelEvent(track, inf, &cc)},
        {"infinite duration", MusicTrackNewMIDINoteEvent(track, 0, &badNote)},
        {"empty raw data", MusicTrackNewMIDIRawDataEvent(track, 0, &empty)},
        {"null record", MusicTrackNewMetaEvent(track, 0, nullptr)},
    };
    for (const auto& r : results) EXPECT_EQ(r.status, kAudio_ParamError) << r.name;
    // A NaN tempo is refused on the tempo track. Any tempo on an ordinary track is refused as the
    // wrong destination.
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(seq.tempoTrack(), 0, nan), kAudio_ParamError);
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(track, 0, 120), kAudioToolboxErr_IllegalTrackDestination);
    // Data bytes below 0x80, and the two system-exclusive framing bytes, are refused as channel
    // statuses.
    for (uint8_t status : {0x00, 0x7F, 0xF0, 0xF7}) {
        const MIDIChannelMessage m{status, 0, 0, 0};
        EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0, &m), kAudioToolboxErr_InvalidEventType) << int(status);
    }
    // The refused calls added nothing to either track.
    EXPECT_TRUE(trackEvents(track).empty());
    EXPECT_TRUE(trackEvents(seq.tempoTrack()).empty());
    // Bytes are kept as given otherwise: note statuses, system messages, data above 127.
    for (uint8_t status : {0x80, 0x9F, 0xF8, 0xFF}) {
        const MIDIChannelMessage m{status, 200, 255, 7};
        EXPECT_EQ(MusicTrackNewMIDIChannelEvent(track, 0, &m), noErr);
    }
    // All four records share time 0, so insertion order puts the 0xFF record last, with data above
    // 127 stored unchanged.
    EXPECT_EQ(trackEvents(track).back().data, (std::vector<uint8_t>{0xFF, 200, 255, 7}));
}

TEST(MusicSequence, ClearRemovesTheHalfOpenSpan) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    for (double t : {0.0, 1.0, 2.0, 3.0}) addChannel(track, t, 0xB0);
    EXPECT_EQ(MusicTrackClear(track, 2.0, 1.0), kAudio_ParamError);
    ASSERT_EQ(MusicTrackClear(track, 1.0, 3.0), noErr);
    EXPECT_EQ(times(track), (std::vector<double>{0.0, 3.0}));
}

TEST(MusicSequence, TrackPropertiesReadAndSetWithExactSizes) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    struct Prop {
        uint32_t id;
        uint32_t size;
    };
    // The pairs are property ids 0 to 6 and their exact sizes in bytes.
    const Prop props[] = {{0, 16}, {1, 8}, {2, 1}, {3, 1}, {4, 1}, {5, 8}, {6, 2}};
    for (const auto& p : props) {
        SCOPED_TRACE(p.id);
        alignas(8) uint8_t value[16];
        // Filling with 0xAA shows any byte the call writes. Passing size 0 makes the call report
        // the exact size.
        std::memset(value, 0xAA, sizeof value);
        uint32_t size = 0;
        ASSERT_EQ(MusicTrackGetProperty(track, p.id, value, &size), noErr);
        EXPECT_EQ(size, p.size);
        if (p.id != 6) {
            for (uint32_t i = 0; i < p.size; ++i) EXPECT_EQ(value[i], 0);  // defaults are 0
            if (p.size < 16) {
                EXPECT_EQ(value[p.size], 0xAA);  // nothing written beyond the value
            }
        }
        // One byte more than the exact size is refused for both get and set.
        size = p.size + 1;
        EXPECT_EQ(MusicTrackGetProperty(track, p.id, value, &size), kAudio_ParamError);
        EXPECT_EQ(MusicTrackSetProperty(track, p.id, value, p.size + 1), kAudio_ParamError);
    }
    uint32_t size = 0;
    int16_t resolution = 96;
    // The resolution cannot be set on an ordinary track, even at the right size. Id 7 is unknown
    // and is refused.
    EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TimeResolution, &resolution, 2), kAudio_ParamError);
    EXPECT_EQ(MusicTrackGetProperty(track, 7, &resolution, &size), kAudio_ParamError);

    const MusicTrackLoopInfo loop{4.0, 3};
    // A negative offset is accepted and read back. A NaN offset is refused below.
    const double offset = -1.5;
    const uint8_t solo = 1;
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_LoopInfo, &loop, 16), noErr);
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, &offset, 8), noErr);
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_SoloStatus, &solo, 1), noErr);
    MusicTrackLoopInfo loopOut{};
    double offsetOut = 0;
    uint8_t soloOut = 0;
    size = 16;
    ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_LoopInfo, &loopOut, &size), noErr);
    size = 8;
    ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_OffsetTime, &offsetOut, &size), noErr);
    size = 1;
    ASSERT_EQ(MusicTrackGetProperty(track, kSequenceTrackProperty_SoloStatus, &soloOut, &size), noErr);
    EXPECT_EQ(loopOut.loopDuration, 4.0);
    EXPECT_EQ(loopOut.numberOfLoops, 3);
    EXPECT_EQ(offsetOut, -1.5);
    EXPECT_EQ(soloOut, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_OffsetTime, &nan, 8), kAudio_ParamError);
}

TEST(MusicSequence, LengthIsTheLargerOfTheSetLengthAndTheLastEnd) {
    OwnedSequence seq;
    MusicTrack track = seq.newTrack();
    EXPECT_EQ(length(track), 0.0);
    const MIDINoteMessage note{0, 60, 100, 0, 6.0f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1.0, &note), noErr);
    addChannel(track, 5.0, 0xB0);
    // The note at 1.0 lasting 6.0 ends at 7.0, after the event at 5.0, so the length is 7.0.
    EXPECT_EQ(length(track), 7.0);  // the note ends after the later event
    const double set = 10.0;
    ASSERT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &set, 8), noErr);
    // The set length 10.0 exceeds the last end 7.0 and wins. A negative length is refused.
    EXPECT_EQ(length(track), 10.0);
    const double negative = -1.0;
    EXPECT_EQ(MusicTrackSetProperty(track, kSequenceTrackProperty_TrackLength, &negative, 8), kAudio_ParamError);
}

TEST(MusicSequence, TestHookFailsTheChosenCallOnceAndChangesNothing) {
    OwnedSequence seq;
    MusicTrack track = nullptr;
    // With 1 as the third argument, the next NewTrack still succeeds and the one after it fails
    // with the given status.
    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicSequenceNewTrack, -10863, 1);
    EXPECT_EQ(MusicSequenceNewTrack(seq, &track), noErr);
    MusicTrack untouched = nullptr;
    // The failed call leaves its output null and the count at 1. The call after it succeeds again.
    EXPECT_EQ(MusicSequenceNewTrack(seq, &untouched), -10863);
    EXPECT_EQ(untouched, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(MusicSequenceGetTrackCount(seq, &count), noErr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(MusicSequenceNewTrack(seq, &untouched), noErr);  // one failure only

    MusicSequenceTestHooks::failNext(MusicSequenceCall::MusicTrackNewMIDIChannelEvent, -50);
    // reset cancels the armed failure, so the channel event is added.
    MusicSequenceTestHooks::reset();
    addChannel(track, 0, 0xB0);
    EXPECT_EQ(trackEvents(track).size(), 1u);
}

// Four threads each add a track to the shared sequence while filling a sequence of their own. Each
// thread writes its own sequence to MIDI file bytes and loads them into a copy. Every copy must
// keep all 200 events, and the shared sequence must end with four tracks of 200 events each.
TEST(MusicSequenceConcurrency, ThreadsUseOwnAndSharedSequencesAtOnce) {
    OwnedSequence shared;
    constexpr int kThreads = 4, kEvents = 200;
    std::vector<std::thread> threads;
    std::vector<size_t> reloaded(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, so each thread keeps its own index.
        threads.emplace_back([&, t] {
            MusicTrack sharedTrack = shared.newTrack();
            OwnedSequence own, copy;
            MusicTrack track = own.newTrack();
            for (int i = 0; i < kEvents; ++i) {
                addChannel(track, i * 0.5, 0xB0, static_cast<uint8_t>(i % 128));
                addChannel(sharedTrack, i * 0.5, 0xC0, static_cast<uint8_t>(t));
            }
            std::vector<uint8_t> file;
            EXPECT_EQ(MusicSequenceFileCreateData(own, kMusicSequenceFile_MIDIType, 0, 0, &file), noErr);
            EXPECT_EQ(MusicSequenceFileLoadData(copy, file, kMusicSequenceFile_MIDIType, 0), noErr);
            // Each thread writes only its own slot, so the vector needs no lock.
            reloaded[t] = trackEvents(copy.track(0)).size();
        });
    }
    for (auto& thread : threads) thread.join();
    for (size_t count : reloaded) EXPECT_EQ(count, size_t{kEvents});
    ASSERT_EQ(shared.trackCount(), uint32_t{kThreads});
    for (uint32_t i = 0; i < kThreads; ++i) EXPECT_EQ(trackEvents(shared.track(i)).size(), size_t{kEvents});
}
