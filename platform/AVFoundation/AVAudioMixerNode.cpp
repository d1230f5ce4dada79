/*
 * The mixer's renderer zeroes its output and then adds each connected input into it. Its output
 * format starts as the hardware format and is replaced whenever the engine hands it a new one,
 * guarded by a mutex because format queries and the engine's edits can come from different
 * threads.
 */
#include "AVFoundation/AVAudioMixerNode.h"

#include <cstring>

#include "AVFoundation/AVAudioOutputNode.h"

namespace {
class MixerRenderer final : public AVAudioNodeRenderer {
public:
    void render(AUAudioFrameCount frames, const AudioTimeStamp&, const AVAudioRenderBus* inputs, std::size_t inputCount,
                const AVAudioRenderBus& output) noexcept override {
        // Cleared first because the inputs are added below; with no inputs the mixer renders
        // silence.
        for (AUAudioChannelCount c = 0; c < output.channelCount; ++c) std::memset(output.channels[c], 0, frames * sizeof(float));
        // Adding with AVAudioCopyChannels lets a mono input reach both output channels.
        for (std::size_t i = 0; i < inputCount; ++i) AVAudioCopyChannels(inputs[i], output, frames, 0, 0, true);
    }
};
}  // namespace

AVAudioMixerNode::AVAudioMixerNode() : outputFormat_(AVAudioOutputNode::hardwareFormat()) {}

std::shared_ptr<AVAudioFormat> AVAudioMixerNode::inputFormatForBus(NSUInteger bus) const {
    // Every one of the 64 input busses reports the mixer's current output format.
    return bus < kInputBusses ? outputFormatForBus(0) : nullptr;
}

std::shared_ptr<AVAudioFormat> AVAudioMixerNode::outputFormatForBus(NSUInteger bus) const {
    if (bus != 0) return nullptr;
    std::lock_guard lock(mutex_);
    return outputFormat_;
}

bool AVAudioMixerNode::takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string*) {
    std::lock_guard lock(mutex_);
    // Any format is accepted; the mixer never refuses one.
    outputFormat_ = format;
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioMixerNode::makeRenderer(AUAudioFrameCount) {
    return std::make_unique<MixerRenderer>();
}
