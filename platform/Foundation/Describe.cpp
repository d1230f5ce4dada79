/*
 * Renders numbers, Booleans, texts and property-list dictionaries in the form Swift's print uses.
 * swiftForm takes the shortest scientific digits from std::to_chars and lays them out again as
 * decimal or exponent text in a fixed buffer. Dictionaries walk their entries in map order, and
 * describeValue sends each variant alternative to its form. It recurses into arrays and hands
 * dates to DateFormatter.
 */
#include "Foundation/Describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "Foundation/DateFormatter.h"
#include "Foundation/PropertyList.h"

namespace kivo {

namespace {

// Shortest round-trip digits; decimal form between 1e-4 and the largest exactly counted
// integer of the type, exponent form ("1e-05", "1.6777216e+07") outside it. Writes into a
// fixed buffer (at most 40 characters and a NUL) so that render code can use it too.
template <typename F>
std::size_t swiftForm(F value, F decimalLimit, char (&out)[kDescribeBufferSize]) noexcept {
    std::size_t n = 0;
    auto put = [&](char c) {
        // One byte is always kept for the NUL, so text past the buffer is dropped rather than
        // written beyond it.
        if (n + 1 < kDescribeBufferSize) out[n++] = c;
    };
    auto puts = [&](const char* text) {
        while (*text) put(*text++);
    };
    if (std::isnan(value)) {
        puts("nan");
    } else if (std::isinf(value)) {
        puts(value < 0 ? "-inf" : "inf");
    } else if (value == 0) {
        puts(std::signbit(value) ? "-0.0" : "0.0");
    } else {
        char sci[64];
        // Scientific form without a precision gives the shortest digits that read back to the same
        // value, so 48000 gives "4.8e+04". One byte is held back for the terminator written next.
        const auto result = std::to_chars(sci, sci + sizeof sci - 1, value, std::chars_format::scientific);
        *result.ptr = 0;
        const char* ePos = std::strchr(sci, 'e');
        const int exponent = std::atoi(ePos + 1);
        const char* m = sci;
        if (*m == '-') {
            put('-');
            ++m;
        }
        char digits[32] = {};
        std::size_t count = 0;
        // Collects the mantissa digits without the point, so "4.8e+04" gives digits 48, count 2
        // and exponent 4.
        for (; m < ePos; ++m)
            if (*m != '.' && count < sizeof digits) digits[count++] = *m;
        // Exponent form is used below 1e-4 or above the exact-integer limit. For example, 0.00001
        // has exponent -5 and prints as "1e-05".
        if (exponent < -4 || std::fabs(value) > decimalLimit) {
            put(digits[0]);
            if (count > 1) {
                put('.');
                for (std::size_t i = 1; i < count; ++i) put(digits[i]);
            }
            char exp[16];
            std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
            puts(exp);
        } else if (exponent >= 0) {
            // Pads with zeros when the digits run out. 48000 has 5 whole places but only the
            // digits 48, so it gives "48000" and then ".0".
            const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
            for (std::size_t i = 0; i < wholeDigits; ++i) put(i < count ? digits[i] : '0');
            put('.');
            if (count <= wholeDigits) {
                put('0');
            } else {
                for (std::size_t i = wholeDigits; i < count; ++i) put(digits[i]);
            }
        } else {
            // Exponents from -1 to -4 land here. 0.0033 has exponent -3, so two zeros follow "0."
            // before the digits 33.
            puts("0.");
            for (int i = 0; i < -exponent - 1; ++i) put('0');
            for (std::size_t i = 0; i < count; ++i) put(digits[i]);
        }
    }
    out[n] = 0;
    return n;
}

// Declared ahead because describeArray and describeValue call each other for nested arrays.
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
                // A fresh formatter per date, set to medium date and time. Its text is empty when
                // the date cannot be converted.
                DateFormatter formatter;
                formatter.setDateStyle(DateFormatter::Style::medium);
                formatter.setTimeStyle(DateFormatter::Style::medium);
                formatter.setLocale("en_US");
                return formatter.string(v);
            } else {
                // Every other alternative goes to the public describe overload that its type
                // selects at compile time.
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

std::size_t describeTo(double value, char (&out)[kDescribeBufferSize]) noexcept {
    // 2^53 is the bound above which not every integer is exact in a double. Larger magnitudes
    // switch to exponent form.
    return swiftForm(value, 9007199254740992.0, out);
}
std::string describe(double value) {
    char out[kDescribeBufferSize];
    return std::string(out, swiftForm(value, 9007199254740992.0, out));
}
std::string describe(float value) {
    char out[kDescribeBufferSize];
    // 2^24 plays the same part for float.
    return std::string(out, swiftForm(value, 16777216.0f, out));
}
std::string describe(bool value) { return value ? "true" : "false"; }

// Escapes the quote, backslash, newline, carriage return, tab and NUL. Every other byte, UTF-8
// included, is copied unchanged.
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
