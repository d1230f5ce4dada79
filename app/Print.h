// The container application prints straight to standard output on the calling thread, one
// whole line per call, so that lines from different threads never interleave.
#pragma once

#include <cstdio>
#include <string>

namespace kivo::app {

inline void print(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace kivo::app
