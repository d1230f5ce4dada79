#include "AVFoundation/AVAudioFormat.h"

AVAudioFormat::AVAudioFormat(double sampleRate, AUAudioChannelCount channels)
    : sampleRate_(sampleRate), channelCount_(channels) {}

std::shared_ptr<AVAudioFormat> AVAudioFormat::standardFormat(double sampleRate, AUAudioChannelCount channels) {
    return std::make_shared<AVAudioFormat>(sampleRate, channels);
}
