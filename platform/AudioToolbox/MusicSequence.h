// Music sequences: a tempo track and numbered music tracks of time-ordered events, event
// iterators, track properties and standard MIDI file reading and writing. Handles are checked in
// a registry, so a stale or foreign handle gives a status instead of touching freed memory.
// [any thread] Every call takes one process-wide lock; none belongs on the render thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "AudioToolbox/MusicTypes.h"

class URL;

using Boolean = uint8_t;
using MusicEventType = uint32_t;
using MusicSequenceLoadFlags = uint32_t;
using MusicSequenceFileFlags = uint32_t;
using MusicSequenceFileTypeID = uint32_t;

constexpr MusicEventType kMusicEventType_NULL = 0;
constexpr MusicEventType kMusicEventType_ExtendedNote = 1;
constexpr MusicEventType kMusicEventType_ExtendedTempo = 3;
constexpr MusicEventType kMusicEventType_User = 4;
constexpr MusicEventType kMusicEventType_Meta = 5;
constexpr MusicEventType kMusicEventType_MIDINoteMessage = 6;
constexpr MusicEventType kMusicEventType_MIDIChannelMessage = 7;
constexpr MusicEventType kMusicEventType_MIDIRawData = 8;
constexpr MusicEventType kMusicEventType_Parameter = 9;
constexpr MusicEventType kMusicEventType_AUPreset = 10;

// Splits a file's events into one track per MIDI channel (plus one for everything else).
constexpr MusicSequenceLoadFlags kMusicSequenceLoadSMF_ChannelsToTracks = 1;
constexpr MusicSequenceFileTypeID kMusicSequenceFile_MIDIType = 0x6D696469;  // 'midi'
constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_Default = 0;
constexpr MusicSequenceFileFlags kMusicSequenceFileFlags_EraseFile = 1;
// Events lie before this time (beats).
constexpr MusicTimeStamp kMusicTimeStamp_EndOfTrack = 1000000000.0;

// Track properties and the sizes of their values.
enum : uint32_t {
    kSequenceTrackProperty_LoopInfo = 0,             // MusicTrackLoopInfo, 16
    kSequenceTrackProperty_OffsetTime = 1,           // MusicTimeStamp, 8
    kSequenceTrackProperty_MuteStatus = 2,           // Boolean, 1
    kSequenceTrackProperty_SoloStatus = 3,           // Boolean, 1
    kSequenceTrackProperty_AutomatedParameters = 4,  // one byte flag, 1
    kSequenceTrackProperty_TrackLength = 5,          // MusicTimeStamp, 8
    kSequenceTrackProperty_TimeResolution = 6,       // int16_t ticks per beat, 2; read-only
};

constexpr OSStatus fnfErr = -43;   // file missing
constexpr OSStatus permErr = -54;  // file exists and the erase flag was not given
constexpr OSStatus kAudioToolboxErr_InvalidSequenceType = -10846;
constexpr OSStatus kAudioToolboxErr_TrackIndexError = -10859;
constexpr OSStatus kAudioToolboxErr_TrackNotFound = -10858;
constexpr OSStatus kAudioToolboxErr_EndOfTrack = -10857;
constexpr OSStatus kAudioToolboxErr_StartOfTrack = -10856;
constexpr OSStatus kAudioToolboxErr_IllegalTrackDestination = -10855;
constexpr OSStatus kAudioToolboxErr_NoSequence = -10854;
constexpr OSStatus kAudioToolboxErr_InvalidEventType = -10853;
constexpr OSStatus kAudioToolboxErr_InvalidPlayerState = -10852;
constexpr OSStatus kAudioToolboxErr_CannotDoInCurrentContext = -10863;
// Files of format 2 or in SMPTE time are refused with kAudioFileUnsupportedDataFormatError.

struct MIDINoteMessage {
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
    uint8_t releaseVelocity;
    float duration;  // beats
};
static_assert(offsetof(MIDINoteMessage, channel) == 0 && offsetof(MIDINoteMessage, note) == 1 &&
              offsetof(MIDINoteMessage, velocity) == 2 && offsetof(MIDINoteMessage, releaseVelocity) == 3 &&
              offsetof(MIDINoteMessage, duration) == 4 && sizeof(MIDINoteMessage) == 8);

