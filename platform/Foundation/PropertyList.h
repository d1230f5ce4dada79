// Property lists: one value type for texts, integers, reals, Booleans, data, dates, arrays and
// dictionaries, and its serialisation on libplist (XML 1.0 written; XML and binary read).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Error.h"

// A point in time: seconds since 2001-01-01 00:00:00 UTC.
struct PropertyListDate {
    // Seconds from 1970-01-01 00:00:00 UTC to the reference date.
    static constexpr double kSecondsFrom1970 = 978307200.0;

    double secondsSinceReferenceDate = 0.0;

    static PropertyListDate fromSecondsSince1970(double seconds) { return {seconds - kSecondsFrom1970}; }
    // [any thread] The current date and time.
    static PropertyListDate now() {
        const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
        return fromSecondsSince1970(std::chrono::duration<double>(since1970).count());
    }
    double secondsSince1970() const { return secondsSinceReferenceDate + kSecondsFrom1970; }
    friend bool operator==(const PropertyListDate&, const PropertyListDate&) = default;
};

// One property-list value. Integers are signed 64-bit; an unsigned value above INT64_MAX keeps
// its bits, as the file format does.
struct PropertyListValue {
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue>;
    using Data = std::vector<std::uint8_t>;
    using Date = PropertyListDate;
    std::variant<std::string, std::int64_t, double, bool, Data, Array, Dictionary, Date> v;

    PropertyListValue(std::string s) : v(std::move(s)) {}
    PropertyListValue(const char* s) : v(std::string(s)) {}
    PropertyListValue(std::int64_t i) : v(i) {}
    PropertyListValue(int i) : v(static_cast<std::int64_t>(i)) {}
    PropertyListValue(std::uint32_t u) : v(static_cast<std::int64_t>(u)) {}
    PropertyListValue(std::uint64_t u) : v(static_cast<std::int64_t>(u)) {}
    PropertyListValue(double d) : v(d) {}
    PropertyListValue(float f) : v(static_cast<double>(f)) {}
    PropertyListValue(bool b) : v(b) {}
    PropertyListValue(Data d) : v(std::move(d)) {}
    PropertyListValue(Array a) : v(std::move(a)) {}
    PropertyListValue(Dictionary d) : v(std::move(d)) {}
    PropertyListValue(Date d) : v(d) {}
    template <typename T>
    PropertyListValue(const std::map<std::string, T>& entries) : v(Dictionary(entries.begin(), entries.end())) {}

    template <typename T>
    const T* get() const { return std::get_if<T>(&v); }
    template <typename T>
    T* get() { return std::get_if<T>(&v); }
    // Integer or real (not Boolean) as a double.
    std::optional<double> number() const;
    // The platform's description: plain texts and numbers, "( ... )" arrays, "{ k = v; }" dictionaries.
    std::string description() const;
    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;
};

enum class PropertyListFormat : std::uint64_t { openStep = 1, xml = 100, binary = 200 };

// Codes of NSCocoaErrorDomain errors given by the serialisation.
inline constexpr std::int64_t NSPropertyListReadCorruptError = 3840;
inline constexpr std::int64_t NSPropertyListWriteInvalidError = 3851;

class PropertyListSerialization {
public:
    // Limits of what is read: deeper nesting, more containers or larger data are refused as
    // corrupt, so that no input can exhaust the stack or the memory.
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxContainers = 8192;
    static constexpr std::size_t kMaxObjects = 1 << 18;
    static constexpr std::size_t kMaxLength = std::size_t{64} << 20;

    // [any thread] The XML form (version 1.0, with the standard DOCTYPE). Only the XML format
    // is written; texts and keys must be UTF-8 that XML can carry.
    static std::expected<PropertyListValue::Data, Error> dataWithPropertyList(const PropertyListValue& plist,
                                                                              PropertyListFormat format);
    // [any thread] Reads XML or binary data; `format`, when given, receives the format found.
    static std::expected<PropertyListValue, Error> propertyListWithData(std::span<const std::uint8_t> data,
                                                                        PropertyListFormat* format = nullptr);
};

namespace kivo {

// [any thread] The whole content of the regular file at `path`; refused when it is larger
// than `maxLength` bytes, a folder or anything else that is not a regular file.
std::expected<std::vector<std::uint8_t>, Error> readFileContents(const std::string& path, std::size_t maxLength);

// [any thread] Writes the bytes to a temporary file in the same folder, flushes it and renames
// it over `path`; on failure the previous file is untouched and the temporary file is removed.
std::expected<void, Error> writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);
// [any thread] Copies the regular file at `source` (refused as readFileContents refuses) to
// `path` in pieces, through a temporary file as writeFileAtomically does.
std::expected<void, Error> copyFileAtomically(const std::string& source, const std::string& path, std::size_t maxLength);
// How much longer than the file's name the temporary file's name is.
constexpr std::size_t kAtomicWriteNameOverhead = 8;

}  // namespace kivo
