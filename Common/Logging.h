// The two logging functions: each hands one text to the main queue, which writes it to
// standard output followed by a line feed, whole and in submission order. Callable from any
// thread; on a render thread the text goes through a preallocated queue instead (no
// allocation, no lock) and is written in the same order.
#pragma once

#include <string_view>

// [any thread]
void safeprint(std::string_view text);
// [any thread] Same as safeprint.
void debugprint(std::string_view text);
