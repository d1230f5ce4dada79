/*
 * Routes printf-style logging by thread: a thread flagged as a render thread puts fixed-size
 * records into a 1024-entry lock-free queue, and other threads print at once. drain pops the
 * records in order under a mutex, which keeps the queue to one consumer, formats deferred number
 * lines and reports losses.
 */
#include "Dispatch/RealtimeLog.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "Dispatch/RealtimeQueue.h"
#include "Dispatch/RenderThread.h"

namespace kivo {

namespace {
// Set per thread by setRenderThread; each thread starts false and prints directly until it marks
// itself.
thread_local bool tlsRenderThread = false;

// Either text formatted on the render thread, or (`format` set) the numbers of a line that is
// formatted when drained.
struct Line {
    const char* format;
    unsigned long long number;
    double value;
    std::array<char, RealtimeLog::kLineLength> text;
};

RealtimeQueue<Line, 1024>& lineQueue() {
    static RealtimeQueue<Line, 1024> queue;
    return queue;
}

std::mutex& drainMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

bool isRenderThread() noexcept { return tlsRenderThread; }
void setRenderThread(bool flag) noexcept { tlsRenderThread = flag; }

void RealtimeLog::print(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    if (isRenderThread()) {
        Line line;
        line.format = nullptr;
        // Truncates at the array size: a 300-character line keeps its first 191 characters plus
        // the terminator.
        std::vsnprintf(line.text.data(), line.text.size(), format, args);
        lineQueue().tryPush(line);
    } else {
        std::vprintf(format, args);
    }
    va_end(args);
}

void RealtimeLog::printNumbers(const char* format, unsigned long long number, double value) noexcept {
    if (isRenderThread()) {
        Line line;
        line.format = format;
        line.number = number;
        line.value = value;
        lineQueue().tryPush(line);
    } else {
        std::printf(format, number, value);
    }
}

std::size_t RealtimeLog::drain(std::FILE* out) {
    std::lock_guard<std::mutex> lock(drainMutex());
    std::size_t count = 0;
    Line line;
    while (lineQueue().tryPop(line)) {
        if (line.format) {
            // Same truncation as a line formatted on the render thread.
            std::snprintf(line.text.data(), line.text.size(), line.format, line.number, line.value);
        }
        std::fputs(line.text.data(), out);
        ++count;
    }
    // takeDropped resets the count, so each loss is reported by one drain only.
    if (const auto dropped = lineQueue().takeDropped()) {
        std::fprintf(out, "RealtimeLog: %llu render-thread lines were dropped (queue full)\n",
                     static_cast<unsigned long long>(dropped));
    }
    if (count) std::fflush(out);
    return count;
}

}  // namespace kivo
