// Standard-output lines written on a render thread: formatted into a preallocated queue there
// and printed, in order, by whoever drains it (the main run loop, or a tool after each block).
#pragma once

#include <cstddef>
#include <cstdio>

namespace kivo {

class RealtimeLog {
public:
    static constexpr std::size_t kLineLength = 192;

    // [any thread] printf-style. On a render thread the line is queued (truncated to
    // kLineLength - 1 bytes); elsewhere it is written to standard output at once.
    static void print(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

    // [any thread] A line of a constant `format` with one unsigned integer (%llu) and one
    // double (%f), such as a parameter's address and value. On a render thread only the two
    // numbers are queued, in order with the other lines, and the text is formatted when drained.
    static void printNumbers(const char* format, unsigned long long number, double value) noexcept;

    // [non-render thread] Writes every queued line to `out` in order; returns their count.
    // Lines lost to a full queue are reported once, after the lines that made it.
    static std::size_t drain(std::FILE* out = stdout);
};

}  // namespace kivo
