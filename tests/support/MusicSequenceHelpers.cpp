/*
 * Wraps a MusicSequence so each test gets a fresh sequence that is disposed at scope end, reads a
 * track back into plain SeqEvent values through an event iterator, and builds meta and raw event
 * records as byte vectors. The accessors check each call's status with EXPECT_EQ, which records a
 * failure but lets the test continue with the null or zero value the call started from.
 */
#include "support/MusicSequenceHelpers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kivo::test {

OwnedSequence::OwnedSequence() { EXPECT_EQ(NewMusicSequence(&sequence_), noErr); }

OwnedSequence::~OwnedSequence() { DisposeMusicSequence(sequence_); }

MusicTrack OwnedSequence::newTrack() {
    MusicTrack track = nullptr;
    EXPECT_EQ(MusicSequenceNewTrack(sequence_, &track), noErr);
    return track;
}

MusicTrack OwnedSequence::tempoTrack() const {
    MusicTrack track = nullptr;
    EXPECT_EQ(MusicSequenceGetTempoTrack(sequence_, &track), noErr);
    return track;
}

MusicTrack OwnedSequence::track(uint32_t index) const {
    MusicTrack track = nullptr;
    EXPECT_EQ(MusicSequenceGetIndTrack(sequence_, index, &track), noErr);
    return track;
}

uint32_t OwnedSequence::trackCount() const {
    uint32_t count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(sequence_, &count), noErr);
    return count;
}

double SeqEvent::bpm() const {
    double value = 0;
    // Reads the first eight bytes as a native double; shorter data gives 0 instead of a read past
    // its end.
    if (data.size() >= sizeof value) std::memcpy(&value, data.data(), sizeof value);
    return value;
}

float SeqEvent::duration() const {
    float value = 0;
    // Reads bytes 4 to 7 as a float, so at least 8 bytes are needed; shorter data gives 0.
    if (data.size() >= 8) std::memcpy(&value, data.data() + 4, sizeof value);
    return value;
}

void PrintTo(const SeqEvent& event, std::ostream* os) {
    *os << event.time << " type " << event.type << ":";
    for (uint8_t b : event.data) *os << ' ' << std::hex << int(b) << std::dec;
}

std::vector<SeqEvent> trackEvents(MusicTrack track) {
    std::vector<SeqEvent> out;
    MusicEventIterator it = nullptr;
    if (NewMusicEventIterator(track, &it) != noErr) {
        ADD_FAILURE() << "no iterator";
        return out;
    }
    Boolean has = 0;
    // The walk ends when the iterator reports an error or has no current event; a failing
    // GetEventInfo also ends it, keeping the events read so far.
    while (MusicEventIteratorHasCurrentEvent(it, &has) == noErr && has) {
        SeqEvent e;
        const void* data = nullptr;
        uint32_t size = 0;
        if (MusicEventIteratorGetEventInfo(it, &e.time, &e.type, &data, &size) != noErr) break;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes so the result does not depend on the iterator, which is disposed below.
        e.data.assign(bytes, bytes + size);
        out.push_back(std::move(e));
        MusicEventIteratorNextEvent(it);
    }
    DisposeMusicEventIterator(it);
    return out;
}

std::vector<uint8_t> metaBytes(uint8_t type, const std::string& payload) {
    // Type at byte 0, bytes 1 to 3 zero, a native uint32 length at 4 and the payload from 8,
    // zero-padded to at least 4 payload bytes: payload "ab" gives 12 bytes with length 2 and bytes
    // 10 and 11 zero.
    std::vector<uint8_t> record(8 + std::max<std::size_t>(payload.size(), 4), 0);
    record[0] = type;
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(record.data() + 4, &length, 4);
    std::memcpy(record.data() + 8, payload.data(), payload.size());
    return record;
}

std::vector<uint8_t> rawBytes(const std::vector<uint8_t>& payload) {
    // Length at byte 0 and payload from byte 4, padded to at least 4 payload bytes, so an empty
    // payload gives 8 zero bytes.
    std::vector<uint8_t> record(4 + std::max<std::size_t>(payload.size(), 4), 0);
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(record.data(), &length, 4);
    std::memcpy(record.data() + 4, payload.data(), payload.size());
    return record;
}

}  // namespace kivo::test
