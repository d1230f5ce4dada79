// Feeds arbitrary bytes to the MIDI file reader (file layout kept). What it accepts is written
// back at the file's own division and read again: kinds, order, payloads and times must agree,
// tempi within rounding, note lengths within a tick plus the float precision of the track's
// longest note (an off moved by that rounding can pair with another note of the same key, and
// then so does its release velocity).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

namespace {

struct Event {
    MusicTimeStamp time;
    MusicEventType type;
    std::vector<uint8_t> data;
};

std::vector<Event> events(MusicTrack track) {
    std::vector<Event> out;
    MusicEventIterator it = nullptr;
    if (NewMusicEventIterator(track, &it) != noErr) std::abort();
    Boolean has = 0;
    while (MusicEventIteratorHasCurrentEvent(it, &has) == noErr && has) {
        Event e;
        const void* data = nullptr;
        uint32_t size = 0;
        if (MusicEventIteratorGetEventInfo(it, &e.time, &e.type, &data, &size) != noErr) std::abort();
        e.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        out.push_back(std::move(e));
        if (MusicEventIteratorNextEvent(it) != noErr) std::abort();
    }
    DisposeMusicEventIterator(it);
    return out;
}

std::vector<std::vector<Event>> content(MusicSequence seq) {
    MusicTrack tempo = nullptr;
    uint32_t count = 0;
    if (MusicSequenceGetTempoTrack(seq, &tempo) != noErr || MusicSequenceGetTrackCount(seq, &count) != noErr)
        std::abort();
    std::vector<std::vector<Event>> out{events(tempo)};
    for (uint32_t i = 0; i < count; ++i) {
        MusicTrack track = nullptr;
        if (MusicSequenceGetIndTrack(seq, i, &track) != noErr) std::abort();
        out.push_back(events(track));
    }
    return out;
}

template <typename T>
T at(const std::vector<uint8_t>& data, std::size_t offset) {
    T value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

void check(bool condition) {
    if (!condition) std::abort();
}

void compare(const Event& a, const Event& b, double tick, double slack) {
    check(a.type == b.type && a.data.size() == b.data.size());
    check(std::fabs(a.time - b.time) <= tick);
    if (a.type == kMusicEventType_MIDINoteMessage) {
        // Offs that float rounding can reorder may also carry their release velocities elsewhere.
        check(std::memcmp(a.data.data(), b.data.data(), slack < tick / 2 ? 4 : 3) == 0);
        const double da = at<float>(a.data, 4), db = at<float>(b.data, 4);
        check(std::fabs(da - db) <= tick + slack);
    } else if (a.type == kMusicEventType_ExtendedTempo) {
        const double ba = at<double>(a.data, 0), bb = at<double>(b.data, 0);
        check(std::fabs(ba - bb) <= ba * 1e-6);
    } else {
        check(a.data == b.data);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    MusicSequence first = nullptr, second = nullptr;
    if (NewMusicSequence(&first) != noErr || NewMusicSequence(&second) != noErr) std::abort();
    // The other layout must not fail where this one succeeds.
    const OSStatus split = MusicSequenceFileLoadData(second, bytes, kMusicSequenceFile_MIDIType,
                                                     kMusicSequenceLoadSMF_ChannelsToTracks);
    const OSStatus kept = MusicSequenceFileLoadData(first, bytes, kMusicSequenceFile_MIDIType, 0);
    check((split == noErr) == (kept == noErr));
    if (kept == noErr) {
        MusicTrack tempo = nullptr;
        int16_t resolution = 0;
        uint32_t length = 0;
        if (MusicSequenceGetTempoTrack(first, &tempo) != noErr ||
            MusicTrackGetProperty(tempo, kSequenceTrackProperty_TimeResolution, &resolution, &length) != noErr)
            std::abort();
        std::vector<uint8_t> file;
        const OSStatus written = MusicSequenceFileCreateData(first, kMusicSequenceFile_MIDIType, 0, resolution, &file);
        // A note whose float length rounds past the longest tick step can make a file unwritable.
        check(written == noErr || written == kAudio_ParamError);
        if (written == noErr) {
            if (MusicSequenceFileLoadData(second, file, kMusicSequenceFile_MIDIType, 0) != noErr) std::abort();
            const auto a = content(first), b = content(second);
            check(a.size() == b.size());
            const double tick = 1.0 / resolution;
            for (std::size_t t = 0; t < a.size(); ++t) {
                check(a[t].size() == b[t].size());
                double longest = 0.0;
                for (const Event& e : a[t])
                    if (e.type == kMusicEventType_MIDINoteMessage)
                        longest = std::max(longest, std::fabs(static_cast<double>(at<float>(e.data, 4))));
                for (std::size_t i = 0; i < a[t].size(); ++i) compare(a[t][i], b[t][i], tick, longest * 0x1p-21);
            }
        }
    }
    DisposeMusicSequence(first);
    DisposeMusicSequence(second);
    return 0;
}
