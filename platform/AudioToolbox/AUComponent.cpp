/*
 * Routes a host's parameter change through the instance handle to the unit's parameter tree.
 */
#include "AudioToolbox/AUComponent.h"

#include <cmath>

#include "AudioToolbox/AUAudioUnit.h"

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID parameter, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, uint32_t) {
    if (!unit || !unit->unit) return kAudio_ParamError;
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (element != 0) return kAudioUnitErr_InvalidElement;
    // NaN or infinity is refused here, before the tree is reached.
    if (!std::isfinite(value)) return kAudio_ParamError;
    const auto tree = unit->unit->parameterTree();
    const auto target = tree ? tree->parameterWithAddress(parameter) : nullptr;
    if (!target) return kAudioUnitErr_InvalidParameter;
    // The tree's filter may still change or drop the value; the status is noErr either way.
    target->setValue(value);
    return noErr;
}
