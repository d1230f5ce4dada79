// Decoding of the Mac OS Roman character set (used for four-character codes) into UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kivo {

// Every byte value has a character, so this yields one character per byte.
std::optional<std::string> decodeMacRoman(std::span<const std::uint8_t> bytes);

}  // namespace kivo
