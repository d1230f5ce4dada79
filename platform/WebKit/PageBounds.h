// The bounds a page must keep before it is laid out: litehtml builds and lays out its element
// tree recursively and in more than linear time, so a deep or large page would hold the main
// thread for minutes or overflow its stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::web {

struct PageBounds {
    // Measured so that any page within them is laid out in under 2 s on one core.
    static constexpr int kMaxDepth = 128;                // elements nested in one another
    static constexpr int kMaxTableDepth = 8;             // tables nested in one another
    static constexpr std::size_t kMaxBytes = 64u << 10;  // bytes of HTML, see kTableWeight
    // A table lays its cells out about three times, so a byte inside n nested tables counts
    // 3^n times toward kMaxBytes.
    static constexpr int kTableWeight = 3;

    // The reason `html` is refused ("The page is nested too deeply.", "The page is too large."),
    // or nothing when it keeps the bounds. One pass over the tags with an explicit stack of the
    // open elements, closing the elements HTML closes implicitly (p, li, td, tr, ...).
    static std::optional<std::string> check(std::string_view html);

    static constexpr const char* kTooDeep = "The page is nested too deeply.";
    static constexpr const char* kTooLarge = "The page is too large.";
};

}  // namespace kivo::web
