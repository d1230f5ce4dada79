// Output helpers shared by the pattern and the pattern song: their texts go straight to standard
// output, one line each.
#pragma once

#include <cstdio>
#include <string>

#include "AudioToolbox/AudioToolbox.h"

namespace kivo::pattern {

inline void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
}

inline std::string numbered(int line, OSStatus status, const char* text) {
    return std::to_string(line) + " Fehler: " + std::to_string(status) + text;
}

}  // namespace kivo::pattern
