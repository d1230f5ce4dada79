#include "AVFoundation/AVAudioUnitEffect.h"

namespace {
std::shared_ptr<AUAudioUnitBus> busOf(const std::shared_ptr<AUAudioUnit>& unit, bool input, NSUInteger bus) {
    if (!unit) return nullptr;
    const auto array = input ? unit->inputBusses() : unit->outputBusses();
    return array ? (*array)[bus] : nullptr;
}
}  // namespace

AVAudioUnitEffect::AVAudioUnitEffect(const AudioComponentDescription& description) : description_(description) {
    auto unit = AudioComponentRegistry::shared().instantiate(description);
    if (unit) instance_ = std::make_unique<OpaqueAudioComponentInstance>(OpaqueAudioComponentInstance{std::move(*unit)});
}

AVAudioUnitEffect::~AVAudioUnitEffect() = default;

double AVAudioUnitEffect::latency() const {
    const auto unit = auAudioUnit();
    return unit ? unit->latency() : 0.0;
}

NSUInteger AVAudioUnitEffect::numberOfInputs() const {
    const auto unit = auAudioUnit();
    const auto array = unit ? unit->inputBusses() : nullptr;
    return array ? array->count() : 0;
}

NSUInteger AVAudioUnitEffect::numberOfOutputs() const {
    const auto unit = auAudioUnit();
    const auto array = unit ? unit->outputBusses() : nullptr;
    return array ? array->count() : 0;
}

std::shared_ptr<AVAudioFormat> AVAudioUnitEffect::inputFormatForBus(NSUInteger bus) const {
    const auto found = busOf(auAudioUnit(), true, bus);
    return found ? found->format() : nullptr;
}

std::shared_ptr<AVAudioFormat> AVAudioUnitEffect::outputFormatForBus(NSUInteger bus) const {
    const auto found = busOf(auAudioUnit(), false, bus);
    return found ? found->format() : nullptr;
}

std::optional<std::string> AVAudioUnitEffect::nameForInputBus(NSUInteger bus) const {
    const auto found = busOf(auAudioUnit(), true, bus);
    return found ? found->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnitEffect::nameForOutputBus(NSUInteger bus) const {
    const auto found = busOf(auAudioUnit(), false, bus);
    return found ? found->name() : std::nullopt;
}
