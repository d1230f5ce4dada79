// Text forms of values as Swift's print writes them: shortest round-trip floating-point numbers
// with ".0" on whole values ("1.0", "0.33", "48000.0"), true/false, "[2, 2]", "Optional(x)", "nil".
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kivo {

std::string describe(double value);
std::string describe(float value);
std::string describe(bool value);
inline std::string describe(std::string_view text) { return std::string(text); }
inline std::string describe(const char* text) { return std::string(text); }
inline std::string describe(const std::string& text) { return text; }

template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string describe(T value) {
    if constexpr (std::is_signed_v<T>)
        return std::to_string(static_cast<long long>(value));
    else
        return std::to_string(static_cast<unsigned long long>(value));
}

// The form used for elements of arrays and optionals: texts are quoted and escaped.
std::string debugDescribe(std::string_view text);
inline std::string debugDescribe(const std::string& text) { return debugDescribe(std::string_view(text)); }
inline std::string debugDescribe(const char* text) { return debugDescribe(std::string_view(text)); }
template <typename T>
std::string debugDescribe(const T& value);

template <typename T>
std::string describe(const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debugDescribe(values[i]);
    }
    return out + "]";
}

template <typename T>
std::string describe(const std::optional<T>& value) {
    return value ? "Optional(" + debugDescribe(*value) + ")" : std::string("nil");
}

template <typename T>
std::string debugDescribe(const T& value) {
    return describe(value);
}

}  // namespace kivo
