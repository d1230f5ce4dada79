/*
 * Every format describes 32-bit float deinterleaved audio, so only the rate and channel count
 * vary; settings() and description() report those two values alongside fixed float,
 * non-interleaved, little-endian flags.
 */
#include "AVFoundation/AVAudioFormat.h"

#include <cstdio>

AVAudioFormat::AVAudioFormat(double sampleRate, AUAudioChannelCount channels)
    : sampleRate_(sampleRate), channelCount_(channels) {}

std::shared_ptr<AVAudioFormat> AVAudioFormat::standardFormat(double sampleRate, AUAudioChannelCount channels) {
    return std::make_shared<AVAudioFormat>(sampleRate, channels);
}

std::vector<std::pair<std::string, double>> AVAudioFormat::settings() const {
    constexpr double kLinearPCM = 1819304813.0;  // 'lpcm'
    // Every value is a double, flags included as 1.0 or 0.0.
    return {{"AVFormatIDKey", kLinearPCM},
            {"AVSampleRateKey", sampleRate_},
            {"AVNumberOfChannelsKey", static_cast<double>(channelCount_)},
            {"AVLinearPCMBitDepthKey", 32.0},
            {"AVLinearPCMIsFloatKey", 1.0},
            {"AVLinearPCMIsNonInterleaved", 1.0},
            {"AVLinearPCMIsBigEndianKey", 0.0}};
}

std::string AVAudioFormat::description() const {
    char text[128];
    // The text names this object's address, so two equal formats still describe differently;
    // snprintf cuts the text to 127 characters.
    std::snprintf(text, sizeof text, "<AVAudioFormat %p:  %u ch,  %g Hz, Float32, deinterleaved>",
                  static_cast<const void*>(this), channelCount_, sampleRate_);
    return text;
}
