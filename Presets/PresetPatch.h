// The content of a preset: component identity, number, name, opaque data and link, and the
// parameter groups; converted to and from the patch dictionary and its property-list file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"
#include "Presets/PresetGroup.h"

class KivoPreset;

class PresetPatch {
public:
    explicit PresetPatch(KivoPreset& parent) : parent(parent) {}
    PresetPatch(const PresetPatch&) = delete;
    PresetPatch& operator=(const PresetPatch&) = delete;

    // The preset whose component description reading updates.
    KivoPreset& parent;
    int64_t version = 1;
    uint32_t type = 0;
    uint32_t manufacturer = 0x564C4D52;  // 'VLMR'
    uint32_t subtype = 0;
    int64_t number = 0;
    std::string name = "Preset";
    PropertyListValue::Data data;
    std::vector<std::unique_ptr<PresetGroup>> groups;
    std::string link;

    // The patch dictionary; sorts each group's parameters by address.
    PropertyListValue::Dictionary toDictionary();
    // Replaces the groups and the fields whose keys are present, and the parent's component
    // codes. A dictionary that check() refuses changes nothing: the reason is returned.
    std::optional<std::string> fromDictionary(const PropertyListValue::Dictionary& dict);
    // Writes the patch dictionary as an XML property list, atomically; false (logged) on failure.
    bool saveToFile(const URL& url);
    // Reads the property-list file into the patch; false (logged) on failure, patch unchanged.
    bool loadFromFile(const URL& url);

    // Why the dictionary cannot be read as a patch (a known key holding a value of the wrong
    // kind), or nothing when it can.
    static std::optional<std::string> check(const PropertyListValue::Dictionary& dict);

    // Preset files larger than this are not read.
    static constexpr std::size_t kMaxFileLength = 1 << 20;
};
