// Standard MIDI files built as bytes, large ones included, for the readers' and players' limits.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kivo::test {

// A format-0 file at 96 ticks a beat holding `track`, the bytes of one track's events (its End
// of Track is added). Returns the path as a string.
std::string writeFormat0File(const std::filesystem::path& path, const std::string& track);
// `count` program changes at time 0, all but the first in running status.
std::string writeProgramChangeFile(const std::filesystem::path& path, std::size_t count);
// `count` SysEx events of `payload` bytes each (0xF0 and the closing 0xF7 included), one a tick.
std::string writeSysExFile(const std::filesystem::path& path, std::size_t count, std::size_t payload);
// `count` notes on channel 0, one a tick, each a tick long (two records a note).
std::string writeNoteFile(const std::filesystem::path& path, std::size_t count);

}  // namespace kivo::test

namespace kivo::test {

// [in a forked child] Limits the process's address space to what it holds now plus
// `headroomMiB`, counting the heap's free chunks as held (they are mapped already and are reused
// first). False when the limit could not be set.
bool limitAddressSpace(long headroomMiB);

}  // namespace kivo::test