struct MIDIChannelMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t reserved;
};
static_assert(offsetof(MIDIChannelMessage, status) == 0 && offsetof(MIDIChannelMessage, data1) == 1 &&
              offsetof(MIDIChannelMessage, data2) == 2 && offsetof(MIDIChannelMessage, reserved) == 3 &&
              sizeof(MIDIChannelMessage) == 4);

// Variable length: `length` bytes follow from `data` on.
struct MIDIRawData {
    uint32_t length;
    uint8_t data[1];
};
static_assert(offsetof(MIDIRawData, length) == 0 && offsetof(MIDIRawData, data) == 4 && sizeof(MIDIRawData) == 8);

// Variable length: `dataLength` bytes follow from `data` on.
struct MIDIMetaEvent {
    uint8_t metaEventType;
    uint8_t unused1;
    uint8_t unused2;
    uint8_t unused3;
    uint32_t dataLength;
    uint8_t data[1];
};
static_assert(offsetof(MIDIMetaEvent, metaEventType) == 0 && offsetof(MIDIMetaEvent, unused1) == 1 &&
              offsetof(MIDIMetaEvent, unused2) == 2 && offsetof(MIDIMetaEvent, unused3) == 3 &&
              offsetof(MIDIMetaEvent, dataLength) == 4 && offsetof(MIDIMetaEvent, data) == 8 &&
              sizeof(MIDIMetaEvent) == 12);

// Laid out as MIDIRawData.
struct MusicEventUserData {
    uint32_t length;
    uint8_t data[1];
};
static_assert(offsetof(MusicEventUserData, length) == 0 && offsetof(MusicEventUserData, data) == 4 &&
              sizeof(MusicEventUserData) == 8);

struct ExtendedTempoEvent {
    double bpm;
};
static_assert(offsetof(ExtendedTempoEvent, bpm) == 0 && sizeof(ExtendedTempoEvent) == 8);

struct ExtendedNoteOnEvent {
    uint32_t instrumentID;
    uint32_t groupID;
    float duration;  // beats
    uint32_t argCount;
    float pitch;
    float velocity;
};
static_assert(offsetof(ExtendedNoteOnEvent, instrumentID) == 0 && offsetof(ExtendedNoteOnEvent, groupID) == 4 &&
              offsetof(ExtendedNoteOnEvent, duration) == 8 && sizeof(ExtendedNoteOnEvent) == 24);

struct ParameterEvent {
    uint32_t parameterID;
    uint32_t scope;
    uint32_t element;
    float value;
};
static_assert(offsetof(ParameterEvent, parameterID) == 0 && offsetof(ParameterEvent, scope) == 4 &&
              offsetof(ParameterEvent, element) == 8 && offsetof(ParameterEvent, value) == 12 &&
              sizeof(ParameterEvent) == 16);

// `preset` is an opaque reference the track stores as given; nothing reads through it.
struct AUPresetEvent {
    uint32_t scope;
    uint32_t element;
    const void* preset;
};
static_assert(offsetof(AUPresetEvent, scope) == 0 && offsetof(AUPresetEvent, element) == 4 &&
              offsetof(AUPresetEvent, preset) == 8 && sizeof(AUPresetEvent) == 16);

struct MusicTrackLoopInfo {
    MusicTimeStamp loopDuration;
    int32_t numberOfLoops;
};
static_assert(offsetof(MusicTrackLoopInfo, loopDuration) == 0 && offsetof(MusicTrackLoopInfo, numberOfLoops) == 8 &&
              sizeof(MusicTrackLoopInfo) == 16);

