// An effect node around an audio unit made from a component description.
#pragma once

#include <memory>

#include "AVFoundation/AVAudioNode.h"
#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUComponent.h"

class AVAudioUnitEffect : public AVAudioNode {
public:
    // Instantiates the first registered component that the description matches. When none does
    // or it fails, the node has no audio unit: auAudioUnit() and audioUnit() are null.
    explicit AVAudioUnitEffect(const AudioComponentDescription& description);
    ~AVAudioUnitEffect() override;

    const AudioComponentDescription& audioComponentDescription() const { return description_; }
    std::shared_ptr<AUAudioUnit> auAudioUnit() const { return instance_ ? instance_->unit : nullptr; }
    // The handle for AudioUnitSetParameter; valid while the node lives.
    AudioUnit audioUnit() const { return instance_.get(); }

    double latency() const override;
    NSUInteger numberOfInputs() const override;
    NSUInteger numberOfOutputs() const override;
    std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger bus) const override;
    std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const override;
    std::optional<std::string> nameForInputBus(NSUInteger bus) const override;
    std::optional<std::string> nameForOutputBus(NSUInteger bus) const override;

private:
    AudioComponentDescription description_;
    std::unique_ptr<OpaqueAudioComponentInstance> instance_;
};
