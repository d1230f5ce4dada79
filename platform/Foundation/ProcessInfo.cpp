/*
 * Provides the process-wide ProcessInfo object, the process's name and id, and identifier strings
 * meant to be unique across calls and processes.
 */
#include "Foundation/ProcessInfo.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

#include "Foundation/Places.h"

ProcessInfo& ProcessInfo::processInfo() {
    // A function-local static, built on the first call; the language makes that first construction
    // safe across threads.
    static ProcessInfo info;
    return info;
}

std::string ProcessInfo::globallyUniqueString() {
    // The mutex guards only the engine, since mt19937_64 keeps unsynchronized state. The counter
    // is atomic and needs no lock.
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t hi, lo;
    {
        std::lock_guard lock(mutex);
        hi = engine();
        lo = engine();
    }
    // Version 4, variant 1 UUID bits.
    hi = (hi & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    // This keeps the low 62 bits random and sets the top two to binary 10.
    lo = (lo & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    char text[80];
    // The five UUID groups take 8+4+4+4+12 hex digits. Then come the pid (at most 11 characters
    // with a sign) and a 16-digit counter. That totals at most 65 characters plus NUL, within the
    // 80-byte buffer. The first call's counter is 1.
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX-%d-%016llX",
                  static_cast<unsigned>(hi >> 32), static_cast<unsigned>((hi >> 16) & 0xFFFF),
                  static_cast<unsigned>(hi & 0xFFFF), static_cast<unsigned>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL), static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(counter.fetch_add(1) + 1));
    return text;
}

std::string ProcessInfo::processName() const { return kivo::executableName(); }

int32_t ProcessInfo::processIdentifier() const { return static_cast<int32_t>(::getpid()); }
