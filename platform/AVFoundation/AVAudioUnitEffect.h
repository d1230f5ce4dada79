// An effect node around an audio unit made from a component description.
#pragma once

#include <memory>

#include "AVFoundation/AVAudioUnit.h"
#include "AudioToolbox/AUComponent.h"

class AVAudioUnitEffect : public AVAudioUnit {
public:
    // Instantiates the first registered component that the description matches. When none does
    // or it fails, the node has no audio unit: auAudioUnit() and audioUnit() are null.
    explicit AVAudioUnitEffect(const AudioComponentDescription& description);
    // A node around a unit already made from `description`.
    AVAudioUnitEffect(const AudioComponentDescription& description, std::shared_ptr<AUAudioUnit> unit);
    ~AVAudioUnitEffect() override;

    const AudioComponentDescription& audioComponentDescription() const { return description_; }
    // The handle for AudioUnitSetParameter; valid while the node lives.
    AudioUnit audioUnit() const { return instance_.get(); }

private:
    AVAudioUnitEffect(const AudioComponentDescription& description, std::unique_ptr<OpaqueAudioComponentInstance> instance);

    AudioComponentDescription description_;
    std::unique_ptr<OpaqueAudioComponentInstance> instance_;
};
