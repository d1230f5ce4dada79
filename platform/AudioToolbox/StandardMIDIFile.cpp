/*
 * Converts between in-memory music tracks, whose event records carry times in beats, and standard
 * MIDI file bytes, in both directions. Writing goes from write() through writeChunk() to
 * writeEvents(). write() lays out the MThd header, writeChunk() frames each MTrk and patches its
 * length afterwards, and writeEvents() streams delta-timed events through a TrackWriter. Each note
 * record becomes a note-on plus a note-off, and the note-off waits in a priority queue until its
 * tick comes up. Reading goes from read(), which caps the size and catches allocation failure,
 * through readContent(), which parses the header and chunks and rearranges the tracks, to
 * readTrack(), which decodes events with running status. readTrack() pairs note-offs with open
 * notes through an OpenNotes table shared across tracks. The reason for the last refused read is
 * kept per thread.
 */
#include "AudioToolbox/StandardMIDIFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <queue>

namespace kivo::smf {

namespace {

// The writer refuses deltas and lengths above this, and the reader's vlq stops after four bytes,
// so both sides keep to the same range.
constexpr uint32_t kMaxVLQ = 0x0FFFFFFF;  // four bytes of seven bits
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per beat at 120 bpm

// Reads a host-order field of a record; memcpy avoids alignment limits. The caller must make sure
// offset plus four lies within data.
uint32_t u32At(const std::vector<uint8_t>& data, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

// Only called on records that wellFormed has accepted as notes, so the float lies inside the
// vector.
float noteDuration(const std::vector<uint8_t>& data) {
    float value;
    std::memcpy(&value, data.data() + offsetof(MIDINoteMessage, duration), sizeof value);
    return value;
}

// Data bytes that follow a system status in a message of its own.
int systemDataCount(uint8_t status) {
    // F2 carries two data bytes and F1 and F3 carry one; every other system status yields zero.
    switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

// Program change (C0) and channel pressure (D0) carry one data byte; every other channel kind
// carries two. Only meaningful for statuses below F0.
int channelDataCount(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// A value (velocity, controller value, pressure, bend) above what a data byte holds is written
// as the largest one, so a sounding note stays a note-on.
uint8_t valueByte(uint8_t value) { return std::min<uint8_t>(value, 0x7F); }

// Whether a channel message's first data byte names something (key, controller, program) and so
// cannot be bent into range.
bool firstByteNames(uint8_t status) {
    // Key-carrying kinds (80, 90, A0), controller (B0) and program (C0) qualify; pressure D0 and
    // bend E0 do not, so their first byte is clamped instead.
    const uint8_t kind = status & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xA0 || kind == 0xB0 || kind == 0xC0;
}

// Whether the record holds what its type needs. Only the test hook that puts in raw records can
// make one that does not; such an event has no length and no file form.
bool wellFormed(const TrackEvent& event) {
    const auto& d = event.data;
    switch (event.type) {
        case kMusicEventType_MIDINoteMessage: return d.size() >= sizeof(MIDINoteMessage);
        case kMusicEventType_MIDIChannelMessage: return d.size() >= sizeof(MIDIChannelMessage);
        case kMusicEventType_ExtendedTempo: return d.size() >= sizeof(ExtendedTempoEvent);
        case kMusicEventType_MIDIRawData:
            // The length field is read only after the head is known to fit. Comparing the space
            // left against length, rather than adding the length to the offset, cannot overflow.
            return d.size() >= offsetof(MIDIRawData, data) &&
                   d.size() - offsetof(MIDIRawData, data) >= u32At(d, offsetof(MIDIRawData, length));
        case kMusicEventType_Meta:
            return d.size() >= offsetof(MIDIMetaEvent, data) &&
                   d.size() - offsetof(MIDIMetaEvent, data) >= u32At(d, offsetof(MIDIMetaEvent, dataLength));
        // Any other type has no size requirement here.
        default: return true;
    }
}

// For a note, the start plus its duration, never before the start: a negative duration gives the
// start, and so does a NaN one, because std::max keeps its first argument when the comparison is
// false.
MusicTimeStamp eventEnd(const TrackEvent& event) {
    if (event.type == kMusicEventType_MIDINoteMessage && wellFormed(event))
        return std::max(event.time, event.time + static_cast<double>(noteDuration(event.data)));
    return event.time;
}

// ---------------------------------------------------------------------------------------------
// Writing

class TrackWriter {
public:
    // Appends to the caller's vector. last_ is the highest tick written so far, and every delta is
    // measured from it.
    TrackWriter(std::vector<uint8_t>& out, int division) : out_(out), division_(division) {}

    // Ticks of a time; false when it lies beyond what a file can hold.
    bool ticks(MusicTimeStamp time, int64_t& result) const {
        // Example: 1.5 beats at division 480 gives tick 720. Negative values, NaN (the comparison
        // fails) and values from 2^53 up are refused, where doubles stop holding every integer.
        const double value = std::round(time * division_);
        if (!(value >= 0.0 && value < 0x1p53)) return false;
        result = static_cast<int64_t>(value);
        return true;
    }

    // A tick before last_ is written with delta 0, and last_ never moves back. Example: last_ 480,
    // tick 960 gives step 480, written as 0x83 0x60. When the step exceeds kMaxVLQ, nothing is
    // written and the call returns false.
    bool delta(int64_t tick) {
        const int64_t step = std::max<int64_t>(0, tick - last_);
        if (step > kMaxVLQ) return false;
        vlq(static_cast<uint32_t>(step));
        last_ = std::max(last_, tick);
        return true;
    }

    // Collects seven-bit groups from the low end, then writes them from the high end with the top
    // bit set on all but the last. Every caller keeps the value at or below kMaxVLQ, so four slots
    // suffice.
    void vlq(uint32_t value) {
        uint8_t bytes[4];
        int n = 0;
        do {
            bytes[n++] = value & 0x7F;
            value >>= 7;
        } while (value != 0);
        while (n > 1) out_.push_back(bytes[--n] | 0x80);
        out_.push_back(bytes[0]);
    }

    void bytes(const uint8_t* data, std::size_t count) { out_.insert(out_.end(), data, data + count); }
    void byte(uint8_t value) { out_.push_back(value); }
    // Lets the end-of-track delta start no earlier than the last event written.
    int64_t last() const { return last_; }

private:
    std::vector<uint8_t>& out_;
    int division_;
    int64_t last_ = 0;
};

// A note-off waiting to be written. order is the sequence number of its note-on, so offs at one
// tick come out in the order their notes began. operator> turns the std::greater queue into a
// min-heap.
struct PendingOff {
    int64_t tick;
    uint64_t order;
    uint8_t status, key, velocity;
    bool operator>(const PendingOff& other) const {
        return tick != other.tick ? tick > other.tick : order > other.order;
    }
};

// Expects the events in time order. Before each event, every pending off at or before its tick is
// written. The chunk always ends with a single FF 2F 00.
OSStatus writeEvents(const TrackContent& track, int division, std::vector<uint8_t>& out) {
    TrackWriter w(out, division);
    std::priority_queue<PendingOff, std::vector<PendingOff>, std::greater<>> pending;
    // upTo is inclusive, so an off at the same tick as the next event goes before it. Returns
    // false when a delta does not fit.
    auto flushOffs = [&](int64_t upTo) {
        while (!pending.empty() && pending.top().tick <= upTo) {
            const PendingOff off = pending.top();
            pending.pop();
            if (!w.delta(off.tick)) return false;
            w.byte(off.status);
            w.byte(off.key);
            w.byte(off.velocity);
        }
        return true;
    };
    uint64_t order = 0;
    for (const TrackEvent& event : track.events) {
        int64_t tick;
        // A time that cannot become a tick fails the whole write.
        if (!w.ticks(event.time, tick)) return kAudio_ParamError;
        // At one tick the notes begun earlier end first.
        if (!flushOffs(tick)) return kAudio_ParamError;
        // Offs are flushed even for a skipped malformed record, so its time still orders the
        // output.
        if (!wellFormed(event)) continue;
        const auto& d = event.data;
        switch (event.type) {
            case kMusicEventType_MIDINoteMessage: {
                const uint8_t channel = d[0] & 0x0F;
                // A key cannot be clamped without naming another key, so it is refused.
                if (d[1] > 0x7F) return kAudio_ParamError;
                int64_t end;
                if (!w.ticks(eventEnd(event), end)) return kAudio_ParamError;
                if (!w.delta(tick)) return kAudio_ParamError;
                w.byte(0x90 | channel);
                w.byte(d[1]);
                w.byte(valueByte(d[2]));
                // The off is never placed before the on. Its velocity comes from byte 3, clamped
                // like the on velocity.
                const PendingOff off{std::max(end, tick), order++, static_cast<uint8_t>(0x80 | channel), d[1],
                                     valueByte(d[3])};
                // A note that ends where it begins gets its off straight away, with delta 0, right
                // after its on.
                if (off.tick == tick) {
                    w.byte(0);
                    w.byte(off.status);
                    w.byte(off.key);
                    w.byte(off.velocity);
                } else {
                    pending.push(off);
                }
                break;
            }
            case kMusicEventType_MIDIChannelMessage: {
                const uint8_t status = d[0];
                if (!w.delta(tick)) return kAudio_ParamError;
                // The writer never uses running status: each channel message carries its own
                // status byte.
                if (status < 0xF0) {
                    // A naming byte out of range is an error; value bytes such as bend or pressure
                    // are clamped to 0x7F.
                    if (firstByteNames(status) && d[1] > 0x7F) return kAudio_ParamError;
                    w.byte(status);
                    w.byte(valueByte(d[1]));
                    if (channelDataCount(status) == 2) w.byte(valueByte(d[2]));
                } else {
                    // A system message has no place of its own in a file: one escape packet.
                    const int count = systemDataCount(status);
                    // Example: an F2 message with two data bytes is written as F7 03 F2 lsb msb.
                    // The reader turns this exact shape back into a channel message.
                    w.byte(0xF7);
                    w.vlq(static_cast<uint32_t>(1 + count));
                    w.byte(status);
                    if (count >= 1) w.byte(valueByte(d[1]));
                    if (count >= 2) w.byte(valueByte(d[2]));
                }
                break;
            }
            case kMusicEventType_MIDIRawData: {
                // The length field sits at the start of the record, where rawRecord writes it.
                const uint32_t length = u32At(d, 0);
                const uint8_t* payload = d.data() + offsetof(MIDIRawData, data);
                // Skipped before any delta is written, so the output gains nothing.
                if (length == 0) break;  // nothing to send: no file form
                if (!w.delta(tick)) return kAudio_ParamError;
                // A payload that begins with F0 uses F0 as the event status, and the length counts
                // only the rest. Example: payload F0 a b F7 (length 4) is written as F0 03 a b F7.
                // length is at least 1 here, so length - 1 cannot wrap.
                if (payload[0] == 0xF0) {
                    w.byte(0xF0);
                    if (length - 1 > kMaxVLQ) return kAudio_ParamError;
                    w.vlq(length - 1);
                    w.bytes(payload + 1, length - 1);
                } else {
                    // Any other payload goes out whole inside an F7 escape. The reader keeps it as
                    // raw data unless it is exactly one system message.
                    w.byte(0xF7);
                    if (length > kMaxVLQ) return kAudio_ParamError;
                    w.vlq(length);
                    w.bytes(payload, length);
                }
                break;
            }
            case kMusicEventType_Meta: {
                const uint8_t type = d[0];
                // An end-of-track meta in the content would end the chunk early on reading.
                if (type == 0x2F) break;  // the track's end is written once, below
                const uint32_t length = u32At(d, offsetof(MIDIMetaEvent, dataLength));
                if (length > kMaxVLQ || !w.delta(tick)) return kAudio_ParamError;
                w.byte(0xFF);
                w.byte(type);
                w.vlq(length);
                w.bytes(d.data() + offsetof(MIDIMetaEvent, data), length);
                break;
            }
            case kMusicEventType_ExtendedTempo: {
                double bpm;
                std::memcpy(&bpm, d.data(), sizeof bpm);
                // A tempo that is zero, negative or NaN (the comparison fails) falls back to 120
                // bpm.
                uint32_t micros = kDefaultTempo;
                if (bpm > 0.0) {
                    // Example: 120 bpm gives 500000. The result is held to 1..0xFFFFFF because the
                    // meta has three bytes, so 3 bpm (20,000,000 µs) is written as 0xFFFFFF.
                    const double value = std::round(60e6 / bpm);
                    micros = value < 1.0 ? 1u : value > 0xFFFFFF ? 0xFFFFFFu : static_cast<uint32_t>(value);
                }
                if (!w.delta(tick)) return kAudio_ParamError;
                // FF 51 03 followed by the microseconds, high byte first.
                const uint8_t bytes[] = {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16),
                                         static_cast<uint8_t>(micros >> 8), static_cast<uint8_t>(micros)};
                w.bytes(bytes, sizeof bytes);
                break;
            }
            default: break;  // user and other events have no file form
        }
    }
    // INT64_MAX drains every off that is still pending.
    if (!flushOffs(INT64_MAX)) return kAudio_ParamError;
    int64_t end;
    if (!w.ticks(contentEnd(track), end)) return kAudio_ParamError;
    // The end marker sits at the content end (set length or latest note end), but never before a
    // tick already written.
    if (!w.delta(std::max(end, w.last()))) return kAudio_ParamError;
    const uint8_t endOfTrack[] = {0xFF, 0x2F, 0x00};
    w.bytes(endOfTrack, sizeof endOfTrack);
    return noErr;
}

// Big-endian store into bytes that already exist.
void putU32(std::vector<uint8_t>& out, std::size_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value >> 24);
    out[at + 1] = static_cast<uint8_t>(value >> 16);
    out[at + 2] = static_cast<uint8_t>(value >> 8);
    out[at + 3] = static_cast<uint8_t>(value);
}

// Writes an MTrk head with a zero length, then overwrites the length once the events are known;
// the length excludes the eight head bytes. On error, out keeps the partial chunk.
OSStatus writeChunk(const TrackContent& track, int division, std::vector<uint8_t>& out) {
    const std::size_t head = out.size();
    out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    if (OSStatus s = writeEvents(track, division, out)) return s;
    const std::size_t length = out.size() - head - 8;
    if (length > UINT32_MAX) return kAudio_ParamError;
    putU32(out, head + 4, static_cast<uint32_t>(length));
    return noErr;
}

// ---------------------------------------------------------------------------------------------
// Reading

class Reader {
public:
    // A bounded cursor: each read checks has() first. skip() does no check itself, and every
    // caller in this file checks has() for the amount it skips.
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool has(std::size_t count) const { return bytes_.size() - pos_ >= count; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    const uint8_t* here() const { return bytes_.data() + pos_; }
    void skip(std::size_t count) { pos_ += count; }

    bool u8(uint8_t& value) {
        if (!has(1)) return false;
        value = bytes_[pos_++];
        return true;
    }
    bool peek(uint8_t& value) const {
        if (!has(1)) return false;
        value = bytes_[pos_];
        return true;
    }
    bool u16(uint16_t& value) {
        if (!has(2)) return false;
        // Big-endian, as file integers are.
        value = static_cast<uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& value) {
        if (!has(4)) return false;
        value = static_cast<uint32_t>(bytes_[pos_]) << 24 | static_cast<uint32_t>(bytes_[pos_ + 1]) << 16 |
                static_cast<uint32_t>(bytes_[pos_ + 2]) << 8 | bytes_[pos_ + 3];
        pos_ += 4;
        return true;
    }
    // At most four bytes.
    bool vlq(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!u8(b)) return false;
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    }

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// One file track: its events with times in ticks, and where it ends.
struct FileTrack {
    // events holds times in ticks until toContent divides them. endTick is the tick of the last
    // event read, and hasEnd records whether FF 2F was seen.
    std::vector<TrackEvent> events;
    uint64_t endTick = 0;
    bool hasEnd = false;
};

// The duration bytes stay zero until setDuration writes them when the note's off arrives or the
// track ends.
std::vector<uint8_t> noteRecord(uint8_t channel, uint8_t key, uint8_t velocity) {
    return {channel, key, velocity, 0, 0, 0, 0, 0};
}

std::vector<uint8_t> channelRecord(uint8_t status, uint8_t data1, uint8_t data2) {
    return {status, data1, data2, 0};
}

// MIDIRawData with `prefix` (when not 0) and the bytes after it.
std::vector<uint8_t> rawRecord(uint8_t prefix, const uint8_t* bytes, uint32_t count) {
    // The stored length includes the prefix. Both length fields are written in host order,
    // matching what u32At reads.
    const uint32_t length = count + (prefix ? 1 : 0);
    std::vector<uint8_t> record(offsetof(MIDIRawData, data) + length);
    std::memcpy(record.data(), &length, sizeof length);
    uint8_t* at = record.data() + offsetof(MIDIRawData, data);
    if (prefix) *at++ = prefix;
    if (count) std::memcpy(at, bytes, count);
    return record;
}

std::vector<uint8_t> metaRecord(uint8_t type, const uint8_t* bytes, uint32_t count) {
    std::vector<uint8_t> record(offsetof(MIDIMetaEvent, data) + count);
    record[0] = type;
    std::memcpy(record.data() + offsetof(MIDIMetaEvent, dataLength), &count, sizeof count);
    if (count) std::memcpy(record.data() + offsetof(MIDIMetaEvent, data), bytes, count);
    return record;
}

// note.time is still in ticks here. Example: start 480, end 960, division 480 gives a duration of
// 1.0 beat.
void setDuration(TrackEvent& note, uint64_t endTick, int division) {
    const float duration = static_cast<float>((static_cast<double>(endTick) - note.time) / division);
    std::memcpy(note.data.data() + offsetof(MIDINoteMessage, duration), &duration, sizeof duration);
}

// Open notes by channel and key, oldest first.
struct OpenNotes {
    // items holds indices into the track's events of note-ons for one channel and key. head is the
    // oldest one still open, so closing a note advances head instead of erasing.
    struct Queue {
        std::vector<std::size_t> items;
        std::size_t head = 0;
    };
    // One queue per channel and key, at index channel × 128 + key.
    std::vector<Queue> queues = std::vector<Queue>(16 * 128);
};

// Parses one MTrk chunk. `tempoHere`: FF 51 03 becomes an extended tempo event. `earlier`: the
// events of the tracks read before, counted against kMaxEvents.
OSStatus readTrack(Reader chunk, int division, bool tempoHere, std::size_t earlier, OpenNotes& open, FileTrack& out) {
    // A tick at or past this many beats is refused, so every time read stays below
    // kMusicTimeStamp_EndOfTrack.
    const double maxTicks = kMusicTimeStamp_EndOfTrack * division;
    uint64_t tick = 0;
    uint8_t running = 0;
    // Queues that received their first note in this track, so that only they are reset at the end.
    std::vector<std::size_t> touched;
    auto add = [&](MusicEventType type, std::vector<uint8_t> data) {
        out.events.push_back(TrackEvent{static_cast<double>(tick), type, std::move(data)});
    };
    while (chunk.remaining() > 0) {
        // earlier never exceeds kMaxEvents, because every earlier track passed the same check at
        // its end, so the subtraction cannot wrap.
        if (out.events.size() > kMaxEvents - earlier) {
            setLastReadLimit(ReadLimit::tooLarge);
            return kAudioFileInvalidFileError;
        }
        uint32_t delta;
        if (!chunk.vlq(delta)) return kAudioFileInvalidFileError;
        tick += delta;
        if (static_cast<double>(tick) >= maxTicks) return kAudioFileInvalidFileError;
        uint8_t status;
        if (!chunk.peek(status)) return kAudioFileInvalidFileError;
        // A status byte is consumed only when its top bit is set. Otherwise the byte is data and
        // the last channel status is reused. System and meta events leave running as it was.
        if (status >= 0x80) {
            chunk.skip(1);
        } else {
            if (running == 0) return kAudioFileInvalidFileError;  // data without a status
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            uint8_t data[2] = {0, 0};
            for (int i = 0; i < channelDataCount(status); ++i)
                if (!chunk.u8(data[i]) || data[i] >= 0x80) return kAudioFileInvalidFileError;
            const uint8_t kind = status & 0xF0;
            const uint8_t channel = status & 0x0F;
            // Only a note-on with nonzero velocity opens a note. A note-on with velocity 0 is
            // handled as a note-off with release velocity 0.
            if (kind == 0x90 && data[1] > 0) {
                auto& queue = open.queues[channel * 128 + data[0]];
                if (queue.items.empty()) touched.push_back(channel * 128 + data[0]);
                queue.items.push_back(out.events.size());
                add(kMusicEventType_MIDINoteMessage, noteRecord(channel, data[0], data[1]));
            } else if (kind == 0x80 || kind == 0x90) {
                // A note off ends the oldest open note of its key; a stray one is dropped.
                auto& queue = open.queues[channel * 128 + data[0]];
                if (queue.head < queue.items.size()) {
                    // Notes on the same key close oldest first: with two overlapping ons, the
                    // first off ends the first note.
                    TrackEvent& note = out.events[queue.items[queue.head++]];
                    note.data[offsetof(MIDINoteMessage, releaseVelocity)] = kind == 0x80 ? data[1] : 0;
                    setDuration(note, tick, division);
                }
            } else {
                add(kMusicEventType_MIDIChannelMessage, channelRecord(status, data[0], data[1]));
            }
            continue;
        }
        uint32_t length = 0;
        uint8_t metaType = 0;
        if (status == 0xFF && !chunk.u8(metaType)) return kAudioFileInvalidFileError;
        // Only F0, F7 and FF may stand as events in a file; any other system status is invalid
        // here.
        if (status != 0xF0 && status != 0xF7 && status != 0xFF) return kAudioFileInvalidFileError;
        if (!chunk.vlq(length) || !chunk.has(length)) return kAudioFileInvalidFileError;
        const uint8_t* payload = chunk.here();
        chunk.skip(length);
        if (status == 0xF0) {
            // The F0 taken as status goes back in front of the payload, so the record matches what
            // the writer turns back into an F0 event.
            add(kMusicEventType_MIDIRawData, rawRecord(0xF0, payload, length));
        } else if (status == 0xF7) {
            if (length == 0) continue;
            const uint8_t first = payload[0];
            // Exactly one system message: a status above F0 other than F7, the right number of
            // data bytes, and each below 0x80. Example: payload F2 10 20 becomes a channel message
            // F2 10 20. Anything else stays raw.
            const bool oneMessage = first > 0xF0 && first != 0xF7 &&
                                    static_cast<int>(length) == 1 + systemDataCount(first) &&
                                    std::all_of(payload + 1, payload + length, [](uint8_t b) { return b < 0x80; });
            if (oneMessage)
                add(kMusicEventType_MIDIChannelMessage,
                    channelRecord(first, length > 1 ? payload[1] : 0, length > 2 ? payload[2] : 0));
            else
                add(kMusicEventType_MIDIRawData, rawRecord(0, payload, length));
        } else if (metaType == 0x2F) {
            // Parsing stops at the end marker; any bytes left in the chunk are ignored.
            out.hasEnd = true;
            break;
        } else if (metaType == 0x51 && tempoHere && length == 3 && (payload[0] | payload[1] | payload[2]) != 0) {
            const uint32_t micros = static_cast<uint32_t>(payload[0]) << 16 | payload[1] << 8 | payload[2];
            const double bpm = 60e6 / micros;
            std::vector<uint8_t> record(sizeof bpm);
            std::memcpy(record.data(), &bpm, sizeof bpm);
            add(kMusicEventType_ExtendedTempo, std::move(record));
        } else {
            add(kMusicEventType_Meta, metaRecord(metaType, payload, length));
        }
    }
    // The check at the top of the loop does not see the event added last.
    if (out.events.size() > kMaxEvents - earlier) {
        setLastReadLimit(ReadLimit::tooLarge);
        return kAudioFileInvalidFileError;
    }
    out.endTick = tick;
    // Notes still open end with the track.
    for (std::size_t key : touched) {
        auto& queue = open.queues[key];
        for (std::size_t i = queue.head; i < queue.items.size(); ++i) setDuration(out.events[queue.items[i]], tick, division);
        // Resetting the queue stops a later track from pairing its note-offs with this track's
        // notes.
        queue = {};
    }
    return noErr;
}

// Turns tick times into beats, for example 720 / 480 = 1.5. The length is set only when the track
// had an end marker.
TrackContent toContent(std::vector<TrackEvent>&& events, uint64_t endTick, bool hasEnd, int division) {
    TrackContent content;
    content.events = std::move(events);
    for (auto& event : content.events) event.time /= division;
    if (hasEnd) content.length = static_cast<double>(endTick) / division;
    return content;
}

// Notes, channel and system messages and SysEx: what a tempo track does not hold.
bool isMusicEvent(const TrackEvent& event) {
    return event.type == kMusicEventType_MIDINoteMessage || event.type == kMusicEventType_MIDIChannelMessage ||
           event.type == kMusicEventType_MIDIRawData;
}

// Tempo, SMPTE offset, time and key signature: the events a tempo track keeps.
bool isTimingEvent(const TrackEvent& event) {
    if (event.type == kMusicEventType_ExtendedTempo) return true;
    if (event.type != kMusicEventType_Meta || event.data.empty()) return false;
    const uint8_t type = event.data[0];
    return type == 0x51 || type == 0x54 || type == 0x58 || type == 0x59;
}

// The channel of a note or channel voice message, -1 for every other event.
int eventChannel(const TrackEvent& event) {
    // System messages (status F0 and above), meta and raw events return -1.
    if (event.type == kMusicEventType_MIDINoteMessage) return event.data[0] & 0x0F;
    if (event.type == kMusicEventType_MIDIChannelMessage && event.data[0] < 0xF0) return event.data[0] & 0x0F;
    return -1;
}

}  // namespace

MusicTimeStamp contentEnd(const TrackContent& track) {
    MusicTimeStamp end = track.length;
    for (const auto& event : track.events) end = std::max(end, eventEnd(event));
    return end;
}

OSStatus write(const TrackContent& tempo, std::span<const TrackContent* const> tracks, int division,
               std::vector<uint8_t>& out) {
    // Division must be positive and keep the top bit clear. The extra track is the tempo track,
    // and the count must fit the header's 16 bits.
    if (division < 1 || division > 0x7FFF || tracks.size() + 1 > 0xFFFF) return kAudio_ParamError;
    // Header length 6, format 1.
    std::vector<uint8_t> bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    const auto count = static_cast<uint16_t>(tracks.size() + 1);
    bytes.push_back(static_cast<uint8_t>(count >> 8));
    bytes.push_back(static_cast<uint8_t>(count));
    bytes.push_back(static_cast<uint8_t>(division >> 8));
    bytes.push_back(static_cast<uint8_t>(division));
    if (OSStatus s = writeChunk(tempo, division, bytes)) return s;
    for (const TrackContent* track : tracks)
        if (OSStatus s = writeChunk(*track, division, bytes)) return s;
    // Built in a local buffer and moved into out only on success, so out is left as it was after a
    // failure.
    out = std::move(bytes);
    return noErr;
}

namespace {

OSStatus readContent(std::span<const uint8_t> bytes, bool channelsToTracks, SequenceContent& out) {
    Reader file(bytes);
    uint32_t headerLength = 0;
    uint16_t format = 0, trackCount = 0, division = 0;
    if (!file.has(4) || std::memcmp(file.here(), "MThd", 4) != 0) return kAudioFileInvalidFileError;
    file.skip(4);
    // Checking has(headerLength) first lets the three u16 reads and the skip go unchecked.
    if (!file.u32(headerLength) || headerLength < 6 || !file.has(headerLength)) return kAudioFileInvalidFileError;
    file.u16(format);
    file.u16(trackCount);
    file.u16(division);
    file.skip(headerLength - 6);
    // Format 2 and time-code division are valid files that are not supported; other bad header
    // values make the file invalid.
    if (format == 2 || (division & 0x8000)) return kAudioFileUnsupportedDataFormatError;
    if (format > 2 || division == 0 || (format == 0 && trackCount != 1)) return kAudioFileInvalidFileError;

    std::vector<FileTrack> fileTracks;
    std::size_t eventCount = 0;
    OpenNotes open;
    // Chunks that are not MTrk are skipped. Reading stops after trackCount tracks, so any trailing
    // bytes are ignored.
    while (file.remaining() > 0 && fileTracks.size() < trackCount) {
        uint32_t length = 0;
        if (!file.has(8)) return kAudioFileInvalidFileError;
        const bool isTrack = std::memcmp(file.here(), "MTrk", 4) == 0;
        file.skip(4);
        // has(8) above covers this read.
        file.u32(length);
        if (!file.has(length)) return kAudioFileInvalidFileError;
        if (isTrack) {
            // Format 1 keeps tempo changes in its first track; format 0 anywhere in its one track.
            const bool tempoHere = format == 0 || fileTracks.empty();
            FileTrack track;
            // The reader is a copy bounded to the chunk, so a track cannot read past its own
            // length.
            if (OSStatus s = readTrack(Reader({file.here(), length}), division, tempoHere, eventCount, open, track))
                return s;
            eventCount += track.events.size();
            fileTracks.push_back(std::move(track));
        }
        file.skip(length);
    }
    // Also guarantees that format 0 has its one track for front() below.
    if (fileTracks.size() < trackCount) return kAudioFileInvalidFileError;

    SequenceContent content;
    // Division is at most 0x7FFF here, since a set top bit was refused, so it fits int16.
    content.resolution = static_cast<int16_t>(division);
    std::vector<FileTrack> music;
    if (format == 1) {
        // A format 1 file with no tracks yields an empty tempo track and no music tracks.
        if (!fileTracks.empty()) {
            FileTrack& first = fileTracks.front();
            // A first track that also holds music keeps only its timing in the tempo track; the
            // rest becomes a music track of its own, ahead of the file's other tracks.
            const bool holdsMusic = std::any_of(first.events.begin(), first.events.end(), isMusicEvent);
            FileTrack own;
            if (holdsMusic) {
                std::vector<TrackEvent> timing;
                for (auto& event : first.events)
                    (isTimingEvent(event) ? timing : own.events).push_back(std::move(event));
                first.events = std::move(timing);
                own.endTick = first.endTick;
                own.hasEnd = first.hasEnd;
            }
            content.tempo = toContent(std::move(first.events), first.endTick, first.hasEnd, division);
            if (holdsMusic) music.push_back(std::move(own));
            music.insert(music.end(), std::make_move_iterator(fileTracks.begin() + 1),
                         std::make_move_iterator(fileTracks.end()));
        }
    } else {
        // Format 0: the tempo changes go to the tempo track, everything else stays together.
        FileTrack& only = fileTracks.front();
        // Only tempo events move to the tempo track. Other timing metas stay with the music, and
        // the tempo track gets no length.
        FileTrack rest;
        std::vector<TrackEvent> tempoEvents;
        for (auto& event : only.events)
            (event.type == kMusicEventType_ExtendedTempo ? tempoEvents : rest.events).push_back(std::move(event));
        rest.endTick = only.endTick;
        rest.hasEnd = only.hasEnd;
        content.tempo = toContent(std::move(tempoEvents), 0, false, division);
        music.push_back(std::move(rest));
    }

    if (!channelsToTracks) {
        for (auto& track : music)
            content.tracks.push_back(toContent(std::move(track.events), track.endTick, track.hasEnd, division));
    } else {
        // One track per channel in use, ascending, then one of all other events.
        std::vector<std::vector<TrackEvent>> byChannel(17);
        uint64_t endTick = 0;
        bool hasEnd = false;
        for (auto& track : music) {
            for (auto& event : track.events) {
                const int channel = eventChannel(event);
                byChannel[channel < 0 ? 16 : channel].push_back(std::move(event));
            }
            // Every per-channel track takes the latest end among the music tracks that had an end
            // marker.
            if (track.hasEnd) {
                hasEnd = true;
                endTick = std::max(endTick, track.endTick);
            }
        }
        for (auto& events : byChannel) {
            if (events.empty()) continue;
            // The stable sort merges tracks by time. At equal times, events keep the order of
            // their source tracks and then their order within each track.
            std::stable_sort(events.begin(), events.end(),
                             [](const TrackEvent& a, const TrackEvent& b) { return a.time < b.time; });
            content.tracks.push_back(toContent(std::move(events), endTick, hasEnd, division));
        }
    }
    out = std::move(content);
    return noErr;
}

}  // namespace

namespace {
// Per thread, so concurrent reads do not see each other's reason.
thread_local ReadLimit tlsReadLimit = ReadLimit::none;
}  // namespace

ReadLimit lastReadLimit() { return tlsReadLimit; }
void setLastReadLimit(ReadLimit limit) { tlsReadLimit = limit; }

OSStatus read(std::span<const uint8_t> bytes, bool channelsToTracks, SequenceContent& out) {
    // Cleared at the start of each read, so a stale reason from an earlier read never remains.
    setLastReadLimit(ReadLimit::none);
    if (bytes.size() > kMaxFileSize) {
        setLastReadLimit(ReadLimit::tooLarge);
        return kAudioFileInvalidFileError;
    }
    // readContent assigns out only as its last step, so an allocation failure anywhere before that
    // leaves out unchanged.
    try {
        return readContent(bytes, channelsToTracks, out);
    } catch (const std::bad_alloc&) {
        setLastReadLimit(ReadLimit::outOfMemory);
        return kAudioFileInvalidFileError;  // `out` is still untouched
    }
}

}  // namespace kivo::smf
