/*
 * Keeps the passing channels as a vector of distinct numbers below 16; every mutator keeps that
 * rule, either by rebuilding the list, by bounds and presence checks, or by clearing it. Lookups
 * are linear over at most sixteen entries.
 */
#include "MIDISequences/ChannelFilter.h"

#include <algorithm>

ChannelFilter::ChannelFilter() {
    channels_.reserve(CHANNELS);
    passAll();
}

void ChannelFilter::passAll() {
    channels_.clear();
    for (std::uint8_t c = 0; c < CHANNELS; ++c) channels_.push_back(c);
}

void ChannelFilter::setChannels(const std::vector<std::uint8_t>& channels) {
    channels_.clear();
    for (std::uint8_t c : channels) {
        // The linear search drops repeats: {3, 3, 20, 1} becomes {3, 1}.
        if (c < CHANNELS && std::find(channels_.begin(), channels_.end(), c) == channels_.end()) channels_.push_back(c);
    }
}

void ChannelFilter::reset() { passAll(); }

bool ChannelFilter::filters(std::uint8_t channel) const {
    // Found means the channel passes, so the result is the negation of a hit.
    return std::find(channels_.begin(), channels_.end(), channel) == channels_.end();
}

void ChannelFilter::solo(std::uint8_t channel) {
    if (channel >= CHANNELS) return;
    channels_.clear();
    channels_.push_back(channel);
}

void ChannelFilter::mute(std::uint8_t channel) {
    if (channel >= CHANNELS) return;
    const auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it != channels_.end()) channels_.erase(it);
}

void ChannelFilter::unmute(std::uint8_t channel) {
    if (channel >= CHANNELS) return;
    if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) channels_.push_back(channel);
}

void ChannelFilter::unmuteAll() { passAll(); }

void ChannelFilter::muteAll() { channels_.clear(); }
