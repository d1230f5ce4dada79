// Audio format: sample rate and channel count of standard deinterleaved 32-bit float audio.
#pragma once

#include <cstdint>
#include <memory>

#include "AudioToolbox/AudioToolbox.h"

class AVAudioFormat {
public:
    // The standard format: 32-bit float, one buffer per channel.
    AVAudioFormat(double sampleRate, AUAudioChannelCount channels);
    static std::shared_ptr<AVAudioFormat> standardFormat(double sampleRate, AUAudioChannelCount channels);

    double sampleRate() const { return sampleRate_; }
    AUAudioChannelCount channelCount() const { return channelCount_; }
    bool isStandard() const { return true; }
    bool isInterleaved() const { return false; }

    bool operator==(const AVAudioFormat& other) const {
        return sampleRate_ == other.sampleRate_ && channelCount_ == other.channelCount_;
    }

private:
    double sampleRate_;
    AUAudioChannelCount channelCount_;
};
