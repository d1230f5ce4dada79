// What a plug-in's principal object offers a host: it makes the audio unit for a description.
#pragma once

#include <expected>
#include <memory>

#include "AudioToolbox/AUAudioUnit.h"
#include "Foundation/Error.h"

class AUAudioUnitFactory {
public:
    virtual ~AUAudioUnitFactory() = default;
    // [any thread] The new unit, or the error of its initialiser.
    virtual std::expected<std::shared_ptr<AUAudioUnit>, Error> createAudioUnit(
        const AudioComponentDescription& description) = 0;
};
