// One track of an audio sequencer: its length and the unit its events are delivered to.
#pragma once

#include <atomic>
#include <memory>

class AVAudioNode;
class AVAudioUnit;

class AVMusicTrack {
public:
    AVMusicTrack(double lengthInBeats, double lengthInSeconds)
        : lengthInBeats_(lengthInBeats), lengthInSeconds_(lengthInSeconds) {}
    AVMusicTrack(const AVMusicTrack&) = delete;
    AVMusicTrack& operator=(const AVMusicTrack&) = delete;

    // [caller's thread] Not owned: a unit that goes away, or that is not in the engine's rendered
    // chain, simply receives nothing. Null stops the delivery.
    std::shared_ptr<AVAudioUnit> destinationAudioUnit() const { return destination_.lock(); }
    void setDestinationAudioUnit(const std::shared_ptr<AVAudioUnit>& unit);

    // The end of the track's last event, note lengths included, and the same through the tempo map.
    double lengthInBeats() const { return lengthInBeats_; }
    double lengthInSeconds() const { return lengthInSeconds_; }

    // [render thread] The destination as a key for the engine; never dereferenced.
    const AVAudioNode* destinationKey() const noexcept { return destinationKey_.load(std::memory_order_acquire); }

private:
    std::weak_ptr<AVAudioUnit> destination_;
    std::atomic<const AVAudioNode*> destinationKey_{nullptr};
    const double lengthInBeats_;
    const double lengthInSeconds_;
};
