// Text forms of values as Swift's print writes them: shortest round-trip floating-point numbers
// with ".0" on whole values ("1.0", "0.33", "48000.0"), true/false, "[2, 2]", "Optional(x)", "nil";
// objects through their own description(), dictionaries as "[key: value]".
#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct PropertyListValue;

namespace kivo {

std::string describe(double value);
// Room for the text of any double, its NUL included.
inline constexpr std::size_t kDescribeBufferSize = 48;
// [render-safe] describe(value) written into `out` without allocating; returns its length.
std::size_t describeTo(double value, char (&out)[kDescribeBufferSize]) noexcept;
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

// Objects that describe themselves, as a class instance does in Swift ("<File: id 3>").
template <typename T>
concept SelfDescribing = requires(const T& value) {
    { value.description() } -> std::convertible_to<std::string>;
};

template <SelfDescribing T>
std::string describe(const T& value) {
    return value.description();
}

// A held object prints as itself; a null reference as "nil".
template <SelfDescribing T>
std::string describe(const std::shared_ptr<T>& object) {
    return object ? object->description() : std::string("nil");
}

// A weak reference is an optional: "Optional(<File: id 3>)" or "nil".
template <SelfDescribing T>
std::string describe(const std::weak_ptr<T>& object) {
    const auto held = object.lock();
    return held ? "Optional(" + held->description() + ")" : std::string("nil");
}

// Entries in key order as "[key: value, key: value]", "[:]" when empty. Values: texts bare,
// numbers and Booleans as above, dates in the medium "en_US" date and time form, data as
// "<n> bytes", arrays and dictionaries nested in the same forms.
std::string describe(const std::map<std::string, PropertyListValue>& entries);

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
