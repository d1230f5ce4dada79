// Rows of number and display name shared by the status, controller and meta-type tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kivo {

struct NameRow {
    std::uint8_t value;
    std::string_view name;
};

// The name of the first row that carries number, in table order.
inline std::optional<std::string_view> findNameRow(std::span<const NameRow> rows, std::uint8_t number) {
    for (const auto& row : rows) {
        if (row.value == number) return row.name;
    }
    return std::nullopt;
}

// "0x" and two upper-case hex digits.
inline std::string hexByteText(std::uint8_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace kivo
