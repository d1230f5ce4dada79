/*
 * Builds one platform meta event record in a raw, zeroed heap block sized for the header plus the
 * payload, and fills in type, length and bytes by field offset. The destructor frees the block
 * with the same alignment it was allocated with. Callers reach the record only inside
 * withMIDIMetaEventPtr.
 */
#include "MIDISequences/MyMetaEvent.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr std::align_val_t kRecordAlignment{alignof(MIDIMetaEvent)};
}

std::shared_ptr<MyMetaEvent> MyMetaEvent::make(std::uint8_t type, std::span<const std::uint8_t> data) {
    return std::make_shared<MyMetaEvent>(Key{}, type, data);
}

MyMetaEvent::MyMetaEvent(Key, std::uint8_t type, std::span<const std::uint8_t> data) {
    // dataLength is 32 bits wide; a longer payload is cut to what it can state.
    const std::size_t n = std::min<std::size_t>(data.size(), std::numeric_limits<std::uint32_t>::max());
    // Three payload bytes make the block sizeof(MIDIMetaEvent) + 3 bytes.
    size_ = static_cast<std::int64_t>(sizeof(MIDIMetaEvent) + n);
    // Aligned operator new lets the block be read as a MIDIMetaEvent; the destructor must pass the
    // same alignment to operator delete.
    mem_ = static_cast<std::uint8_t*>(::operator new(static_cast<std::size_t>(size_), kRecordAlignment));
    std::memset(mem_, 0, static_cast<std::size_t>(size_));
    mem_[offsetof(MIDIMetaEvent, metaEventType)] = type;
    const auto length = static_cast<std::uint32_t>(n);
    // Copied byte by byte, so no uint32 store is made through a pointer into the raw block.
    std::memcpy(mem_ + offsetof(MIDIMetaEvent, dataLength), &length, sizeof length);
    // Skipped for an empty payload, where data.data() may be null and must not reach memcpy.
    if (n > 0) std::memcpy(mem_ + offsetof(MIDIMetaEvent, data), data.data(), n);
}

MyMetaEvent::~MyMetaEvent() { ::operator delete(mem_, kRecordAlignment); }

void MyMetaEvent::withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const {
    body(reinterpret_cast<const MIDIMetaEvent*>(mem_));
}

void test_MyMetaEvent() {
    const std::uint8_t payload[] = {0, 0, 0};
    auto event = MyMetaEvent::make(0x7F, payload);
    event->withMIDIMetaEventPtr([](const MIDIMetaEvent*) {});
}
