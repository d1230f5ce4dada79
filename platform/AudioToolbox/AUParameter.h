// A parameter of an audio unit, known by its address.
#pragma once

#include "AudioToolbox/AudioToolbox.h"

class AUParameter {
public:
    explicit AUParameter(AUParameterAddress address) : address_(address) {}
    virtual ~AUParameter() = default;
    AUParameterAddress address() const { return address_; }

private:
    AUParameterAddress address_;
};
