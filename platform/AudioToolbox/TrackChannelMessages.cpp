/*
 * Turns a decoded track's events into raw MIDI channel messages timed in beats, and lists its
 * tempo events as (beat, tempo) pairs. An event is read only when its type matches and its payload
 * holds at least the whole struct; shorter payloads and other types are skipped.
 */
#include "AudioToolbox/TrackChannelMessages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo::smf {

std::vector<ChannelMessage> channelMessages(const TrackContent& track) {
    std::vector<ChannelMessage> out;
    for (const auto& event : track.events) {
        if (event.type == kMusicEventType_MIDINoteMessage && event.data.size() >= sizeof(MIDINoteMessage)) {
            MIDINoteMessage note;
            // Copied out rather than cast, so the byte vector's alignment does not matter.
            std::memcpy(&note, event.data.data(), sizeof note);
            const auto channel = static_cast<uint8_t>(note.channel & 0x0F);
            // A duration that is not finite or not positive becomes 0, which puts the note-off on
            // the note-on's beat.
            const double duration = std::isfinite(note.duration) && note.duration > 0.0f ? note.duration : 0.0;
            // The channel keeps its low four bits and each data byte its low seven, so no data
            // byte can be read as a status byte; note 200 becomes 72.
            out.push_back({event.time, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note.note & 0x7F),
                                        static_cast<uint8_t>(note.velocity & 0x7F)}, 3});
            out.push_back({event.time + duration,
                           {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note.note & 0x7F),
                            static_cast<uint8_t>(note.releaseVelocity & 0x7F)},
                           3});
        } else if (event.type == kMusicEventType_MIDIChannelMessage && event.data.size() >= sizeof(MIDIChannelMessage)) {
            MIDIChannelMessage message;
            std::memcpy(&message, event.data.data(), sizeof message);
            // Bytes below 0x80 are not status bytes, and 0xF0 upwards are system messages; both
            // are dropped.
            if (message.status < 0x80 || message.status >= 0xF0) continue;
            const uint8_t kind = message.status & 0xF0;
            // Program change and channel pressure carry one data byte: status 0xC3 gives {0xC3,
            // program, 0} with length 2.
            const uint16_t length = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
            out.push_back({event.time, {message.status, static_cast<uint8_t>(message.data1 & 0x7F),
                                        static_cast<uint8_t>(length == 3 ? message.data2 & 0x7F : 0)},
                           length});
        }
    }
    // The stable sort keeps track order among messages on the same beat, so a zero-length note's
    // on still precedes its off.
    std::stable_sort(out.begin(), out.end(), [](const ChannelMessage& a, const ChannelMessage& b) { return a.beat < b.beat; });
    return out;
}

std::vector<std::pair<double, double>> tempoChanges(const TrackContent& track) {
    std::vector<std::pair<double, double>> changes;
    for (const auto& event : track.events) {
        if (event.type != kMusicEventType_ExtendedTempo || event.data.size() < sizeof(ExtendedTempoEvent)) continue;
        ExtendedTempoEvent tempo;
        std::memcpy(&tempo, event.data.data(), sizeof tempo);
        changes.emplace_back(event.time, tempo.bpm);
    }
    return changes;
}

}  // namespace kivo::smf
