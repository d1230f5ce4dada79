// Audio format: sample rate and channel count of standard deinterleaved 32-bit float audio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"

enum class AVAudioCommonFormat : NSUInteger { PCMFormatFloat32 = 1 };

// Channel layouts are described only for more than two channels; none exists here.
class AVAudioChannelLayout;

class AVAudioFormat {
public:
    // The standard format: 32-bit float, one buffer per channel.
    AVAudioFormat(double sampleRate, AUAudioChannelCount channels);
    static std::shared_ptr<AVAudioFormat> standardFormat(double sampleRate, AUAudioChannelCount channels);

    double sampleRate() const { return sampleRate_; }
    AUAudioChannelCount channelCount() const { return channelCount_; }
    bool isStandard() const { return true; }
    bool isInterleaved() const { return false; }
    AVAudioCommonFormat commonFormat() const { return AVAudioCommonFormat::PCMFormatFloat32; }
    std::shared_ptr<AVAudioChannelLayout> channelLayout() const { return nullptr; }
    // The format as settings: format id, sample rate, channel count, bit depth and the
    // float, non-interleaved and big-endian flags.
    std::vector<std::pair<std::string, double>> settings() const;
    std::string description() const;

    bool operator==(const AVAudioFormat& other) const {
        return sampleRate_ == other.sampleRate_ && channelCount_ == other.channelCount_;
    }

private:
    double sampleRate_;
    AUAudioChannelCount channelCount_;
};
