/*
 * Keeps every music sequence, track, event iterator and player in one process-wide registry behind
 * a single mutex, and hands out numeric ids cast to opaque handles. Each public call goes through
 * guarded(), which takes the lock, lets an armed test failure win first, then resolves the handle
 * (onSequence, onTrack, onIterator or onPlayer) and runs the call's body. A track keeps its events
 * sorted by time, with ties in insertion order, and every change of the events raises a version
 * that iterators are checked against. Players turn a sequence's unmuted channel messages and tempo
 * track into a GeneralMIDIPlayback, which is built outside the lock. Files are read and written as
 * Standard MIDI Files through the smf helpers.
 */
#include "AudioToolbox/MusicSequence.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <mutex>
#include <unordered_map>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/TrackChannelMessages.h"
#include "AudioToolbox/StandardMIDIFile.h"
#include "Foundation/Describe.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

using kivo::smf::TrackContent;
using kivo::smf::TrackEvent;

namespace {

// The resolution a new sequence reports until a loaded file sets its own; createData uses the
// sequence's resolution when it is asked for zero.
constexpr int16_t kDefaultResolution = 480;

// A Track is owned by its Sequence (as the tempo track or in tracks), while the registry's tracks
// map only points at it, so the map entry must be erased before or together with the owning
// unique_ptr.
struct Track {
    uint64_t id = 0;
    // Id of the owning sequence; GetProperty and NewExtendedTempoEvent reach it with
    // sequences.at(), which finds it because a sequence's tracks leave the map no later than the
    // sequence does.
    uint64_t sequence = 0;
    TrackContent content;
    // Raised by every change of the events; iterators made before answer -50.
    uint64_t version = 0;
    // Loop, offset, solo and automated are only stored and handed back by the property calls; mute
    // is also read when a playback is made.
    MusicTrackLoopInfo loop{0.0, 0};
    MusicTimeStamp offset = 0.0;
    uint8_t mute = 0;
    uint8_t solo = 0;
    uint8_t automated = 0;
};

// The tempo track exists from NewMusicSequence on and is never among tracks; tracks is in index
// order, as GetIndTrack and GetTrackIndex see it.
struct Sequence {
    uint64_t id = 0;
    std::unique_ptr<Track> tempo;
    std::vector<std::unique_ptr<Track>> tracks;
    int16_t resolution = kDefaultResolution;
};

// The track id, an index into its events, and the track's version when the iterator was made or
// last deleted through.
struct Iterator {
    uint64_t track = 0;
    std::size_t position = 0;
    uint64_t version = 0;
};

// A player sounds its sequence as it was when the playback was made (at preroll or start).
struct Player {
    // Id of the attached sequence; 0 (idOf a null handle) means none. The playback is made lazily
    // by preroll or start.
    uint64_t sequence = 0;
    bool playing = false;
    std::unique_ptr<kivo::GeneralMIDIPlayback> playback;
};

// after is the number of calls of this kind to let through before the armed one fails with status.
struct ArmedFailure {
    bool armed = false;
    unsigned after = 0;
    OSStatus status = noErr;
};

constexpr std::size_t kCallCount = static_cast<std::size_t>(MusicSequenceCall::Count);

// Handles are ids that are never reused, shown as pointers; nothing dereferences them.
struct Registry {
    // Guards every member of the registry, the failure slots included.
    std::mutex mutex;
    uint64_t nextId = 0x10000;
    std::unordered_map<uint64_t, std::unique_ptr<Sequence>> sequences;
    std::unordered_map<uint64_t, Track*> tracks;
    std::unordered_map<uint64_t, Iterator> iterators;
    std::unordered_map<uint64_t, Player> players;
    // Player ids in creation order, for the test query.
    std::vector<uint64_t> playerOrder;
    std::array<ArmedFailure, kCallCount> failures{};

