// An audio unit's input or output bus: its format and the largest channel count it accepts.
#pragma once

#include <memory>
#include <string>

#include "AVFoundation/AVAudioFormat.h"

class AUAudioUnitBus {
public:
    explicit AUAudioUnitBus(std::shared_ptr<AVAudioFormat> format);
    virtual ~AUAudioUnitBus() = default;

    const std::shared_ptr<AVAudioFormat>& format() const { return format_; }
    // Refuses a format with more channels than maximumChannelCount; error text in *error.
    virtual bool setFormat(std::shared_ptr<AVAudioFormat> format, std::string* error = nullptr);

    AUAudioChannelCount maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(AUAudioChannelCount count) { maximumChannelCount_ = count; }

private:
    std::shared_ptr<AVAudioFormat> format_;
    AUAudioChannelCount maximumChannelCount_ = 0xffffffffu;
};
