// The channel messages of a decoded track as a player sends them, and a tempo track's changes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "AudioToolbox/StandardMIDIFile.h"

namespace kivo::smf {

struct ChannelMessage {
    double beat;
    uint8_t bytes[3];
    uint16_t length;
};

// In time order: a note gives its note-on and, after its duration, its note-off. Other kinds
// (system exclusive, meta, user events) give nothing.
std::vector<ChannelMessage> channelMessages(const TrackContent& track);

// (beat, beats per minute) of the track's tempo events, in track order.
std::vector<std::pair<double, double>> tempoChanges(const TrackContent& track);

}  // namespace kivo::smf