    // Ids step by 16 from 0x10000, so the first three handed out are 0x10000, 0x10010 and 0x10020.
    // Sequences, tracks, iterators and players share this counter, so no two handles of any kind
    // ever share a value, and none is handed out twice.
    uint64_t newId() {
        const uint64_t id = nextId;
        nextId += 16;
        return id;
    }
};

Registry& registry() {
    // A function-local static is built once, on first use, even with several threads calling.
    static Registry r;
    return r;
}

// The handle's pointer value as an integer; a null handle gives 0, which newId never returns.
template <typename Handle>
uint64_t idOf(Handle handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

template <typename Handle>
Handle handleOf(uint64_t id) {
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(id));
}

// The armed failure of `call`, when this call is the one to fail.
std::optional<OSStatus> injected(Registry& r, MusicSequenceCall call) {
    // One slot per call kind, so arming one call leaves the others alone.
    ArmedFailure& f = r.failures[static_cast<std::size_t>(call)];
    if (!f.armed) return std::nullopt;
    // Counts down the calls still allowed: armed with after = 2, two calls pass and the third
    // fails; the slot then disarms, so exactly one call fails per arming.
    if (f.after > 0) {
        --f.after;
        return std::nullopt;
    }
    f.armed = false;
    return f.status;
}

Sequence* findSequence(Registry& r, MusicSequence handle) {
    auto it = r.sequences.find(idOf(handle));
    return it == r.sequences.end() ? nullptr : it->second.get();
}

Track* findTrack(Registry& r, MusicTrack handle) {
    auto it = r.tracks.find(idOf(handle));
    return it == r.tracks.end() ? nullptr : it->second;
}

// Status of a track handle: null -50, unknown -10858.
OSStatus lookUpTrack(Registry& r, MusicTrack handle, Track*& track) {
    // A null handle is checked before the lookup, so it gives -50 even though 0 is never in the
    // map.
    if (!handle) return kAudio_ParamError;
    track = findTrack(r, handle);
    return track ? noErr : kAudioToolboxErr_TrackNotFound;
}

OSStatus lookUpSequence(Registry& r, MusicSequence handle, Sequence*& sequence) {
    // Null gives -50; an unknown or disposed sequence gives kAudioToolboxErr_NoSequence.
    if (!handle) return kAudio_ParamError;
    sequence = findSequence(r, handle);
    return sequence ? noErr : kAudioToolboxErr_NoSequence;
}

// An iterator whose track still exists and has not changed behind its back.
OSStatus lookUpIterator(Registry& r, MusicEventIterator handle, Iterator*& iterator, Track*& track) {
    if (!handle) return kAudio_ParamError;
    auto it = r.iterators.find(idOf(handle));
    // Unlike tracks, every iterator problem, whether unknown, disposed track or stale, answers
    // kAudio_ParamError.
    if (it == r.iterators.end()) return kAudio_ParamError;
    track = findTrack(r, handleOf<MusicTrack>(it->second.track));
    // A track that was disposed or whose events changed after the iterator last synced makes the
    // iterator unusable, though it stays registered until disposed.
    if (!track || track->version != it->second.version) return kAudio_ParamError;
    // A pointer to an unordered_map element stays valid across rehashing, until that element is
    // erased.
    iterator = &it->second;
    return noErr;
}

// Only unregisters the handle; the Track object lives on until its owning unique_ptr is released.
void removeTrack(Registry& r, const Track& track) { r.tracks.erase(track.id); }

// Registers the raw pointer before returning; the caller must store the returned owner, or the map
// is left pointing at freed memory. If emplace throws, the unique_ptr frees the new track.
std::unique_ptr<Track> makeTrack(Registry& r, uint64_t sequence) {
    auto track = std::make_unique<Track>();
    track->id = r.newId();
    track->sequence = sequence;
    r.tracks.emplace(track->id, track.get());
    return track;
}

// Refuses NaN, infinities, negatives and anything at or past kMusicTimeStamp_EndOfTrack.
bool validTime(MusicTimeStamp time) { return std::isfinite(time) && time >= 0.0 && time < kMusicTimeStamp_EndOfTrack; }

// Inserts after every event of the same time, so ties keep the order they were added in.
void insertEvent(Track& track, MusicTimeStamp time, MusicEventType type, std::vector<uint8_t> data) {
    auto& events = track.content.events;
    // upper_bound finds the first event strictly later than time: with events at 1, 2, 2, 3, a new
    // event at 2 goes after both 2s and before 3.
    auto at = std::upper_bound(events.begin(), events.end(), time,
                               [](MusicTimeStamp t, const TrackEvent& e) { return t < e.time; });
    events.insert(at, TrackEvent{time, type, std::move(data)});
    // Any iterator made before this insert now answers -50.
    ++track.version;
}

uint32_t readU32(const void* address) {
    // memcpy reads the 32-bit count wherever it lies, without alignment or aliasing concerns.
    uint32_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

// Copies a record of `head` bytes plus the payload count read at `countOffset`.
std::vector<uint8_t> copyVariableRecord(const void* address, std::size_t head, std::size_t countOffset) {
    const auto* bytes = static_cast<const uint8_t*>(address);
    // Copies the fixed head plus as many payload bytes as the record's own count says: a head of 4
    // and a count of 3 copies 7 bytes.
    const uint32_t count = readU32(bytes + countOffset);
    return std::vector<uint8_t>(bytes, bytes + head + count);
}

// Property sizes by number.
constexpr std::array<uint32_t, 7> kPropertySizes{16, 8, 1, 1, 1, 8, 2};

// Runs `body` under the registry lock, unless the call is armed to fail.
template <typename Body>
OSStatus guarded(MusicSequenceCall call, Body&& body) {
    Registry& r = registry();
    // The injected failure is checked inside the lock and before any argument or handle check, so
    // it fires even for a call with null arguments and leaves the registry untouched.
    std::lock_guard lock(r.mutex);
    if (auto failure = injected(r, call)) return *failure;
    return body(r);
}

template <typename Body>
OSStatus onSequence(MusicSequenceCall call, MusicSequence handle, Body&& body) {
    // Handle resolution happens after the failure check and before the body, so the body always
    // gets a live sequence.
    return guarded(call, [&](Registry& r) {
        Sequence* sequence = nullptr;
        if (OSStatus s = lookUpSequence(r, handle, sequence)) return s;
        return body(r, *sequence);
    });
}

template <typename Body>
OSStatus onTrack(MusicSequenceCall call, MusicTrack handle, Body&& body) {
    // Same pattern as onSequence: a null track handle gives -50, an unknown one TrackNotFound.
    return guarded(call, [&](Registry& r) {
        Track* track = nullptr;
        if (OSStatus s = lookUpTrack(r, handle, track)) return s;
        return body(r, *track);
    });
}

template <typename Body>
OSStatus onIterator(MusicSequenceCall call, MusicEventIterator handle, Body&& body) {
    // The iterator body gets no registry, only the iterator and its track.
    return guarded(call, [&](Registry& r) {
        Iterator* iterator = nullptr;
        Track* track = nullptr;
        if (OSStatus s = lookUpIterator(r, handle, iterator, track)) return s;
        return body(*iterator, *track);
    });
}

}  // namespace

using Call = MusicSequenceCall;

// A sequence is created with its tempo track already registered and no numbered tracks.
OSStatus NewMusicSequence(MusicSequence* outSequence) {
    return guarded(Call::NewMusicSequence, [&](Registry& r) {
        if (!outSequence) return kAudio_ParamError;
        auto sequence = std::make_unique<Sequence>();
        sequence->id = r.newId();
        sequence->tempo = makeTrack(r, sequence->id);
        *outSequence = handleOf<MusicSequence>(sequence->id);
        // The handle is written out first; emplace then moves ownership of the new sequence into
        // the map.
        r.sequences.emplace(sequence->id, std::move(sequence));
        return noErr;
    });
}

// Unregisters the tempo track and every numbered track, then erasing the Sequence frees them.
// Their iterators go stale, and a player still holding this id gets NoSequence at its next preroll
// or start.
OSStatus DisposeMusicSequence(MusicSequence handle) {
    return onSequence(Call::DisposeMusicSequence, handle, [&](Registry& r, Sequence& sequence) {
        removeTrack(r, *sequence.tempo);
        for (auto& track : sequence.tracks) removeTrack(r, *track);
        r.sequences.erase(sequence.id);
        return noErr;
    });
}

// The new track is appended, so its index equals the count before the call.
OSStatus MusicSequenceNewTrack(MusicSequence handle, MusicTrack* outTrack) {
    return onSequence(Call::MusicSequenceNewTrack, handle, [&](Registry& r, Sequence& sequence) {
        if (!outTrack) return kAudio_ParamError;
        sequence.tracks.push_back(makeTrack(r, sequence.id));
        *outTrack = handleOf<MusicTrack>(sequence.tracks.back()->id);
        return noErr;
    });
}

// The track handle is resolved before checking that it belongs to this sequence; the later tracks'
// indices drop by one.
OSStatus MusicSequenceDisposeTrack(MusicSequence handle, MusicTrack trackHandle) {
    return onSequence(Call::MusicSequenceDisposeTrack, handle, [&](Registry& r, Sequence& sequence) {
        Track* track = nullptr;
        if (OSStatus s = lookUpTrack(r, trackHandle, track)) return s;
        auto it = std::find_if(sequence.tracks.begin(), sequence.tracks.end(),
                               [&](const auto& t) { return t.get() == track; });
        // Foreign tracks and the tempo track are not among the numbered ones.
        if (it == sequence.tracks.end()) return kAudioToolboxErr_TrackNotFound;
        removeTrack(r, *track);
        sequence.tracks.erase(it);
        return noErr;
    });
}

OSStatus MusicSequenceGetTrackCount(MusicSequence handle, uint32_t* outNumberOfTracks) {
    return onSequence(Call::MusicSequenceGetTrackCount, handle, [&](Registry&, Sequence& sequence) {
        // Counts only the numbered tracks; the tempo track is not included.
        if (!outNumberOfTracks) return kAudio_ParamError;
        *outNumberOfTracks = static_cast<uint32_t>(sequence.tracks.size());
        return noErr;
    });
}

OSStatus MusicSequenceGetIndTrack(MusicSequence handle, uint32_t trackIndex, MusicTrack* outTrack) {
    return onSequence(Call::MusicSequenceGetIndTrack, handle, [&](Registry&, Sequence& sequence) {
        if (!outTrack) return kAudio_ParamError;
        // Indices run from 0 to count - 1; anything else is kAudioToolboxErr_TrackIndexError.
        if (trackIndex >= sequence.tracks.size()) return kAudioToolboxErr_TrackIndexError;
        *outTrack = handleOf<MusicTrack>(sequence.tracks[trackIndex]->id);
        return noErr;
    });
}

// A linear search over the numbered tracks; the tempo track, or another sequence's track, is
// reported as TrackNotFound.
OSStatus MusicSequenceGetTrackIndex(MusicSequence handle, MusicTrack trackHandle, uint32_t* outTrackIndex) {
    return onSequence(Call::MusicSequenceGetTrackIndex, handle, [&](Registry& r, Sequence& sequence) {
        Track* track = nullptr;
        if (OSStatus s = lookUpTrack(r, trackHandle, track)) return s;
        if (!outTrackIndex) return kAudio_ParamError;
        for (std::size_t i = 0; i < sequence.tracks.size(); ++i) {
            if (sequence.tracks[i].get() == track) {
                *outTrackIndex = static_cast<uint32_t>(i);
                return noErr;
            }
        }
        return kAudioToolboxErr_TrackNotFound;
    });
}

OSStatus MusicSequenceGetTempoTrack(MusicSequence handle, MusicTrack* outTrack) {
    // Every sequence has a tempo track, so this only fails on a bad handle or a null output.
    return onSequence(Call::MusicSequenceGetTempoTrack, handle, [&](Registry&, Sequence& sequence) {
        if (!outTrack) return kAudio_ParamError;
        *outTrack = handleOf<MusicTrack>(sequence.tempo->id);
        return noErr;
    });
}

// Clears the half-open range [startTime, endTime). Only NaN and reversed bounds are refused, so
// infinite bounds pass: 0 to infinity clears the whole track. An empty range removes nothing.
OSStatus MusicTrackClear(MusicTrack handle, MusicTimeStamp startTime, MusicTimeStamp endTime) {
    return onTrack(Call::MusicTrackClear, handle, [&](Registry&, Track& track) {
        if (std::isnan(startTime) || std::isnan(endTime) || startTime > endTime) return kAudio_ParamError;
        const auto removed = std::erase_if(
            track.content.events, [&](const TrackEvent& e) { return e.time >= startTime && e.time < endTime; });
        // The version is raised only when something was removed, so iterators survive a clear that
        // changed nothing.
        if (removed > 0) ++track.version;
        return noErr;
    });
}

namespace {

// Both ends must be valid times and ordered; begin == end is an empty range.
bool validRange(MusicTimeStamp begin, MusicTimeStamp end) {
    return validTime(begin) && validTime(end) && begin <= end;
}

// Half-open: an event exactly at end is outside.
bool inRange(const TrackEvent& e, MusicTimeStamp begin, MusicTimeStamp end) {
    return e.time >= begin && e.time < end;
}

// Puts the events back in time order, each after those already at its time.
void insertAll(Track& track, std::vector<TrackEvent> events) {
    // Each insert raises the version again and places the event after those already at its time,
    // so events moved to an occupied time follow the events that were there.
    for (auto& e : events) insertEvent(track, e.time, e.type, std::move(e.data));
}

// Rebases each copied event onto `at`: with begin 4, an event at 5 copied to at = 10 lands at 11.
// The source is only read, so src and dst may be the same track.
std::vector<TrackEvent> copyRange(const Track& src, MusicTimeStamp begin, MusicTimeStamp end, MusicTimeStamp at) {
    std::vector<TrackEvent> copies;
    for (const auto& e : src.content.events)
        if (inRange(e, begin, end)) copies.push_back(TrackEvent{at + (e.time - begin), e.type, e.data});
    return copies;
}

// Both handles checked as every single-track call checks its one.
template <typename Body>
OSStatus onTwoTracks(MusicSequenceCall call, MusicTrack srcHandle, MusicTrack dstHandle, Body&& body) {
    // The source handle is checked first, so a bad source is reported even when the destination is
    // also bad.
    return guarded(call, [&](Registry& r) {
        Track* src = nullptr;
        Track* dst = nullptr;
        if (OSStatus s = lookUpTrack(r, srcHandle, src)) return s;
        if (OSStatus s = lookUpTrack(r, dstHandle, dst)) return s;
        return body(*src, *dst);
    });
}

}  // namespace

OSStatus MusicTrackCut(MusicTrack handle, MusicTimeStamp begin, MusicTimeStamp end) {
    // Removes [begin, end) and pulls every later event earlier by end - begin: cutting [2, 4)
    // moves an event at 5 to 3. The version rises even when nothing was in range.
    return onTrack(Call::MusicTrackCut, handle, [&](Registry&, Track& track) {
        if (!validRange(begin, end)) return kAudio_ParamError;
        std::erase_if(track.content.events, [&](const TrackEvent& e) { return inRange(e, begin, end); });
        // Shifting every later event by the same amount keeps the order.
        for (auto& e : track.content.events)
            if (e.time >= end) e.time -= end - begin;
        ++track.version;
        return noErr;
    });
}

OSStatus MusicTrackMoveEvents(MusicTrack handle, MusicTimeStamp begin, MusicTimeStamp end, MusicTimeStamp amount) {
    return onTrack(Call::MusicTrackMoveEvents, handle, [&](Registry&, Track& track) {
        // Each bound must be a valid time and the shift must be finite and smaller than
        // kMusicTimeStamp_EndOfTrack in size.
        if (!validRange(begin, end) || !std::isfinite(amount) || std::abs(amount) >= kMusicTimeStamp_EndOfTrack)
            return kAudio_ParamError;
        std::vector<TrackEvent> moved;
        auto& events = track.content.events;
        // Events in range are taken out and collected with their shifted times; the rest stay in
        // place.
        for (auto it = events.begin(); it != events.end();) {
            if (inRange(*it, begin, end)) {
                moved.push_back(std::move(*it));
                // A backward move is clamped at zero: an event at 1 moved by -3 lands at 0.
                moved.back().time = std::max(0.0, moved.back().time + amount);
                it = events.erase(it);
            } else {
                ++it;
            }
        }
        // Raised here as well, so even a move that took nothing stales the track's iterators.
        ++track.version;
        insertAll(track, std::move(moved));
        return noErr;
    });
}

OSStatus MusicTrackMerge(MusicTrack src, MusicTimeStamp begin, MusicTimeStamp end, MusicTrack dst, MusicTimeStamp at) {
    // Copies [begin, end) from src into dst at `at` without shifting dst's own events.
    return onTwoTracks(Call::MusicTrackMerge, src, dst, [&](Track& from, Track& to) {
        if (!validRange(begin, end) || !validTime(at)) return kAudio_ParamError;
        // The copies are taken before any insert, so merging a track into itself never sees its
        // own new events.
        insertAll(to, copyRange(from, begin, end, at));
        ++to.version;
        return noErr;
    });
}

OSStatus MusicTrackCopyInsert(MusicTrack src, MusicTimeStamp begin, MusicTimeStamp end, MusicTrack dst,
                              MusicTimeStamp at) {
    // Like Merge, but first opens a gap of end - begin at `at`: with begin 0, end 2 and at 4,
    // destination events at 4 and later move by 2, and the copies fill [4, 6).
    return onTwoTracks(Call::MusicTrackCopyInsert, src, dst, [&](Track& from, Track& to) {
        if (!validRange(begin, end) || !validTime(at)) return kAudio_ParamError;
        // Copied before the shift, so a track copied into itself gives its own unshifted events.
        auto copies = copyRange(from, begin, end, at);
        for (auto& e : to.content.events)
            if (e.time >= at) e.time += end - begin;
        insertAll(to, std::move(copies));
        ++to.version;
        return noErr;
    });
}

// propertyID doubles as the index into kPropertySizes, and the range check keeps it inside the
// table.
OSStatus MusicTrackGetProperty(MusicTrack handle, uint32_t propertyID, void* outData, uint32_t* ioLength) {
    return onTrack(Call::MusicTrackGetProperty, handle, [&](Registry& r, Track& track) {
        if (!outData || !ioLength || propertyID >= kPropertySizes.size()) return kAudio_ParamError;
        const uint32_t size = kPropertySizes[propertyID];
        // An *ioLength of 0 accepts any size and then receives it; any other value must match the
        // property's size exactly.
        if (*ioLength != 0 && *ioLength != size) return kAudio_ParamError;
        switch (propertyID) {
            case kSequenceTrackProperty_LoopInfo: std::memcpy(outData, &track.loop, size); break;
            case kSequenceTrackProperty_OffsetTime: std::memcpy(outData, &track.offset, size); break;
            case kSequenceTrackProperty_MuteStatus: std::memcpy(outData, &track.mute, size); break;
            case kSequenceTrackProperty_SoloStatus: std::memcpy(outData, &track.solo, size); break;
            case kSequenceTrackProperty_AutomatedParameters: std::memcpy(outData, &track.automated, size); break;
            case kSequenceTrackProperty_TrackLength: {
                // The track length is computed from the content by contentEnd, not read from a
                // stored field.
                const MusicTimeStamp length = kivo::smf::contentEnd(track.content);
                std::memcpy(outData, &length, size);
                break;
            }
            case kSequenceTrackProperty_TimeResolution: {
                // The resolution belongs to the owning sequence, so every track of a sequence
                // reports the same value.
                const int16_t resolution = r.sequences.at(track.sequence)->resolution;
                std::memcpy(outData, &resolution, size);
                break;
            }
        }
        *ioLength = size;
        return noErr;
    });
}

OSStatus MusicTrackSetProperty(MusicTrack handle, uint32_t propertyID, const void* data, uint32_t length) {
    return onTrack(Call::MusicTrackSetProperty, handle, [&](Registry&, Track& track) {
        // IDs from kSequenceTrackProperty_TimeResolution upward are refused, which makes
        // resolution read-only here; the length must equal the property's size exactly.
        if (!data || propertyID >= kSequenceTrackProperty_TimeResolution || length != kPropertySizes[propertyID])
            return kAudio_ParamError;
        switch (propertyID) {
            case kSequenceTrackProperty_LoopInfo: {
                MusicTrackLoopInfo loop;
                std::memcpy(&loop, data, sizeof loop);
                // A loop duration must be finite and not negative; the loop count is not checked.
                if (!std::isfinite(loop.loopDuration) || loop.loopDuration < 0.0) return kAudio_ParamError;
                track.loop = loop;
                break;
            }
            case kSequenceTrackProperty_OffsetTime: {
                MusicTimeStamp offset;
                std::memcpy(&offset, data, sizeof offset);
                if (!std::isfinite(offset)) return kAudio_ParamError;
                track.offset = offset;
                break;
            }
            // Mute, solo and automated take any byte value; a nonzero mute keeps the track out of
            // playbacks made afterwards.
            case kSequenceTrackProperty_MuteStatus: std::memcpy(&track.mute, data, 1); break;
            case kSequenceTrackProperty_SoloStatus: std::memcpy(&track.solo, data, 1); break;
            case kSequenceTrackProperty_AutomatedParameters: std::memcpy(&track.automated, data, 1); break;
            case kSequenceTrackProperty_TrackLength: {
                MusicTimeStamp value;
                std::memcpy(&value, data, sizeof value);
                if (!std::isfinite(value) || value < 0.0 || value >= kMusicTimeStamp_EndOfTrack)
                    return kAudio_ParamError;
                // No property change raises the version, so iterators stay valid across these
                // calls.
                track.content.length = value;
                break;
            }
        }
        return noErr;
    });
}

OSStatus MusicTrackNewMIDINoteEvent(MusicTrack handle, MusicTimeStamp timeStamp, const MIDINoteMessage* message) {
    return onTrack(Call::MusicTrackNewMIDINoteEvent, handle, [&](Registry&, Track& track) {
        // The whole record is copied first; the duration is then checked on the copy.
        if (!message || !validTime(timeStamp)) return kAudio_ParamError;
        std::vector<uint8_t> data(sizeof(MIDINoteMessage));
        std::memcpy(data.data(), message, data.size());
        float duration;
        std::memcpy(&duration, data.data() + offsetof(MIDINoteMessage, duration), sizeof duration);
        // A NaN or infinite duration is refused after the copy, and nothing is inserted.
        if (!std::isfinite(duration)) return kAudio_ParamError;
        insertEvent(track, timeStamp, kMusicEventType_MIDINoteMessage, std::move(data));
        return noErr;
    });
}

OSStatus MusicTrackNewMIDIChannelEvent(MusicTrack handle, MusicTimeStamp timeStamp, const MIDIChannelMessage* message) {
    return onTrack(Call::MusicTrackNewMIDIChannelEvent, handle, [&](Registry&, Track& track) {
        if (!message || !validTime(timeStamp)) return kAudio_ParamError;
        std::vector<uint8_t> data(sizeof(MIDIChannelMessage));
        std::memcpy(data.data(), message, data.size());
        // The first byte of the copied record is taken as the MIDI status byte.
        const uint8_t status = data[0];
        // System exclusive travels as raw data; below 0x80 there is no status at all.
        if (status < 0x80 || status == 0xF0 || status == 0xF7) return kAudioToolboxErr_InvalidEventType;
        insertEvent(track, timeStamp, kMusicEventType_MIDIChannelMessage, std::move(data));
        return noErr;
    });
}

OSStatus MusicTrackNewMIDIRawDataEvent(MusicTrack handle, MusicTimeStamp timeStamp, const MIDIRawData* rawData) {
    return onTrack(Call::MusicTrackNewMIDIRawDataEvent, handle, [&](Registry&, Track& track) {
        // A record whose first 32-bit word is zero is refused; otherwise the stored size comes
        // from the record's length field.
        if (!rawData || !validTime(timeStamp) || readU32(rawData) == 0) return kAudio_ParamError;
        insertEvent(track, timeStamp, kMusicEventType_MIDIRawData,
                    copyVariableRecord(rawData, offsetof(MIDIRawData, data), offsetof(MIDIRawData, length)));
        return noErr;
    });
}

OSStatus MusicTrackNewMetaEvent(MusicTrack handle, MusicTimeStamp timeStamp, const MIDIMetaEvent* metaEvent) {
    return onTrack(Call::MusicTrackNewMetaEvent, handle, [&](Registry&, Track& track) {
        if (!metaEvent || !validTime(timeStamp)) return kAudio_ParamError;
        // Stores the meta record's head plus dataLength bytes of its payload.
        insertEvent(track, timeStamp, kMusicEventType_Meta,
                    copyVariableRecord(metaEvent, offsetof(MIDIMetaEvent, data), offsetof(MIDIMetaEvent, dataLength)));
        return noErr;
    });
}

OSStatus MusicTrackNewExtendedTempoEvent(MusicTrack handle, MusicTimeStamp timeStamp, double bpm) {
    return onTrack(Call::MusicTrackNewExtendedTempoEvent, handle, [&](Registry& r, Track& track) {
        if (!validTime(timeStamp) || !std::isfinite(bpm)) return kAudio_ParamError;
        // Only the owning sequence's tempo track takes tempo events; a numbered track gives
        // IllegalTrackDestination.
        if (r.sequences.at(track.sequence)->tempo.get() != &track) return kAudioToolboxErr_IllegalTrackDestination;
        std::vector<uint8_t> data(sizeof(ExtendedTempoEvent));
        // Only the bpm is written into a zeroed buffer the size of ExtendedTempoEvent; any bytes
        // after it stay zero.
        std::memcpy(data.data(), &bpm, sizeof bpm);
        insertEvent(track, timeStamp, kMusicEventType_ExtendedTempo, std::move(data));
        return noErr;
    });
}

namespace {

// A fixed-size record copied as it is.
template <typename Record>
OSStatus newFixedEvent(MusicSequenceCall call, MusicTrack handle, MusicTimeStamp timeStamp, const Record* record,
                       MusicEventType type) {
    return onTrack(call, handle, [&](Registry&, Track& track) {
        // Shared by every fixed-size event kind: a null record or invalid time is refused, and the
        // record is copied byte for byte.
        if (!record || !validTime(timeStamp)) return kAudio_ParamError;
        std::vector<uint8_t> data(sizeof(Record));
        std::memcpy(data.data(), record, data.size());
        insertEvent(track, timeStamp, type, std::move(data));
        return noErr;
    });
}

}  // namespace

OSStatus MusicTrackNewUserEvent(MusicTrack handle, MusicTimeStamp timeStamp, const MusicEventUserData* userData) {
    return onTrack(Call::MusicTrackNewUserEvent, handle, [&](Registry&, Track& track) {
        if (!userData || !validTime(timeStamp)) return kAudio_ParamError;
        // The user record is stored with its head and as many data bytes as its length field
        // states.
        insertEvent(track, timeStamp, kMusicEventType_User,
                    copyVariableRecord(userData, offsetof(MusicEventUserData, data),
                                       offsetof(MusicEventUserData, length)));
        return noErr;
    });
}

OSStatus MusicTrackNewExtendedNoteEvent(MusicTrack handle, MusicTimeStamp timeStamp, const ExtendedNoteOnEvent* note) {
    return newFixedEvent(Call::MusicTrackNewExtendedNoteEvent, handle, timeStamp, note, kMusicEventType_ExtendedNote);
}

OSStatus MusicTrackNewParameterEvent(MusicTrack handle, MusicTimeStamp timeStamp, const ParameterEvent* event) {
    return newFixedEvent(Call::MusicTrackNewParameterEvent, handle, timeStamp, event, kMusicEventType_Parameter);
}

OSStatus MusicTrackNewAUPresetEvent(MusicTrack handle, MusicTimeStamp timeStamp, const AUPresetEvent* event) {
    return newFixedEvent(Call::MusicTrackNewAUPresetEvent, handle, timeStamp, event, kMusicEventType_AUPreset);
}

void CAShow(MusicSequence handle) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(handle));
    std::string text;
    {
        Registry& r = registry();
        // Only the text is built under the lock; writing to stdout happens after it is released,
        // so slow output never holds up other calls.
        std::lock_guard lock(r.mutex);
        const Sequence* sequence = findSequence(r, handle);
        if (!sequence) {
            text = "MusicSequence " + std::string(address) + ": no such sequence\n";
        } else {
            text = "MusicSequence " + std::string(address) + ": " +
                   std::to_string(sequence->tracks.size()) + " tracks\n";
            auto show = [&](int64_t index, const Track& track) {
                text += "  track " + std::to_string(index) + ": " + std::to_string(track.content.events.size()) +
                        " events\n";
                for (const TrackEvent& e : track.content.events)
                    text += "    " + kivo::describe(e.time) + " type " + std::to_string(e.type) + " size " +
                            std::to_string(e.data.size()) + "\n";
            };
            // The tempo track is listed first with index -1, then each numbered track by its
            // index.
            show(-1, *sequence->tempo);
            for (std::size_t i = 0; i < sequence->tracks.size(); ++i)
                show(static_cast<int64_t>(i), *sequence->tracks[i]);
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// A new iterator starts at the first event and takes the track's current version.
OSStatus NewMusicEventIterator(MusicTrack handle, MusicEventIterator* outIterator) {
    return onTrack(Call::NewMusicEventIterator, handle, [&](Registry& r, Track& track) {
        if (!outIterator) return kAudio_ParamError;
        const uint64_t id = r.newId();
        // Iterators are owned by the registry, not the track, so they remain until disposed even
        // after their track goes.
        r.iterators.emplace(id, Iterator{track.id, 0, track.version});
        *outIterator = handleOf<MusicEventIterator>(id);
        return noErr;
    });
}

OSStatus DisposeMusicEventIterator(MusicEventIterator handle) {
    // Removes the iterator without resolving its track, so stale iterators can still be disposed
    // of.
    return guarded(Call::DisposeMusicEventIterator, [&](Registry& r) {
        if (!handle) return kAudio_ParamError;
        return r.iterators.erase(idOf(handle)) == 1 ? noErr : kAudio_ParamError;
    });
}

OSStatus MusicEventIteratorHasCurrentEvent(MusicEventIterator handle, Boolean* outHasCurrentEvent) {
    return onIterator(Call::MusicEventIteratorHasCurrentEvent, handle, [&](Iterator& iterator, Track& track) {
        if (!outHasCurrentEvent) return kAudio_ParamError;
        *outHasCurrentEvent = iterator.position < track.content.events.size();
        return noErr;
    });
}

OSStatus MusicEventIteratorHasNextEvent(MusicEventIterator handle, Boolean* outHasNextEvent) {
    return onIterator(Call::MusicEventIteratorHasNextEvent, handle, [&](Iterator& iterator, Track& track) {
        if (!outHasNextEvent) return kAudio_ParamError;
        *outHasNextEvent = iterator.position + 1 < track.content.events.size();
        return noErr;
    });
}

OSStatus MusicEventIteratorNextEvent(MusicEventIterator handle) {
    return onIterator(Call::MusicEventIteratorNextEvent, handle, [&](Iterator& iterator, Track& track) {
        // The position may step once to one past the last event, where HasCurrentEvent turns
        // false; stepping further answers EndOfTrack.
        if (iterator.position >= track.content.events.size()) return kAudioToolboxErr_EndOfTrack;
        ++iterator.position;
        return noErr;
    });
}

OSStatus MusicEventIteratorGetEventInfo(MusicEventIterator handle, MusicTimeStamp* outTimeStamp,
                                        MusicEventType* outEventType, const void** outEventData,
                                        uint32_t* outEventDataSize) {
    return onIterator(Call::MusicEventIteratorGetEventInfo, handle, [&](Iterator& iterator, Track& track) {
        if (iterator.position >= track.content.events.size()) return kAudioToolboxErr_EndOfTrack;
        const TrackEvent& event = track.content.events[iterator.position];
        if (outTimeStamp) *outTimeStamp = event.time;
        if (outEventType) *outEventType = event.type;
        // The data pointer points into the track's own storage and stays valid only until the
        // track's events change; each output pointer may be null.
        if (outEventData) *outEventData = event.data.data();
        if (outEventDataSize) *outEventDataSize = static_cast<uint32_t>(event.data.size());
        return noErr;
    });
}

OSStatus MusicEventIteratorDeleteEvent(MusicEventIterator handle) {
    return onIterator(Call::MusicEventIteratorDeleteEvent, handle, [&](Iterator& iterator, Track& track) {
        auto& events = track.content.events;
        if (iterator.position >= events.size()) return kAudioToolboxErr_EndOfTrack;
        // The iterator's position now names the event that followed the deleted one.
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(iterator.position));
        // This iterator stays valid on the following event; every other one on the track goes stale.
        iterator.version = ++track.version;
        return noErr;
    });
}

namespace {

template <typename Body>
OSStatus onPlayer(MusicSequenceCall call, MusicPlayer handle, Body&& body) {
    return guarded(call, [&](Registry& r) {
        if (!handle) return kAudio_ParamError;
        auto it = r.players.find(idOf(handle));
        if (it == r.players.end()) return kAudio_ParamError;
        return body(r, it->second);
    });
}

}  // namespace

// New players start detached (sequence 0), stopped and without a playback; creation order is
// recorded for the test query.
OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
    return guarded(Call::NewMusicPlayer, [&](Registry& r) {
        if (!outPlayer) return kAudio_ParamError;
        const uint64_t id = r.newId();
        r.players.emplace(id, Player{});
        r.playerOrder.push_back(id);
        *outPlayer = handleOf<MusicPlayer>(id);
        return noErr;
    });
}

