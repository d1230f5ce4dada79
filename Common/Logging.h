// The two logging functions: each hands one text to the main queue, which writes it to
// standard output followed by a line feed, whole and in submission order. Callable from any
// thread; on a render thread the text goes through a preallocated queue instead (no
// allocation, no lock) and is written in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// [any thread]
void safeprint(std::string_view text);
// [any thread] Same as safeprint.
void debugprint(std::string_view text);

namespace kivo {

// [any thread but a render thread] While one lives, the calling thread's safeprint and
// debugprint lines are gathered and handed to the main queue as one task when it ends, in the
// same order and text: a pass that logs a line per element queues one task, not one per line.
// Repeats of a line are counted, not stored. Nested batches join the outermost.
class PrintBatch {
public:
    PrintBatch();
    ~PrintBatch();
    PrintBatch(const PrintBatch&) = delete;
    PrintBatch& operator=(const PrintBatch&) = delete;
    // Adds one line (without its line feed).
    void add(std::string_view text);

private:
    PrintBatch* outer_;
    std::vector<std::string> texts_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_;  // text index, repeats
};

}  // namespace kivo
