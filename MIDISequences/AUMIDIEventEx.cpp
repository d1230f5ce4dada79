/*
 * Holds an AUMIDIEvent in one calloc'd block sized for the record plus a data capacity, so an
 * event can carry more than the record's three inline data bytes: _data starts at the record's
 * data field and runs on into the extra room. Each constructor allocates first, then fills the
 * header and copies at most 0xFFFF bytes, the most the 16-bit length can state. InitializeWith
 * reuses the block for another event that fits, and array, toHex and toText read the first
 * _datacount bytes.
 */
#include "MIDISequences/AUMIDIEventEx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/Logging.h"
#include "MIDISequences/ByteText.h"

namespace {
// The record's length field is 16 bits wide.
constexpr std::uint32_t kMaxLength = 0xFFFF;
constexpr std::size_t kDataOffset = offsetof(AUMIDIEvent, data);
}  // namespace

void AUMIDIEventEx::FreeBlock::operator()(std::uint8_t* p) const noexcept { std::free(p); }

void AUMIDIEventEx::allocate(std::uint32_t capacity) {
    // Example: capacity 10 takes 10 + sizeof(AUMIDIEvent) bytes; data begins at offsetof(data)
    // inside the record, so all 10 fit from there.
    size = static_cast<std::int64_t>(capacity) + static_cast<std::int64_t>(sizeof(AUMIDIEvent));
    // calloc: zero-filled and aligned for the record.
    auto* block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
    // calloc reports failure by returning null, so that is turned into bad_alloc, as a failed new
    // would throw.
    if (!block) throw std::bad_alloc();
    mem.reset(block);
    // The block is freed by FreeBlock with free, so the record is built in place rather than with
    // new.
    _event = new (block) AUMIDIEvent{};
    _data = block + kDataOffset;
    _datacount = capacity;
}

void AUMIDIEventEx::copy(const std::uint8_t* from, std::uint32_t length) noexcept {
    // No bounds check: callers pass at most the capacity just allocated.
    for (std::uint32_t i = 0; i < length; ++i) _data[i] = from[i];
}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const std::vector<std::uint8_t>& bytes, std::uint32_t length,
                             std::int64_t time) {
    if (bytes.size() < length)
        safeprint("WARNING: The length parameter " + std::to_string(length) + " is not equal to the data length " +
                  std::to_string(bytes.size()) + ".");
    // Example: a 70000-byte vector stores 65535 bytes.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kMaxLength));
    allocate(count);
    _event->eventSampleTime = time;
    _event->eventType = type;
    _event->length = static_cast<std::uint16_t>(count);
    copy(bytes.data(), count);
}

AUMIDIEventEx::AUMIDIEventEx(std::int64_t time)
    : AUMIDIEventEx(AURenderEventMIDI, std::vector<std::uint8_t>{0, 0, 0}, 3, time) {}

AUMIDIEventEx::AUMIDIEventEx(AURenderEventType type, const std::uint8_t* raw, std::uint32_t length,
                             std::int64_t time) {
    // A null pointer gives an empty event instead of a copy.
    const std::uint32_t count = raw ? std::min(length, kMaxLength) : 0;
    allocate(count);
    _event->eventSampleTime = time;
    _event->eventType = type;
    _event->length = static_cast<std::uint16_t>(count);
    if (raw) copy(raw, count);
}

AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEvent& ev, std::uint16_t length) {
    allocate(length);
    _event->next = ev.next;
    _event->eventSampleTime = ev.eventSampleTime;
    _event->eventType = ev.eventType;
    _event->reserved = ev.reserved;
    _event->cable = ev.cable;
    _event->length = length;
    // The record's own three bytes, whatever the length; it holds no more.
    std::memcpy(_event->data, ev.data, sizeof ev.data);
}

AUMIDIEventEx::AUMIDIEventEx(const AUMIDIEventEx& e) {
    allocate(e._datacount);
    const AUMIDIEvent& source = *e._event;
    _event->next = source.next;
    _event->eventSampleTime = source.eventSampleTime;
    _event->eventType = source.eventType;
    _event->reserved = source.reserved;
    _event->cable = source.cable;
    _event->length = static_cast<std::uint16_t>(std::min(e._datacount, kMaxLength));
    copy(e._data, e._datacount);
}

AUMIDIEventEx::AUMIDIEventEx(const std::vector<std::uint8_t>& bytes) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kMaxLength));
    allocate(count);
    // The time and the other header fields stay zero from the value-initialised record.
    _event->eventType = AURenderEventMIDISysEx;
    _event->length = static_cast<std::uint16_t>(count);
    copy(bytes.data(), count);
}

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi) noexcept {
    InitializeWith(aumi, std::span<const std::uint8_t>(aumi.data, sizeof aumi.data));
}

void AUMIDIEventEx::InitializeWith(const AUMIDIEvent& aumi, std::span<const std::uint8_t> data) noexcept {
    const std::uint32_t length = aumi.length;
    // A length above MAXBYTES leaves the event as it was.
    if (length > MAXBYTES) return;
    *_event = aumi;
    // Up to three bytes fit in the record's own data field, already copied by the assignment
    // above.
    if (length <= 3) {
        _datacount = length;
        return;
    }
    if (length > capacity()) return;
    // Only the bytes the source holds; the rest of the event reads as zero, never as stale bytes.
    const auto held = static_cast<std::uint32_t>(std::min<std::size_t>(length, data.size()));
    copy(data.data(), held);
    // Zeroing starts at 3 at least, since the assignment set the first three bytes: length 8 from
    // a 5-byte source copies 5 bytes and zeroes bytes 5 to 7.
    for (std::uint32_t i = std::max<std::uint32_t>(held, 3); i < length; ++i) _data[i] = 0;
    _datacount = length;
}

// A copy; later changes to the event don't reach it.
std::vector<std::uint8_t> AUMIDIEventEx::array() const { return std::vector<std::uint8_t>(_data, _data + _datacount); }

std::string AUMIDIEventEx::toHex() const { return kivo::byteHex({_data, _datacount}); }

std::string AUMIDIEventEx::toText() const { return kivo::byteCharacters({_data, _datacount}); }
