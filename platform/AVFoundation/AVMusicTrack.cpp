/*
 * Stores the destination weakly, and its address as the key that the render thread acquires.
 */
#include "AVFoundation/AVMusicTrack.h"

#include "AVFoundation/AVAudioUnit.h"

void AVMusicTrack::setDestinationAudioUnit(const std::shared_ptr<AVAudioUnit>& unit) {
    destination_ = unit;
    destinationKey_.store(unit.get(), std::memory_order_release);
}
