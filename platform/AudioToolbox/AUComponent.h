// The instance handle of an audio unit and parameter access through it.
#pragma once

#include <cstdint>
#include <memory>

#include "AudioToolbox/AudioToolbox.h"

class AUAudioUnit;

using AudioUnitParameterID = uint32_t;
using AudioUnitScope = uint32_t;
using AudioUnitElement = uint32_t;
using AudioUnitParameterValue = float;

constexpr AudioUnitScope kAudioUnitScope_Global = 0;

// The handle's object: the unit it stands for. Whoever hands out the handle owns this object.
struct OpaqueAudioComponentInstance {
    std::shared_ptr<AUAudioUnit> unit;
};
using AudioUnit = OpaqueAudioComponentInstance*;

// [any thread but the render thread] Sets the parameter with the address `parameter` in the
// unit's parameter tree (global scope, element 0 only); the value applies at once, whatever the
// frame offset. Statuses: kAudio_ParamError for a null handle or a non-finite value,
// kAudioUnitErr_InvalidScope, kAudioUnitErr_InvalidElement, kAudioUnitErr_InvalidParameter when
// the tree holds no such parameter.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, uint32_t bufferOffsetInFrames);
