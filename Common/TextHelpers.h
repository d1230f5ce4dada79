// Text helpers: four-character codes as text, unique names, and the list of capital cities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The code's four bytes, most significant first, decoded as Mac OS Roman ("aumf"); "FAIL" when
// they cannot be decoded.
std::string stringValue(std::uint32_t code);

// A fresh globally unique text, after "prefix-" when a prefix is given (an empty one too).
std::string uniqueName(const std::optional<std::string>& withPrefix);

// The 197 capital cities, "Kabul" to "Harare".
std::vector<std::string>& capitals();
