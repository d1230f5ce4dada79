/*
 * Builds standard MIDI files as byte strings. Each writer assembles one track's events, each with
 * a delta time before it, and writeFormat0File wraps them in a header and a single track chunk.
 * limitAddressSpace caps the process's address space for large-file tests.
 */
#include "support/MidiFiles.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>

#include "support/TestHelpers.h"

namespace kivo::test {

namespace {

std::string be32(std::size_t v) {
    // Big-endian, as chunk lengths are stored: 300 gives 00 00 01 2C.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Seven bits a byte, most significant first, with the high bit set on all but the last: 200 gives
// 0x81 0x48.
void appendVarLen(std::string& out, std::size_t v) {
    char bytes[5];
    int n = 0;
    bytes[n++] = static_cast<char>(v & 0x7F);
    while (v >>= 7) bytes[n++] = static_cast<char>(0x80 | (v & 0x7F));
    while (n > 0) out += bytes[--n];
}

}  // namespace

std::string writeFormat0File(const std::filesystem::path& path, const std::string& track) {
    const std::string body = track + std::string("\x00\xFF\x2F\x00", 4);
    writeText(path, std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14) + "MTrk" + be32(body.size()) + body);
    return path.string();
}

std::string writeProgramChangeFile(const std::filesystem::path& path, std::size_t count) {
    std::string track = std::string("\x00\xC0\x05", 3);
    track.reserve(2 * count + 3);
    // Each later change is a delta of 0 and a program number only; a count of 0 or 1 both give
    // just the first change.
    for (std::size_t i = 1; i < count; ++i) track += {'\0', static_cast<char>(i % 128)};
    return writeFormat0File(path, track);
}

std::string writeSysExFile(const std::filesystem::path& path, std::size_t count, std::size_t payload) {
    // On file a SysEx event is F0, the length of what follows, the data and the closing F7.
    std::string event("\x01\xF0", 2);
    // The length counts the data and F7 but not F0: a payload of 4 gives length 3, then two data
    // bytes and F7.
    appendVarLen(event, payload - 1);
    for (std::size_t i = 0; i + 2 < payload; ++i) event += static_cast<char>(i % 128);
    event += '\xF7';
    std::string track;
    track.reserve(count * event.size());
    for (std::size_t i = 0; i < count; ++i) track += event;
    return writeFormat0File(path, track);
}

std::string writeNoteFile(const std::filesystem::path& path, std::size_t count) {
    std::string track;
    track.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        // Keys cycle through 24 to 119.
        const char key = static_cast<char>(24 + i % 96);
        track += {'\x01', '\x90', key, '\x64', '\x01', '\x80', key, '\x00'};
    }
    return writeFormat0File(path, track);
}

bool limitAddressSpace(long headroomMiB) {
    std::ifstream status("/proc/self/status");
    long vmKiB = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) vmKiB = std::stol(line.substr(7));
    // With no VmSize line, as when /proc is unreadable, the function returns false.
    if (vmKiB == 0) return false;
    malloc_trim(0);
    const auto freeKiB = static_cast<long>(mallinfo2().fordblks / 1024);
    // Free heap is subtracted so that the headroom counts only memory beyond what the free chunks
    // can supply. For example, 100000 KiB mapped, 64 MiB of headroom and 2048 KiB free give
    // (100000 + 65536 - 2048) * 1024 bytes.
    const rlim_t limit = static_cast<rlim_t>(vmKiB + headroomMiB * 1024 - freeKiB) * 1024;
    const rlimit rl{limit, limit};
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace kivo::test
