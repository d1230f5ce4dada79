// The engine's main mixer: sums any number of inputs into its output format; a mono input
// reaches both sides.
#pragma once

#include <mutex>

#include "AVFoundation/AVAudioNode.h"

class AVAudioMixerNode : public AVAudioNode {
public:
    AVAudioMixerNode();

    // Inputs are numbered in connection order; any number may be connected.
    NSUInteger numberOfInputs() const override { return kInputBusses; }
    NSUInteger numberOfOutputs() const override { return 1; }
    std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger bus) const override;
    std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const override;
    std::optional<std::string> nameForInputBus(NSUInteger) const override { return std::nullopt; }
    std::optional<std::string> nameForOutputBus(NSUInteger) const override { return std::nullopt; }

    static constexpr NSUInteger kInputBusses = 64;

protected:
    bool takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) override;
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(AUAudioFrameCount maximumFrames) override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<AVAudioFormat> outputFormat_;
};
