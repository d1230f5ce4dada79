/*
 * Implements the copy members of the three fixed-capacity records and the helpers that fill and
 * empty their 1024-byte payload areas. The copy members copy every field except ptr, which each
 * record's initializer points at its own data, so a copy never points into its source. put and
 * copyIn clamp writes, and take clamps reads, to kCapacity. copyPlatformEvent reads a platform
 * record's head fields through memcpy at their offsets, then its payload.
 */
#include "MIDISequences/MIDIPayloadRecords.h"

#include <algorithm>
#include <cstring>

MIDIMetaEventEx::MIDIMetaEventEx(const MIDIMetaEventEx& other)
    : metaEventType(other.metaEventType),
      unused1(other.unused1),
      unused2(other.unused2),
      unused3(other.unused3),
      dataLength(other.dataLength),
      data(other.data) {}

MIDIMetaEventEx& MIDIMetaEventEx::operator=(const MIDIMetaEventEx& other) {
    metaEventType = other.metaEventType;
    unused1 = other.unused1;
    unused2 = other.unused2;
    unused3 = other.unused3;
    dataLength = other.dataLength;
    data = other.data;
    return *this;
}

// filler is a C array, so it is copied with memcpy; ptr keeps its own initializer.
MIDIRawDataEx::MIDIRawDataEx(const MIDIRawDataEx& other) : length(other.length), data(other.data) {
    std::memcpy(filler, other.filler, sizeof filler);
}

MIDIRawDataEx& MIDIRawDataEx::operator=(const MIDIRawDataEx& other) {
    length = other.length;
    data = other.data;
    std::memcpy(filler, other.filler, sizeof filler);
    return *this;
}

MusicEventUserDataEx::MusicEventUserDataEx(const MusicEventUserDataEx& other) : length(other.length), data(other.data) {
    std::memcpy(filler, other.filler, sizeof filler);
}

MusicEventUserDataEx& MusicEventUserDataEx::operator=(const MusicEventUserDataEx& other) {
    length = other.length;
    data = other.data;
    std::memcpy(filler, other.filler, sizeof filler);
    return *this;
}

namespace {

constexpr std::size_t kCapacity = MIDIRawDataExtension::capacity;

// Example: 1500 bytes give count 1024 and only that many are copied; 10 bytes overwrite bytes 0 to
// 9 and leave the rest of the area unchanged.
std::uint32_t put(MIDIRawDataExtension& area, std::span<const std::uint8_t> bytes) {
    const std::size_t count = std::min(bytes.size(), kCapacity);
    std::copy_n(bytes.begin(), count, area.bytes.begin());
    return static_cast<std::uint32_t>(count);
}

// The platform records are read as bytes: head fields by memcpy, payload from its offset on.
std::uint32_t readLength(const std::uint8_t* at) {
    std::uint32_t length = 0;
    // memcpy reads the four bytes without needing the address to be aligned for uint32_t.
    std::memcpy(&length, at, sizeof length);
    return length;
}

std::uint32_t copyIn(MIDIRawDataExtension& area, const std::uint8_t* payload, std::uint32_t length) {
    // Only the clamped count is read from the payload, whatever length the head claims.
    const std::size_t count = std::min<std::size_t>(length, kCapacity);
    std::memcpy(area.bytes.data(), payload, count);
    return static_cast<std::uint32_t>(count);
}

std::vector<std::uint8_t> take(const MIDIRawDataExtension& area, std::uint32_t length) {
    // A user-data length of 3000 gives 1024 bytes; a length of 0 gives an empty vector.
    const std::size_t count = std::min<std::size_t>(length, kCapacity);
    return std::vector<std::uint8_t>(area.bytes.begin(), area.bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

void putPayload(MIDIMetaEventEx& record, std::span<const std::uint8_t> bytes) {
    record.dataLength = put(record.data, bytes);
}
void putPayload(MIDIRawDataEx& record, std::span<const std::uint8_t> bytes) { record.length = put(record.data, bytes); }
void putPayload(MusicEventUserDataEx& record, std::span<const std::uint8_t> bytes) {
    record.length = put(record.data, bytes);
}

void copyPlatformEvent(MIDIMetaEventEx& record, const MIDIMetaEvent* event) {
    if (!event) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    // The type byte is read at its offset in the platform struct.
    record.metaEventType = bytes[offsetof(MIDIMetaEvent, metaEventType)];
    record.dataLength = copyIn(record.data, bytes + offsetof(MIDIMetaEvent, data),
                               readLength(bytes + offsetof(MIDIMetaEvent, dataLength)));
}

void copyPlatformEvent(MIDIRawDataEx& record, const MIDIRawData* event) {
    if (!event) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    record.length =
        copyIn(record.data, bytes + offsetof(MIDIRawData, data), readLength(bytes + offsetof(MIDIRawData, length)));
}

void copyPlatformEvent(MusicEventUserDataEx& record, const MusicEventUserData* event) {
    if (!event) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
    const std::uint32_t length = readLength(bytes + offsetof(MusicEventUserData, length));
    copyIn(record.data, bytes + offsetof(MusicEventUserData, data), length);
    // Kept as read even above the 1024 bytes copied; takePayload clamps it again.
    record.length = length;
}

std::vector<std::uint8_t> takePayload(const MIDIMetaEventEx& record) { return take(record.data, record.dataLength); }
std::vector<std::uint8_t> takePayload(const MIDIRawDataEx& record) { return take(record.data, record.length); }
std::vector<std::uint8_t> takePayload(const MusicEventUserDataEx& record) { return take(record.data, record.length); }
