// PCM buffer of deinterleaved float audio with a fixed frame capacity and two buffer lists:
// one that always describes the buffer's own memory and one that a host may repoint.
#pragma once

#include <memory>
#include <vector>

#include "AVFoundation/AVAudioFormat.h"

class AVAudioPCMBuffer {
public:
    AVAudioPCMBuffer(std::shared_ptr<AVAudioFormat> format, AUAudioFrameCount frameCapacity);
    ~AVAudioPCMBuffer();
    AVAudioPCMBuffer(const AVAudioPCMBuffer&) = delete;
    AVAudioPCMBuffer& operator=(const AVAudioPCMBuffer&) = delete;

    const std::shared_ptr<AVAudioFormat>& format() const { return format_; }
    AUAudioFrameCount frameCapacity() const { return frameCapacity_; }
    AUAudioFrameCount frameLength() const { return frameLength_; }
    void setFrameLength(AUAudioFrameCount length);
    AUAudioChannelCount stride() const { return 1; }

    const AudioBufferList* audioBufferList() const { return original_; }
    AudioBufferList* mutableAudioBufferList() { return mutable_; }
    // Channel c's samples (the buffer's own memory).
    float* const* floatChannelData() const { return channels_.data(); }

private:
    std::shared_ptr<AVAudioFormat> format_;
    AUAudioFrameCount frameCapacity_;
    AUAudioFrameCount frameLength_ = 0;
    std::vector<float> samples_;
    std::vector<float*> channels_;
    AudioBufferList* original_ = nullptr;
    AudioBufferList* mutable_ = nullptr;
};
