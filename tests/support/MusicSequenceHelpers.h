// Helpers for tests of music sequences: an owned sequence, a track's events read through an
// iterator, and variable-length event records built as bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

namespace kivo::test {

// A new sequence, disposed at the end of the scope.
class OwnedSequence {
public:
    OwnedSequence();
    ~OwnedSequence();
    OwnedSequence(const OwnedSequence&) = delete;
    OwnedSequence& operator=(const OwnedSequence&) = delete;
    operator MusicSequence() const { return sequence_; }

    MusicTrack newTrack();
    MusicTrack tempoTrack() const;
    MusicTrack track(uint32_t index) const;
    uint32_t trackCount() const;

private:
    MusicSequence sequence_ = nullptr;
};

struct SeqEvent {
    MusicTimeStamp time = 0.0;
    MusicEventType type = 0;
    std::vector<uint8_t> data;

    double bpm() const;
    float duration() const;  // of a note
    friend bool operator==(const SeqEvent&, const SeqEvent&) = default;
};
// "time type: bytes" in test failures.
void PrintTo(const SeqEvent& event, std::ostream* os);

// Every event of the track, walked with an iterator.
std::vector<SeqEvent> trackEvents(MusicTrack track);

// MIDIMetaEvent and MIDIRawData records with their payload.
std::vector<uint8_t> metaBytes(uint8_t type, const std::string& payload);
std::vector<uint8_t> rawBytes(const std::vector<uint8_t>& payload);

}  // namespace kivo::test
