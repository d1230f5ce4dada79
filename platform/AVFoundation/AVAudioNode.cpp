/*
 * Holds the channel copy used by renderers and the default format hooks, which accept every
 * format.
 */
#include "AVFoundation/AVAudioNode.h"

#include <cstring>

void AVAudioCopyChannels(const AVAudioRenderBus& from, const AVAudioRenderBus& to, AUAudioFrameCount frames,
                         std::size_t fromOffset, std::size_t toOffset, bool add) noexcept {
    for (AUAudioChannelCount c = 0; c < to.channelCount; ++c) {
        float* out = to.channels[c] + toOffset;
        // A source without channels leaves the destination untouched when adding and silences it
        // when copying.
        if (from.channelCount == 0) {
            if (!add) std::memset(out, 0, frames * sizeof(float));
            continue;
        }
        // Mono into stereo: channel 1 reads source channel 0; source channels beyond the
        // destination's count are dropped.
        const float* in = from.channels[c < from.channelCount ? c : from.channelCount - 1] + fromOffset;
        if (add) {
            for (AUAudioFrameCount i = 0; i < frames; ++i) out[i] += in[i];
        } else {
            std::memcpy(out, in, frames * sizeof(float));
        }
    }
}

bool AVAudioNode::takeInputFormat(const std::shared_ptr<AVAudioFormat>&, std::string*) { return true; }
bool AVAudioNode::takeOutputFormat(const std::shared_ptr<AVAudioFormat>&, std::string*) { return true; }