// Sequences: a new one has an empty tempo track, no music tracks and 480 ticks per beat.
OSStatus NewMusicSequence(MusicSequence* outSequence);
// Its tracks go with it; iterators on them answer -50 until they are disposed.
OSStatus DisposeMusicSequence(MusicSequence sequence);
OSStatus MusicSequenceNewTrack(MusicSequence sequence, MusicTrack* outTrack);
// Later tracks move down by one; the tempo track cannot be disposed.
OSStatus MusicSequenceDisposeTrack(MusicSequence sequence, MusicTrack track);
// Music tracks only; the tempo track is not counted.
OSStatus MusicSequenceGetTrackCount(MusicSequence sequence, uint32_t* outNumberOfTracks);
OSStatus MusicSequenceGetIndTrack(MusicSequence sequence, uint32_t trackIndex, MusicTrack* outTrack);
OSStatus MusicSequenceGetTrackIndex(MusicSequence sequence, MusicTrack track, uint32_t* outTrackIndex);
OSStatus MusicSequenceGetTempoTrack(MusicSequence sequence, MusicTrack* outTrack);

// Removes the events with startTime <= time < endTime.
OSStatus MusicTrackClear(MusicTrack track, MusicTimeStamp startTime, MusicTimeStamp endTime);
// Range edits on [begin, end). Non-finite or negative times, or begin > end, give -50 and change
// nothing. Moved and copied events go after the events already at their new time.
// Removes the range and moves later events earlier by end - begin.
OSStatus MusicTrackCut(MusicTrack track, MusicTimeStamp begin, MusicTimeStamp end);
// Moves the range's events by `amount` (a result below 0 becomes 0).
OSStatus MusicTrackMoveEvents(MusicTrack track, MusicTimeStamp begin, MusicTimeStamp end, MusicTimeStamp amount);
// Copies the range's events into `dst` at at + (time - begin); `dst` keeps its own events.
OSStatus MusicTrackMerge(MusicTrack src, MusicTimeStamp begin, MusicTimeStamp end, MusicTrack dst,
                         MusicTimeStamp at);
// Moves dst's events at or after `at` later by end - begin, then copies as MusicTrackMerge does.
OSStatus MusicTrackCopyInsert(MusicTrack src, MusicTimeStamp begin, MusicTimeStamp end, MusicTrack dst,
                              MusicTimeStamp at);
// `*ioLength` 0 or the property's size: the value and its size are written.
OSStatus MusicTrackGetProperty(MusicTrack track, uint32_t propertyID, void* outData, uint32_t* ioLength);
OSStatus MusicTrackSetProperty(MusicTrack track, uint32_t propertyID, const void* data, uint32_t length);

// Events are kept in time order, equal times in the order they were added. The records are
// copied byte by byte from the given address.
OSStatus MusicTrackNewMIDINoteEvent(MusicTrack track, MusicTimeStamp timeStamp, const MIDINoteMessage* message);
OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack track, MusicTimeStamp timeStamp, const MIDIChannelMessage* message);
OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack track, MusicTimeStamp timeStamp, const MIDIRawData* rawData);
OSStatus MusicTrackNewMetaEvent(MusicTrack track, MusicTimeStamp timeStamp, const MIDIMetaEvent* metaEvent);
// Only on the tempo track.
OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack track, MusicTimeStamp timeStamp, double bpm);

// Kinds a standard MIDI file cannot carry: kept in the track, skipped when a file is written.
OSStatus MusicTrackNewUserEvent(MusicTrack track, MusicTimeStamp timeStamp, const MusicEventUserData* userData);
OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack track, MusicTimeStamp timeStamp, const ExtendedNoteOnEvent* note);
OSStatus MusicTrackNewParameterEvent(MusicTrack track, MusicTimeStamp timeStamp, const ParameterEvent* event);
OSStatus MusicTrackNewAUPresetEvent(MusicTrack track, MusicTimeStamp timeStamp, const AUPresetEvent* event);

// Prints our own dump of the sequence straight to standard output: the track count, then per
// track (the tempo track as -1) its index and event count and one line per event.
void CAShow(MusicSequence sequence);

