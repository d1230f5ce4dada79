/*
 * Converts a preset patch to and from its property-list dictionary and a file. fromDictionary runs
 * check over the whole dictionary first, so a dictionary with any bad entry changes nothing. It
 * then clears the groups and reads entries in natural key order, also copying the three codes into
 * the parent's component description. saveToFile writes toDictionary as XML, and loadFromFile
 * reads at most kMaxFileLength bytes in any property-list format and hands the root dictionary to
 * fromDictionary.
 */
#include "Presets/PresetPatch.h"

#include <cerrno>

#include "Common/Logging.h"
#include "Foundation/FileManager.h"
#include "Presets/KivoPreset.h"
#include "Presets/PresetKeyOrder.h"

using Value = PropertyListValue;

namespace {

bool isCode(const Value& value) {
    const auto* i = value.get<std::int64_t>();
    // A code must fit uint32_t so the later cast keeps its value: -1 and 4294967296 are refused.
    return i && *i >= 0 && *i <= static_cast<std::int64_t>(UINT32_MAX);
}

std::string formatText(PropertyListFormat format) { return std::to_string(static_cast<std::uint64_t>(format)); }

}  // namespace

// Not const: each group's toDictionary sorts its parameters.
Value::Dictionary PresetPatch::toDictionary() {
    Value::Dictionary dict{
        {"version", Value(version)},
        {"type", Value(type)},
        {"manufacturer", Value(manufacturer)},
        {"subtype", Value(subtype)},
        {"number", Value(number)},
        {"name", Value(name)},
        {"data", Value(data)},
        {"count", Value(static_cast<int64_t>(groups.size()))},
    };
    // Groups become "group 0" up to "group N-1", which the natural order reads back in the same
    // order.
    for (std::size_t i = 0; i < groups.size(); ++i) dict.emplace("group " + std::to_string(i), Value(groups[i]->toDictionary()));
    dict.emplace("link", Value(link));
    return dict;
}

std::optional<std::string> PresetPatch::check(const Value::Dictionary& dict) {
    for (const auto& [key, item] : dict) {
        // Unknown keys, "count" among them, pass unchecked.
        if (key == "version" || key == "number") {
            if (!item.get<std::int64_t>()) return "\"" + key + "\" is not an integer";
        } else if (key == "type" || key == "manufacturer" || key == "subtype") {
            if (!isCode(item)) return "\"" + key + "\" is not a four-character code";
        } else if (key == "name" || key == "link") {
            if (!item.get<std::string>()) return "\"" + key + "\" is not a text";
        } else if (key == "data") {
            if (!item.get<Value::Data>()) return "\"data\" is not data";
        } else if (key.find("group") != std::string::npos) {
            const auto* entry = item.get<Value::Dictionary>();
            if (!entry) return "\"" + key + "\" is not a dictionary";
            if (auto reason = PresetGroup::check(*entry)) return "\"" + key + "\": " + *reason;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PresetPatch::fromDictionary(const Value::Dictionary& dict) {
    if (auto reason = check(dict)) return reason;
    // Fields whose keys are absent keep their earlier values; only the groups are always replaced.
    groups.clear();
    for (const auto* entry : kivo::entriesInNaturalOrder(dict)) {
        const auto& [key, item] = *entry;
        if (key == "version") {
            version = *item.get<std::int64_t>();
        } else if (key == "number") {
            number = *item.get<std::int64_t>();
        } else if (key == "type") {
            // The cast is exact, since check accepted only 0 to 4294967295.
            type = static_cast<uint32_t>(*item.get<std::int64_t>());
            parent.componentDescription.componentType = type;
        } else if (key == "manufacturer") {
            manufacturer = static_cast<uint32_t>(*item.get<std::int64_t>());
            parent.componentDescription.componentManufacturer = manufacturer;
        } else if (key == "subtype") {
            subtype = static_cast<uint32_t>(*item.get<std::int64_t>());
            parent.componentDescription.componentSubType = subtype;
        } else if (key == "name") {
            name = *item.get<std::string>();
        } else if (key == "data") {
            data = *item.get<Value::Data>();
        } else if (key == "link") {
            link = *item.get<std::string>();
        } else if (key.find("group") != std::string::npos) {
            // Held by unique_ptr so a group's address, which its parameters point back at, stays
            // fixed as the vector grows.
            groups.push_back(std::make_unique<PresetGroup>());
            groups.back()->fromDictionary(*item.get<Value::Dictionary>());
        }
    }
    return std::nullopt;
}

bool PresetPatch::saveToFile(const URL& url) {
    const auto bytes = PropertyListSerialization::dataWithPropertyList(Value(toDictionary()), PropertyListFormat::xml);
    if (!bytes) {
        safeprint("KivoPreset::loadFromFile() : ERROR: Could not serialize.");
        return false;
    }
    if (auto written = kivo::writeFileAtomically(url.path(), *bytes); !written) {
        safeprint("KivoPreset::loadFromFile() : ERROR: Could not save the file '" + url.path() + "'. (" +
                  written.error().debugDescription() + ")");
        return false;
    }
    return true;
}

bool PresetPatch::loadFromFile(const URL& url) {
    const std::string path = url.path();
    if (!FileManager::defaultManager().fileExists(path)) {
        safeprint("KivoPreset::loadFromFile() : ERROR: The path " + path + " does not exist.");
        return false;
    }
    // The parser sets format to what it found; it is reported in each failure message.
    PropertyListFormat format = PropertyListFormat::xml;
    const auto fail = [&](const std::string& reason) {
        safeprint("KivoPreset::loadFromFile() : ERROR: Could not read the file '" + path + "': " + reason +
                  ", Format: " + formatText(format));
        return false;
    };
    const auto bytes = kivo::readFileContents(path, kMaxFileLength);
    if (!bytes) {
        // EFBIG marks a file over the kMaxFileLength limit, reported with the limit; other read
        // errors get a generic message.
        if (bytes.error().code() == EFBIG)
            return fail("The file is larger than " + std::to_string(kMaxFileLength) + " bytes.");
        safeprint("KivoPreset::loadFromFile() : ERROR: The file is not readable.");
        return false;
    }
    auto root = PropertyListSerialization::propertyListWithData(*bytes, &format);
    if (!root) return fail(root.error().localizedDescription());
    const auto* dict = root->get<Value::Dictionary>();
    if (!dict) return fail("The root of the property list is not a dictionary.");
    // check runs before anything changes, so a rejected patch leaves this one as it was.
    if (auto reason = fromDictionary(*dict)) return fail("The patch is invalid: " + *reason + ".");
    return true;
}
