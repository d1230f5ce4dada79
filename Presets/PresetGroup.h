// One group of a preset: its identifier in the parameter tree, its number and its parameters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"
#include "Presets/PresetParam.h"

class PresetGroup {
public:
    PresetGroup() = default;
    // Parameters point back at their group, so a group stays where it was made.
    PresetGroup(const PresetGroup&) = delete;
    PresetGroup& operator=(const PresetGroup&) = delete;

    int64_t id = 0;
    std::string identifier = "group";
    std::vector<PresetParam> params;

    // The group dictionary; sorts `params` by address first.
    PropertyListValue::Dictionary toDictionary();
    // Replaces identifier, number and parameters; the dictionary was checked by PresetPatch::check().
    void fromDictionary(const PropertyListValue::Dictionary& dict);
    // `id` from the last space-separated word of `identifier`, 0 when that is no decimal number.
    void findGroupNumber();

    static std::optional<std::string> check(const PropertyListValue::Dictionary& dict);
};
