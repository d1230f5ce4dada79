// One parameter of a preset: its address, its identifier in the parameter tree and its value.
#pragma once

#include <cstdint>
#include <string>

#include "Foundation/PropertyList.h"

class PresetGroup;

class PresetParam {
public:
    // The group that holds the parameter when it was read from a group dictionary.
    PresetGroup* group = nullptr;
    uint64_t address = 0;
    std::string identifier = "parameter";
    float value = 0.0f;

    // The parameter dictionary: "address", "identifier", "value".
    PropertyListValue::Dictionary toDictionary() const;
    // Sets the fields whose keys are present; the dictionary was checked by PresetPatch::check().
    void fromDictionary(const PropertyListValue::Dictionary& dict);

    // Why the dictionary cannot be read, or nothing when it can.
    static std::optional<std::string> check(const PropertyListValue::Dictionary& dict);
    // True when the dictionary holds both an address and a value.
    static bool isComplete(const PropertyListValue::Dictionary& dict);
};
