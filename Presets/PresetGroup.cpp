/*
 * Converts one preset group to and from its property-list dictionary and checks such a dictionary.
 * toDictionary sorts the parameters by address and writes them as "param 0" upward. fromDictionary
 * reads entries in natural key order, skips parameters lacking an address or a value, points each
 * kept one back at this group and sorts by address again.
 */
#include "Presets/PresetGroup.h"

#include <algorithm>
#include <charconv>

#include "Common/Logging.h"
#include "Presets/PresetKeyOrder.h"

using Value = PropertyListValue;

Value::Dictionary PresetGroup::toDictionary() {
    Value::Dictionary dict{{"identifier", Value(identifier)}, {"count", Value(static_cast<int64_t>(params.size()))}};
    // Stable, so parameters with equal addresses keep their relative order and the "param i"
    // numbering follows address order.
    std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    for (std::size_t i = 0; i < params.size(); ++i) dict.emplace("param " + std::to_string(i), Value(params[i].toDictionary()));
    return dict;
}

void PresetGroup::fromDictionary(const Value::Dictionary& dict) {
    params.clear();
    // Without an "identifier" key, the old identifier and id stay.
    if (auto it = dict.find("identifier"); it != dict.end()) {
        identifier = *it->second.get<std::string>();
        findGroupNumber();
    }
    for (const auto* entry : kivo::entriesInNaturalOrder(dict)) {
        const auto& [key, item] = *entry;
        // Any key containing "param" is a parameter entry; "identifier", "count" and other keys
        // are skipped.
        if (key.find("param") == std::string::npos) continue;
        const auto& paramDict = *item.get<Value::Dictionary>();
        // Without an address or a value the entry would move parameter 0, or move a parameter to 0.
        if (!PresetParam::isComplete(paramDict)) {
            safeprint("KivoPreset::fromDictionary() : WARNING: The entry '" + key + "' of the group '" + identifier +
                      "' has no address or no value and is ignored.");
            continue;
        }
        PresetParam& param = params.emplace_back();
        param.group = this;
        param.fromDictionary(paramDict);
    }
    std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
}

void PresetGroup::findGroupNumber() {
    const auto space = identifier.rfind(' ');
    std::string_view word = space == std::string::npos ? std::string_view(identifier)
                                                       : std::string_view(identifier).substr(space + 1);
    // Examples: "group 12" gives 12, "Filter -3" gives -3, and "group" or "group 1a" gives 0,
    // since the whole last word must be an optional sign followed by digits.
    id = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), magnitude);
    if (ec != std::errc() || end != word.data() + word.size()) return;
    constexpr uint64_t limit = uint64_t{1} << 63;
    // 2^63 fits only as a negative: "-9223372036854775808" gives INT64_MIN while
    // "9223372036854775808" leaves 0; anything past the uint64_t range has already failed in
    // from_chars.
    if (negative && magnitude <= limit)
        id = magnitude == limit ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else if (!negative && magnitude < limit)
        id = static_cast<int64_t>(magnitude);
}

std::optional<std::string> PresetGroup::check(const Value::Dictionary& dict) {
    // Keys other than "identifier" and parameter entries are not looked at; the first problem
    // found is returned.
    for (const auto& [key, item] : dict) {
        if (key == "identifier") {
            if (!item.get<std::string>()) return "\"identifier\" is not a text";
        } else if (key.find("param") != std::string::npos) {
            const auto* entry = item.get<Value::Dictionary>();
            if (!entry) return "\"" + key + "\" is not a dictionary";
            if (auto reason = PresetParam::check(*entry)) return "\"" + key + "\": " + *reason;
        }
    }
    return std::nullopt;
}