OSStatus MusicPlayerSetSequence(MusicPlayer handle, MusicSequence sequence) {
    return onPlayer(Call::MusicPlayerSetSequence, handle, [&](Registry& r, Player& player) {
        // A non-null sequence must exist; null detaches.
        if (sequence && !findSequence(r, sequence)) return kAudioToolboxErr_NoSequence;
        // Switching to a different sequence, or detaching, destroys the playback under the lock
        // and marks the player stopped; setting the same sequence again keeps both.
        if (idOf(sequence) != player.sequence) {
            player.playback.reset();
            player.playing = false;
        }
        player.sequence = idOf(sequence);
        return noErr;
    });
}

namespace {

// Atomic so that a test can set the observer without taking the registry lock.
std::atomic<void (*)()> playbackObserver{nullptr};

// What a playback is made from: the channel messages of the sequence's unmuted tracks, in track
// order, and its tempo changes.
struct PlaybackSource {
    // Used after the lock is taken again to tell whether the player still has the same sequence.
    uint64_t sequence = 0;
    std::vector<kivo::smf::ChannelMessage> messages;
    std::vector<std::pair<double, double>> tempo;
};

// [under the lock] One pass over the sequence's events.
PlaybackSource playbackSource(const Sequence& sequence) {
    PlaybackSource source;
    source.sequence = sequence.id;
    for (const auto& track : sequence.tracks) {
        // A track with any nonzero mute byte adds nothing to the playback.
        if (track->mute) continue;
        auto more = kivo::smf::channelMessages(track->content);
        source.messages.insert(source.messages.end(), more.begin(), more.end());
    }
    // The tempo changes come only from the tempo track.
    if (sequence.tempo) source.tempo = kivo::smf::tempoChanges(sequence.tempo->content);
    return source;
}

// [outside the lock] The messages merged in time order, by the tempo map.
std::unique_ptr<kivo::GeneralMIDIPlayback> makePlayback(PlaybackSource source) {
    // The observer runs before any work, on the calling thread, with the registry unlocked.
    if (void (*observer)() = playbackObserver.load(std::memory_order_acquire)) observer();
    // The sort is stable, so for equal beats an earlier track's messages stay ahead: track 0's
    // message at beat 1 comes before track 1's.
    std::stable_sort(source.messages.begin(), source.messages.end(),
                     [](const kivo::smf::ChannelMessage& a, const kivo::smf::ChannelMessage& b) { return a.beat < b.beat; });
    AVAudioSequencer::TempoMap tempo;
    tempo.build(source.tempo);
    return std::make_unique<kivo::GeneralMIDIPlayback>(std::move(source.messages), tempo);
}

// Runs `body` on the player once it has its playback. A missing one is made outside the
// sequences' lock, from the sequence as it is at the call: other players' calls do not wait for
// it. When the player has been given another sequence meanwhile, that came after this call.
template <typename Body>
OSStatus withPlayback(MusicSequenceCall call, MusicPlayer handle, Body&& body) {
    // Filled only when the player has no playback yet; the rest of the work then happens after the
    // lock is dropped.
    std::optional<PlaybackSource> source;
    const OSStatus status = onPlayer(call, handle, [&](Registry& r, Player& player) {
        const Sequence* sequence = findSequence(r, handleOf<MusicSequence>(player.sequence));
        if (!sequence) return kAudioToolboxErr_NoSequence;
        // With a playback already in place, the body runs on the first pass, under the lock.
        if (player.playback) return body(player);
        source = playbackSource(*sequence);
        return noErr;
    });
    // A failure, or a body that already ran, ends the call here.
    if (status != noErr || !source) return status;
    const uint64_t sequence = source->sequence;
    // Building the playback runs outside the lock, so other calls are not held up while it is
    // made.
    std::unique_ptr<kivo::GeneralMIDIPlayback> made = makePlayback(std::move(*source));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.players.find(idOf(handle));
    // The player may have been disposed of while the lock was released; that answers -50.
    if (it == r.players.end()) return kAudio_ParamError;
    Player& player = it->second;
    // A player given another sequence meanwhile drops this playback and returns without running
    // the body.
    if (player.sequence != sequence) return noErr;
    // If another call installed a playback meanwhile, that one is kept; `made` is then destroyed
    // after the lock guard, declared later, has released the lock.
    if (!player.playback) player.playback = std::move(made);
    return body(player);
}

}  // namespace

