#include "Foundation/Describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "Foundation/DateFormatter.h"
#include "Foundation/PropertyList.h"

namespace kivo {

namespace {

// Shortest round-trip digits; decimal form between 1e-4 and the largest exactly counted
// integer of the type, exponent form ("1e-05", "1.6777216e+07") outside it.
template <typename F>
std::string swiftForm(F value, F decimalLimit) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string sci(buffer, result.ptr);
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);

    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;

    if (exponent < -4 || std::fabs(value) > decimalLimit) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + exp;
    }
    std::string integerPart, fraction;
    if (exponent >= 0) {
        const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= wholeDigits) {
            integerPart = digits + std::string(wholeDigits - digits.size(), '0');
            fraction = "0";
        } else {
            integerPart = digits.substr(0, wholeDigits);
            fraction = digits.substr(wholeDigits);
        }
    } else {
        integerPart = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return sign + integerPart + "." + fraction;
}

std::string describeValue(const PropertyListValue& value);

std::string describeArray(const PropertyListValue::Array& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += describeValue(values[i]);
    }
    return out + "]";
}

std::string describeValue(const PropertyListValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, PropertyListValue::Data>) {
                return std::to_string(v.size()) + " bytes";
            } else if constexpr (std::is_same_v<V, PropertyListValue::Array>) {
                return describeArray(v);
            } else if constexpr (std::is_same_v<V, PropertyListValue::Date>) {
                DateFormatter formatter;
                formatter.setDateStyle(DateFormatter::Style::medium);
                formatter.setTimeStyle(DateFormatter::Style::medium);
                formatter.setLocale("en_US");
                return formatter.string(v);
            } else {
                return describe(v);
            }
        },
        value.v);
}

}  // namespace

std::string describe(const std::map<std::string, PropertyListValue>& entries) {
    if (entries.empty()) return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : entries) {
        if (!first) out += ", ";
        first = false;
        out += key + ": " + describeValue(value);
    }
    return out + "]";
}

std::string describe(double value) { return swiftForm(value, 9007199254740992.0); }
std::string describe(float value) { return swiftForm(value, 16777216.0f); }
std::string describe(bool value) { return value ? "true" : "false"; }

std::string debugDescribe(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace kivo
