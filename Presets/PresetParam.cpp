#include "Presets/PresetParam.h"

#include <cfloat>
#include <cmath>

using Value = PropertyListValue;

namespace {

bool isNumber(const Value& value) { return value.get<std::int64_t>() || value.get<double>(); }

// Any number, truncated to an unsigned 64-bit integer: integers keep their bits; a real loses
// its fraction, and one that no unsigned 64-bit integer can hold saturates to the largest.
uint64_t toAddress(const Value& value) {
    if (auto i = value.get<std::int64_t>()) return static_cast<uint64_t>(*i);
    const double d = std::trunc(*value.get<double>());
    if (!(d > -9223372036854775808.0 && d < 18446744073709551616.0)) return UINT64_MAX;
    if (d < 0) return static_cast<uint64_t>(static_cast<int64_t>(d));
    return static_cast<uint64_t>(d);
}

// Any number as a 32-bit float; magnitudes beyond the float range become infinities.
float toFloat(const Value& value) {
    if (auto i = value.get<std::int64_t>()) return static_cast<float>(*i);
    const double d = *value.get<double>();
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

}  // namespace

Value::Dictionary PresetParam::toDictionary() const {
    return {{"address", Value(address)}, {"identifier", Value(identifier)}, {"value", Value(value)}};
}

void PresetParam::fromDictionary(const Value::Dictionary& dict) {
    for (const auto& [key, item] : dict) {
        if (key == "identifier")
            identifier = *item.get<std::string>();
        else if (key == "address")
            address = toAddress(item);
        else if (key == "value")
            value = toFloat(item);
    }
}

std::optional<std::string> PresetParam::check(const Value::Dictionary& dict) {
    for (const auto& [key, item] : dict) {
        if (key == "identifier" && !item.get<std::string>()) return "\"identifier\" is not a text";
        if ((key == "address" || key == "value") && !isNumber(item)) return "\"" + key + "\" is not a number";
    }
    return std::nullopt;
}

bool PresetParam::isComplete(const Value::Dictionary& dict) { return dict.contains("address") && dict.contains("value"); }