OSStatus MusicPlayerPreroll(MusicPlayer handle) {
    // The synthesiser is made outside the sequences' lock: its first making takes a while.
    kivo::GeneralMIDIPlayback::prepareSynth();
    // Preroll only ensures that the playback exists; it neither starts nor resets it.
    return withPlayback(Call::MusicPlayerPreroll, handle, [](Player&) { return noErr; });
}

OSStatus MusicPlayerStart(MusicPlayer handle) {
    kivo::GeneralMIDIPlayback::prepareSynth();
    // Start on a player that already plays calls start() again on the same playback, under the
    // registry lock.
    return withPlayback(Call::MusicPlayerStart, handle, [](Player& player) {
        player.playback->start();
        player.playing = true;
        return noErr;
    });
}

OSStatus MusicPlayerStop(MusicPlayer handle) {
    return onPlayer(Call::MusicPlayerStop, handle, [&](Registry&, Player& player) {
        // Stopping a player that has no playback only clears its flag.
        if (player.playback) player.playback->stop();
        player.playing = false;
        return noErr;
    });
}

OSStatus MusicPlayerGetTime(MusicPlayer handle, MusicTimeStamp* outTime) {
    return onPlayer(Call::MusicPlayerGetTime, handle, [&](Registry&, Player& player) {
        if (!outTime) return kAudio_ParamError;
        *outTime = player.playback ? player.playback->beats() : 0.0;
        return noErr;
    });
}

