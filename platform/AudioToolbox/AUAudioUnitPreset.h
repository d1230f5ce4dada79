// A preset of an audio unit: factory presets have numbers from 0, user presets negative ones.
#pragma once

#include <string>

#include "AudioToolbox/AudioToolbox.h"

class AUAudioUnitPreset {
public:
    AUAudioUnitPreset() = default;
    AUAudioUnitPreset(NSInteger number, std::string name) : number_(number), name_(std::move(name)) {}

    NSInteger number() const { return number_; }
    void setNumber(NSInteger number) { number_ = number; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // Presets are equal when number and name are.
    bool operator==(const AUAudioUnitPreset& other) const { return number_ == other.number_ && name_ == other.name_; }

    std::string description() const;

private:
    NSInteger number_ = 0;
    std::string name_;
};
