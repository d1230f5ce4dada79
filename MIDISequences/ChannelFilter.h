// The set of MIDI channels (0 to 15) whose channel messages pass, with mute, solo and unmute.
// Base of the realtime event-list classes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ChannelFilter {
public:
    // Two-phase creation: constructs, then calls reset() through its virtual slot so that a
    // subclass's override runs as the last step. Use this instead of the constructor.
    template <typename T = ChannelFilter, typename... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto filter = std::make_shared<T>(std::forward<Args>(args)...);
        filter->reset();
        return filter;
    }

    // All sixteen channels pass (this class's own reset; see create()).
    ChannelFilter();
    virtual ~ChannelFilter() = default;
    ChannelFilter(const ChannelFilter&) = delete;
    ChannelFilter& operator=(const ChannelFilter&) = delete;

    // The passing channels in the order they were let in.
    const std::vector<std::uint8_t>& channels() const { return channels_; }
    // Replaces the passing channels: each of 0 to 15 is kept once, in the given order; numbers
    // above 15 and repeats are dropped (a repeat would survive one mute()).
    virtual void setChannels(const std::vector<std::uint8_t>& channels);

    // All sixteen channels pass, in the order 0 to 15.
    virtual void reset();
    // True when messages on `channel` are to be dropped; always true above 15.
    virtual bool filters(std::uint8_t channel) const;
    // Only `channel` passes afterwards. Above 15: no change.
    virtual void solo(std::uint8_t channel);
    // `channel` no longer passes. Above 15: no change.
    virtual void mute(std::uint8_t channel);
    // `channel` passes again, appended at the end. Above 15: no change.
    virtual void unmute(std::uint8_t channel);
    // All sixteen channels pass; does not go through reset().
    virtual void unmuteAll();
    // No channel passes.
    virtual void muteAll();

private:
    static constexpr std::uint8_t CHANNELS = 16;

    // Empties the set keeping its room, then lets 0 to 15 in.
    void passAll();

    std::vector<std::uint8_t> channels_;
};