OSStatus DisposeMusicPlayer(MusicPlayer handle) {
    // Erasing the Player destroys its playback under the registry lock, and the id leaves
    // playerOrder so the test query stays in step.
    return onPlayer(Call::DisposeMusicPlayer, handle, [&](Registry& r, Player&) {
        r.players.erase(idOf(handle));
        std::erase(r.playerOrder, idOf(handle));
        return noErr;
    });
}

void MusicPlayerTestHooks::setPlaybackObserver(void (*observer)()) {
    playbackObserver.store(observer, std::memory_order_release);
}

std::vector<MusicPlayerTestHooks::State> MusicPlayerTestHooks::players() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<State> states;
    for (const uint64_t id : r.playerOrder) {
        // at() finds every id because New and Dispose update players and playerOrder together.
        const Player& player = r.players.at(id);
        states.push_back(State{handleOf<MusicPlayer>(id), handleOf<MusicSequence>(player.sequence), player.playing});
    }
    return states;
}

namespace {

OSStatus createData(const Sequence& sequence, MusicSequenceFileTypeID fileType, int16_t resolution,
                    std::vector<uint8_t>& out) {
    // Only the MIDI file type is written; a negative resolution is refused and zero means the
    // sequence's own.
    if (fileType != kMusicSequenceFile_MIDIType) return kAudioToolboxErr_InvalidSequenceType;
    if (resolution < 0) return kAudio_ParamError;
    std::vector<const TrackContent*> tracks;
    for (const auto& track : sequence.tracks) tracks.push_back(&track->content);
    // The tempo track's content is written first, then each numbered track in index order.
    return kivo::smf::write(sequence.tempo->content, tracks, resolution == 0 ? sequence.resolution : resolution, out);
}

// Replaces the sequence's content: the old music tracks go (their handles become stale), the
// tempo track keeps its handle and gets the new events.
void replaceContent(Registry& r, Sequence& sequence, kivo::smf::SequenceContent&& content) {
    // The new tracks first: running out of memory here leaves the old content in place.
    std::vector<std::unique_ptr<Track>> fresh;
    // All new tracks are registered before any old state changes.
    try {
        fresh.reserve(content.tracks.size());
        for (std::size_t i = 0; i < content.tracks.size(); ++i) fresh.push_back(makeTrack(r, sequence.id));
    } catch (const std::bad_alloc&) {
        // On running out of memory the fresh tracks are unregistered before they are freed and the
        // error is passed on, so the sequence keeps its old content.
        for (auto& track : fresh) removeTrack(r, *track);
        throw;
    }
    // The old music tracks are unregistered, so their handles now give TrackNotFound, and
    // replacing the vector frees them.
    for (auto& track : sequence.tracks) removeTrack(r, *track);
    sequence.tracks = std::move(fresh);
    // The tempo track keeps its id and handle but takes the new events, default properties and a
    // higher version, so its old iterators go stale.
    Track& tempo = *sequence.tempo;
    tempo.content = std::move(content.tempo);
    tempo.loop = {0.0, 0};
    tempo.offset = 0.0;
    tempo.mute = tempo.solo = tempo.automated = 0;
    ++tempo.version;
    for (std::size_t i = 0; i < content.tracks.size(); ++i) sequence.tracks[i]->content = std::move(content.tracks[i]);
    // The file's resolution replaces the sequence's, and later GetProperty and createData calls
    // report it.
    sequence.resolution = content.resolution;
}

OSStatus loadData(Registry& r, Sequence& sequence, std::span<const uint8_t> data, MusicSequenceLoadFlags flags) {
    kivo::smf::SequenceContent content;
    // The flag asks the reader to split events into tracks by channel; a failed read returns
    // before replaceContent, leaving the sequence as it was.
    if (OSStatus s = kivo::smf::read(data, (flags & kMusicSequenceLoadSMF_ChannelsToTracks) != 0, content)) return s;
    replaceContent(r, sequence, std::move(content));
    return noErr;
}

}  // namespace

