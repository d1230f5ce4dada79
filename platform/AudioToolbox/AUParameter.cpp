/*
 * Implements a parameter's value path: reads ask the tree's provider, and writes pass the tree's
 * filter, are stored, then are reported to the tree. The tree is held weakly, so a parameter
 * outside a tree, or whose tree is gone, uses only its own stored value.
 */
#include "AudioToolbox/AUParameter.h"

#include <cstdio>

#include "AudioToolbox/AUParameterTree.h"

AUParameter::AUParameter(AUParameterAddress address) : AUParameterNode({}, {}), address_(address) {}

AUParameter::AUParameter(std::string identifier, std::string name, AUParameterAddress address, AUValue min,
                         AUValue max, AudioUnitParameterUnit unit, std::optional<std::string> unitName,
                         AudioUnitParameterOptions flags, std::optional<std::vector<std::string>> valueStrings,
                         std::optional<std::vector<AUParameterAddress>> dependentParameters)
    : AUParameterNode(std::move(identifier), std::move(name)),
      address_(address),
      minValue_(min),
      maxValue_(max),
      unit_(unit),
      unitName_(std::move(unitName)),
      flags_(flags),
      valueStrings_(std::move(valueStrings)),
      dependentParameters_(std::move(dependentParameters)) {}

AUValue AUParameter::value() const {
    if (auto tree = tree_.lock()) {
        auto implementors = tree->implementors();
        if (implementors->provider) return implementors->provider(*this);
    }
    return value_.load(std::memory_order_relaxed);
}

void AUParameter::setValue(AUValue value) {
    // The tree is locked once and kept for both the filter and the report, so it cannot go away
    // between them.
    auto tree = tree_.lock();
    if (tree) {
        const auto accepted = tree->acceptedValue(*this, value);
        // A filter returning none drops the write: nothing is stored or reported.
        if (!accepted) return;
        // Whatever the filter returns is what gets stored and passed to the observers.
        value = *accepted;
    }
    value_.store(value, std::memory_order_relaxed);
    if (tree) tree->parameterDidSet(*this, value);
}

std::string AUParameter::stringFromValue(const AUValue* value) const {
    const AUValue v = value ? *value : this->value();
    if (auto tree = tree_.lock()) {
        auto implementors = tree->implementors();
        if (implementors->stringFromValue) return implementors->stringFromValue(*this, &v);
    }
    char text[32];
    // "%g" prints 0.5 as "0.5" and 0.0000001 as "1e-07".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
