/*
 * Builds effect nodes that own an OpaqueAudioComponentInstance holding the AUAudioUnit, so
 * audioUnit() hands out a handle to the same unit the base node shares. Both public constructors
 * end in the private one, which gives the base node the instance's unit or null.
 */
#include "AVFoundation/AVAudioUnitEffect.h"

namespace {
std::unique_ptr<OpaqueAudioComponentInstance> makeInstance(const AudioComponentDescription& description) {
    auto unit = AudioComponentRegistry::shared().instantiate(description);
    // A failed instantiation leaves the node with neither an instance nor a unit.
    if (!unit) return nullptr;
    return std::make_unique<OpaqueAudioComponentInstance>(OpaqueAudioComponentInstance{std::move(*unit)});
}
}  // namespace

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description)
    : AVAudioUnitEffect(description, makeInstance(description)) {}

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description,
                                     std::unique_ptr<OpaqueAudioComponentInstance> instance)
    : AVAudioUnit(instance ? instance->unit : nullptr), description_(description), instance_(std::move(instance)) {}

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description, std::shared_ptr<AUAudioUnit> unit)
    : AVAudioUnitEffect(description, unit ? std::make_unique<OpaqueAudioComponentInstance>(
                                                OpaqueAudioComponentInstance{std::move(unit)})
                                          : nullptr) {}

AVAudioUnitEffect::~AVAudioUnitEffect() = default;