OSStatus MusicSequenceFileCreate(MusicSequence handle, const URL& fileURL, MusicSequenceFileTypeID fileType,
                                 MusicSequenceFileFlags flags, int16_t resolution) {
    return onSequence(Call::MusicSequenceFileCreate, handle, [&](Registry&, Sequence& sequence) {
        // Every check, the file write included, runs under the registry lock.
        if (!fileURL.isFileURL()) return kAudio_ParamError;
        std::vector<uint8_t> bytes;
        if (OSStatus s = createData(sequence, fileType, resolution, bytes)) return s;
        const std::string path = fileURL.path();
        std::error_code error;
        // symlink_status also sees a dangling link, so any existing entry at the path is refused
        // with permErr unless EraseFile is set.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
            (flags & kMusicSequenceFileFlags_EraseFile) == 0)
            return permErr;
        // Any write failure reports kAudioFileUnspecifiedError.
        if (!kivo::writeFileAtomically(path, bytes)) return kAudioFileUnspecifiedError;
        return noErr;
    });
}

OSStatus MusicSequenceFileCreateData(MusicSequence handle, MusicSequenceFileTypeID fileType, MusicSequenceFileFlags,
                                     int16_t resolution, std::vector<uint8_t>* outData) {
    // The flags are not used; only the type and the resolution matter.
    return onSequence(Call::MusicSequenceFileCreateData, handle, [&](Registry&, Sequence& sequence) {
        if (!outData) return kAudio_ParamError;
        std::vector<uint8_t> bytes;
        if (OSStatus s = createData(sequence, fileType, resolution, bytes)) return s;
        *outData = std::move(bytes);
        return noErr;
    });
}

