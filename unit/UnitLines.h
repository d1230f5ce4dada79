// The class name that starts the unit's log lines, shared by its source files.
#pragma once

#include <string>

namespace kivo::unit {

inline constexpr const char* kClass = "Kivo_Zell_Chorus_Extension_AudioUnit";

inline std::string line(const char* member, const std::string& text = {}) {
    return std::string(kClass) + member + text;
}

}  // namespace kivo::unit
