// A parameter of an audio unit, known by its address. Inside a tree, setting its value tells the
// tree's value observer and then the tree's observers; reading it asks the tree's value provider.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioToolbox/AUParameterNode.h"
#include "AudioToolbox/AudioToolbox.h"

class AUParameterTree;

enum AudioUnitParameterUnit : uint32_t {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_Decibels = 13,
};

using AudioUnitParameterOptions = uint32_t;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsReadable = 0x40000000u;
constexpr AudioUnitParameterOptions kAudioUnitParameterFlag_IsWritable = 0x80000000u;

class AUParameter : public AUParameterNode {
public:
    // A bare parameter outside any tree: only the address is set (range 0..1, generic,
    // readable and writable).
    explicit AUParameter(AUParameterAddress address);
    AUParameter(std::string identifier, std::string name, AUParameterAddress address, AUValue min, AUValue max,
                AudioUnitParameterUnit unit, std::optional<std::string> unitName, AudioUnitParameterOptions flags,
                std::optional<std::vector<std::string>> valueStrings,
                std::optional<std::vector<AUParameterAddress>> dependentParameters);

    AUParameterAddress address() const { return address_; }
    AUValue minValue() const { return minValue_; }
    AUValue maxValue() const { return maxValue_; }
    AudioUnitParameterUnit unit() const { return unit_; }
    const std::optional<std::string>& unitName() const { return unitName_; }
    AudioUnitParameterOptions flags() const { return flags_; }
    const std::optional<std::vector<std::string>>& valueStrings() const { return valueStrings_; }
    const std::optional<std::vector<AUParameterAddress>>& dependentParameters() const { return dependentParameters_; }

    // [any thread but the render thread] The tree's value provider when it has one, else the value
    // last set.
    AUValue value() const;
    // [any thread but the render thread] Stores the value, unchecked; inside a tree, then calls the
    // tree's value observer and the tree's observers on this thread.
    void setValue(AUValue value);

    // The tree's string-from-value callback for `value` (the current value when null); without
    // one, the number in "%g" form.
    std::string stringFromValue(const AUValue* value = nullptr) const;

private:
    friend class AUParameterTree;

    AUParameterAddress address_;
    AUValue minValue_ = 0.0f;
    AUValue maxValue_ = 1.0f;
    AudioUnitParameterUnit unit_ = kAudioUnitParameterUnit_Generic;
    std::optional<std::string> unitName_;
    AudioUnitParameterOptions flags_ = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    std::optional<std::vector<std::string>> valueStrings_;
    std::optional<std::vector<AUParameterAddress>> dependentParameters_;
    std::atomic<AUValue> value_{0.0f};
    // Set once, when a tree takes the parameter in (before the tree is shared).
    std::weak_ptr<AUParameterTree> tree_;
};