OSStatus MusicSequenceFileLoad(MusicSequence handle, const URL& fileURL, MusicSequenceFileTypeID fileType,
                               MusicSequenceLoadFlags flags) {
    return onSequence(Call::MusicSequenceFileLoad, handle, [&](Registry& r, Sequence& sequence) {
        // Checks run in order: file type, then URL kind, then whether a regular file is at the
        // path.
        if (fileType != kMusicSequenceFile_MIDIType) return kAudioToolboxErr_InvalidSequenceType;
        if (!fileURL.isFileURL()) return kAudio_ParamError;
        const std::string path = fileURL.path();
        std::error_code error;
        // is_regular_file follows links; a missing path, a directory, or an error give fnfErr.
        if (!std::filesystem::is_regular_file(path, error)) return fnfErr;
        // Memory running out while the file is read refuses it; the song stays.
        kivo::smf::setLastReadLimit(kivo::smf::ReadLimit::none);
        try {
            auto bytes = kivo::readFileContents(path, kivo::smf::kMaxFileSize);
            if (!bytes) {
                // When no bytes come back, a file larger than kMaxFileSize marks the reason as
                // tooLarge; otherwise the limit stays none.
                if (std::filesystem::file_size(path, error) > kivo::smf::kMaxFileSize && !error)
                    kivo::smf::setLastReadLimit(kivo::smf::ReadLimit::tooLarge);
                return kAudioFileInvalidFileError;
            }
            return loadData(r, sequence, *bytes, flags);
        } catch (const std::bad_alloc&) {
            kivo::smf::setLastReadLimit(kivo::smf::ReadLimit::outOfMemory);
            return kAudioFileInvalidFileError;
        }
    });
}