// Iterators start on the first event (past the end on an empty track). A change of the track
// made other than through an iterator's own DeleteEvent makes that iterator answer -50.
OSStatus NewMusicEventIterator(MusicTrack track, MusicEventIterator* outIterator);
OSStatus DisposeMusicEventIterator(MusicEventIterator iterator);
OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator iterator, Boolean* outHasCurrentEvent);
OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator iterator, Boolean* outHasNextEvent);
// From the last event the iterator goes past the end; past the end it answers -10857.
OSStatus MusicEventIteratorNextEvent(MusicEventIterator iterator);
// Null outputs are skipped. The data is 8-byte aligned and valid until the track changes.
OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator iterator, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        uint32_t* outEventDataSize);
// The iterator then stands on the following event (or past the end).
OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator iterator);

// Standard MIDI files (format 1 written; formats 0 and 1 read). `resolution` is the ticks per
// beat of the file, 0 for the sequence's own (480 for a new sequence, the file's after a load).
// A value byte above 127 is written as 127; a key, controller number or program above 127
// refuses the save with -50. A load replaces the sequence's content only when it succeeds.
OSStatus MusicSequenceFileCreate(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution);
OSStatus MusicSequenceFileCreateData(MusicSequence sequence, MusicSequenceFileTypeID fileType,
                                     MusicSequenceFileFlags flags, int16_t resolution,
                                     std::vector<uint8_t>* outData);
OSStatus MusicSequenceFileLoad(MusicSequence sequence, const URL& fileURL, MusicSequenceFileTypeID fileType,
                               MusicSequenceLoadFlags flags);
OSStatus MusicSequenceFileLoadData(MusicSequence sequence, std::span<const uint8_t> data,
                                   MusicSequenceFileTypeID fileType, MusicSequenceLoadFlags flags);

// The calls a test can make fail.
enum class MusicSequenceCall {
    NewMusicSequence,
    DisposeMusicSequence,
    MusicSequenceNewTrack,
    MusicSequenceDisposeTrack,
    MusicSequenceGetTrackCount,
    MusicSequenceGetIndTrack,
    MusicSequenceGetTrackIndex,
    MusicSequenceGetTempoTrack,
    MusicTrackClear,
    MusicTrackGetProperty,
    MusicTrackSetProperty,
    MusicTrackNewMIDINoteEvent,
    MusicTrackNewMIDIChannelEvent,
    MusicTrackNewMIDIRawDataEvent,
    MusicTrackNewMetaEvent,
    MusicTrackNewExtendedTempoEvent,
    NewMusicEventIterator,
    DisposeMusicEventIterator,
    MusicEventIteratorHasCurrentEvent,
    MusicEventIteratorHasNextEvent,
    MusicEventIteratorNextEvent,
    MusicEventIteratorGetEventInfo,
    MusicEventIteratorDeleteEvent,
    NewMusicPlayer,
    MusicPlayerSetSequence,
    MusicPlayerPreroll,
    MusicPlayerStart,
    MusicPlayerStop,
    DisposeMusicPlayer,
    MusicPlayerGetTime,
    MusicSequenceFileCreate,
    MusicSequenceFileCreateData,
    MusicSequenceFileLoad,
    MusicSequenceFileLoadData,
    MusicTrackNewUserEvent,
    MusicTrackNewExtendedNoteEvent,
    MusicTrackNewParameterEvent,
    MusicTrackNewAUPresetEvent,
    MusicTrackCut,
    MusicTrackMoveEvents,
    MusicTrackMerge,
    MusicTrackCopyInsert,
    Count,
};

// Test seam: failNext(call, status, after) lets `after` calls of `call` through, then makes the
// next one return `status` without doing anything. One armed failure per call; reset() disarms all.
struct MusicSequenceTestHooks {
    static void failNext(MusicSequenceCall call, OSStatus status, unsigned after = 0);
    static void reset();
    // Puts an event of any type value with exactly these record bytes (none gives a null data
    // pointer) into the track, as no maker would.
    static OSStatus insertEvent(MusicTrack track, MusicTimeStamp time, MusicEventType type,
                                const std::vector<uint8_t>& bytes);
    // Iterators made and not yet disposed of, on every sequence of the process.
    static std::size_t liveIterators();
};
