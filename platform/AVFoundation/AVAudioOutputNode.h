// The engine's output: hands what reaches its one input to the sound card (or to the caller in
// manual rendering). Its output format is the device's: 48000 Hz, two channels, float.
#pragma once

#include "AVFoundation/AVAudioNode.h"

class AVAudioOutputNode : public AVAudioNode {
public:
    static std::shared_ptr<AVAudioFormat> hardwareFormat();

    NSUInteger numberOfInputs() const override { return 1; }
    NSUInteger numberOfOutputs() const override { return 1; }
    std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger bus) const override;
    std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const override;
    std::optional<std::string> nameForInputBus(NSUInteger) const override { return std::nullopt; }
    std::optional<std::string> nameForOutputBus(NSUInteger) const override { return std::nullopt; }

protected:
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(AUAudioFrameCount) override { return nullptr; }
};