OSStatus MusicSequenceFileLoadData(MusicSequence handle, std::span<const uint8_t> data,
                                   MusicSequenceFileTypeID fileType, MusicSequenceLoadFlags flags) {
    return onSequence(Call::MusicSequenceFileLoadData, handle, [&](Registry& r, Sequence& sequence) {
        if (fileType != kMusicSequenceFile_MIDIType) return kAudioToolboxErr_InvalidSequenceType;
        try {
            // Unlike FileLoad, this path does not touch the last-read limit.
            return loadData(r, sequence, data, flags);
        } catch (const std::bad_alloc&) {
            return kAudioFileInvalidFileError;
        }
    });
}

void MusicSequenceTestHooks::failNext(MusicSequenceCall call, OSStatus status, unsigned after) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Arming a call again replaces its previous arming, count included.
    r.failures[static_cast<std::size_t>(call)] = ArmedFailure{true, after, status};
}

OSStatus MusicSequenceTestHooks::insertEvent(MusicTrack handle, MusicTimeStamp time, MusicEventType type,
                                             const std::vector<uint8_t>& bytes) {
    // Takes the lock itself, so armed failures never apply to this hook.
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Track* track = nullptr;
    if (OSStatus s = lookUpTrack(r, handle, track)) return s;
    // Only the handle and time are checked; the type and bytes are stored as given.
    if (!validTime(time)) return kAudio_ParamError;
    ::insertEvent(*track, time, type, bytes);
    return noErr;
}

void MusicSequenceTestHooks::reset() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Only disarms the failures; sequences, tracks, iterators and players stay.
    r.failures.fill(ArmedFailure{});
}

std::size_t MusicSequenceTestHooks::liveIterators() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Counts every iterator not yet disposed of, stale ones included.
    return r.iterators.size();
}
