// Our own standard MIDI file codec over the event records that music tracks keep.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

namespace kivo::smf {

// One event of a music track: its time, type and record bytes as the event iterator hands
// them out (MIDINoteMessage, MIDIChannelMessage, MIDIRawData head + bytes, ...).
struct TrackEvent {
    MusicTimeStamp time = 0.0;
    MusicEventType type = kMusicEventType_NULL;
    std::vector<uint8_t> data;
};

struct TrackContent {
    std::vector<TrackEvent> events;  // time order
    MusicTimeStamp length = 0.0;     // the length set on the track (0 when none)
};

struct SequenceContent {
    TrackContent tempo;
    std::vector<TrackContent> tracks;
    int16_t resolution = 480;  // ticks per beat
};

// Largest file read (64 MiB).
constexpr std::size_t kMaxFileSize = 64u << 20;
// Most events a file may hold (a note counts once); a file with more is refused, so that a small
// file of two-byte events cannot take gigabytes to load.
constexpr std::size_t kMaxEvents = 2'000'000;

// Writes format 1 (the tempo track, then the music tracks) with `division` ticks per beat (1..0x7FFF). noErr, or -50 when a time or
// length does not fit the file's 28-bit tick deltas.
OSStatus write(const TrackContent& tempo, std::span<const TrackContent* const> tracks, int division,
               std::vector<uint8_t>& out);

// Reads formats 0 and 1. Format 1's first track is the tempo track; when it also holds notes,
// channel messages or SysEx, only its tempo, SMPTE-offset, time- and key-signature events stay
// there and the rest becomes the first music track. `channelsToTracks` splits the music events
// into one track per channel and one for the rest. noErr, kAudioFileInvalidFileError (also for
// more than kMaxEvents events and when memory runs out) or kAudioFileUnsupportedDataFormatError;
// `out` is filled only on success.
OSStatus read(std::span<const uint8_t> bytes, bool channelsToTracks, SequenceContent& out);

// Why the calling thread's last file read was refused when not for its content: the file was
// above kMaxFileSize or kMaxEvents, or memory ran out. Set by read() and the sequence's file load.
enum class ReadLimit { none, tooLarge, outOfMemory };
ReadLimit lastReadLimit();
void setLastReadLimit(ReadLimit limit);

// The end of a track's content: the latest of its set length, the end of its last note and the
// time of its last event.
MusicTimeStamp contentEnd(const TrackContent& track);

}  // namespace kivo::smf
