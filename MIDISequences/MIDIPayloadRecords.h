// Fixed-capacity event records: a 1024-byte payload area behind the head of the platform's
// meta-event, raw-data or user-data record, so an event can be built in place and handed to the
// music-sequence calls by address. The records check no lengths; the put, copy-in and take-out
// helpers below keep the capacity rule and are what every user calls.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "AudioToolbox/MusicSequence.h"

struct MIDIRawDataExtension {
    static constexpr std::size_t capacity = 1024;
    std::array<std::uint8_t, capacity> bytes{};
};
static_assert(sizeof(MIDIRawDataExtension) == 1024 && alignof(MIDIRawDataExtension) == 1);

// `ptr` always holds the address of the record's own `data`: copying sets it anew, never takes
// the source's.
struct MIDIMetaEventEx {
    std::uint8_t metaEventType = 0;
    std::uint8_t unused1 = 0;
    std::uint8_t unused2 = 0;
    std::uint8_t unused3 = 0;
    std::uint32_t dataLength = 0;
    MIDIRawDataExtension data{};
    const MIDIRawDataExtension* const ptr = &data;

    MIDIMetaEventEx() = default;
    MIDIMetaEventEx(const MIDIMetaEventEx& other);
    MIDIMetaEventEx& operator=(const MIDIMetaEventEx& other);
};

struct MIDIRawDataEx {
    std::uint32_t length = 0;
    MIDIRawDataExtension data{};
    std::uint8_t filler[4]{};
    const MIDIRawDataExtension* const ptr = &data;

    MIDIRawDataEx() = default;
    MIDIRawDataEx(const MIDIRawDataEx& other);
    MIDIRawDataEx& operator=(const MIDIRawDataEx& other);
};

// A user event's `length` may exceed 1024 when it was read from the platform; only the first
// 1024 payload bytes are held then.
struct MusicEventUserDataEx {
    std::uint32_t length = 0;
    MIDIRawDataExtension data{};
    std::uint8_t filler[4]{};
    const MIDIRawDataExtension* const ptr = &data;

    MusicEventUserDataEx() = default;
    MusicEventUserDataEx(const MusicEventUserDataEx& other);
    MusicEventUserDataEx& operator=(const MusicEventUserDataEx& other);
};

static_assert(offsetof(MIDIMetaEventEx, metaEventType) == 0 && offsetof(MIDIMetaEventEx, unused1) == 1 &&
              offsetof(MIDIMetaEventEx, unused2) == 2 && offsetof(MIDIMetaEventEx, unused3) == 3 &&
              offsetof(MIDIMetaEventEx, dataLength) == 4 && offsetof(MIDIMetaEventEx, data) == 8 &&
              offsetof(MIDIMetaEventEx, ptr) == 1032 && sizeof(MIDIMetaEventEx) == 1040 &&
              alignof(MIDIMetaEventEx) == 8);
static_assert(offsetof(MIDIRawDataEx, length) == 0 && offsetof(MIDIRawDataEx, data) == 4 &&
              offsetof(MIDIRawDataEx, ptr) == 1032 && sizeof(MIDIRawDataEx) == 1040 && alignof(MIDIRawDataEx) == 8);
static_assert(offsetof(MusicEventUserDataEx, length) == 0 && offsetof(MusicEventUserDataEx, data) == 4 &&
              offsetof(MusicEventUserDataEx, ptr) == 1032 && sizeof(MusicEventUserDataEx) == 1040 &&
              alignof(MusicEventUserDataEx) == 8);

// Puts the first min(n, 1024) bytes at the start of the payload and sets the length to that
// count; the payload bytes past it are left as they were.
void putPayload(MIDIMetaEventEx& record, std::span<const std::uint8_t> bytes);
void putPayload(MIDIRawDataEx& record, std::span<const std::uint8_t> bytes);
void putPayload(MusicEventUserDataEx& record, std::span<const std::uint8_t> bytes);

// Copies an event that the platform handed out. Reads its head, then only min(its length, 1024)
// payload bytes: the platform record is no longer than that. Meta and raw-data records store the
// count taken; a user-data record keeps the event's own length. A null event changes nothing.
void copyPlatformEvent(MIDIMetaEventEx& record, const MIDIMetaEvent* event);
void copyPlatformEvent(MIDIRawDataEx& record, const MIDIRawData* event);
void copyPlatformEvent(MusicEventUserDataEx& record, const MusicEventUserData* event);

// The first min(length, 1024) payload bytes.
std::vector<std::uint8_t> takePayload(const MIDIMetaEventEx& record);
std::vector<std::uint8_t> takePayload(const MIDIRawDataEx& record);
std::vector<std::uint8_t> takePayload(const MusicEventUserDataEx& record);

// Hands each byte of a byte sequence, in order, to body. The walk runs over a copy, so changes
// that body makes to the value are not seen. Byte sequences only; a single byte has no elements.
template <std::size_t N, std::invocable<std::uint8_t> Body>
void iterate(std::array<std::uint8_t, N> value, Body&& body) {
    for (std::uint8_t byte : value) body(byte);
}

template <std::size_t N, std::invocable<std::uint8_t> Body>
void iterate(const std::uint8_t (&value)[N], Body&& body) {
    std::array<std::uint8_t, N> copy;
    for (std::size_t i = 0; i < N; ++i) copy[i] = value[i];
    iterate(copy, body);
}

template <std::invocable<std::uint8_t> Body>
void iterate(std::vector<std::uint8_t> value, Body&& body) {
    for (std::uint8_t byte : value) body(byte);
}

template <std::invocable<std::uint8_t> Body>
void iterate(std::span<const std::uint8_t> value, Body&& body) {
    iterate(std::vector<std::uint8_t>(value.begin(), value.end()), body);
}

template <std::invocable<std::uint8_t> Body>
void iterate(const MIDIRawDataExtension& value, Body&& body) {
    iterate(value.bytes, body);
}

// Only an exact byte: other numbers would otherwise convert to it.
template <std::same_as<std::uint8_t> Byte, std::invocable<std::uint8_t> Body>
void iterate(Byte /*value*/, Body&& /*body*/) {}
