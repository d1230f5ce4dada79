// An owned copy of one render-time MIDI event: the AUMIDIEvent record and all its data bytes in
// one zero-filled block. The first three data bytes live in the record's own data field, the
// rest follow the record. Refilling in place allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"

class AUMIDIEventEx {
public:
    // Longest event a refill accepts, and the capacity of the event stack's records.
    static constexpr std::uint32_t MAXBYTES = 256;

    // All of `bytes`; `length` only checks: fewer bytes than it logs a WARNING. Header next
    // null, reserved and cable 0. Lists longer than 65535 bytes keep their first 65535.
    AUMIDIEventEx(AURenderEventType type, const std::vector<std::uint8_t>& bytes, std::uint32_t length,
                  std::int64_t time);
    // A three-byte MIDI event of zeros.
    explicit AUMIDIEventEx(std::int64_t time);
    // `length` bytes read from `raw` (the caller guarantees them).
    AUMIDIEventEx(AURenderEventType type, const std::uint8_t* raw, std::uint32_t length, std::int64_t time);
    // Header of `ev` (next, time, type, reserved, cable) with `length` as its length. The record
    // holds three data bytes, so only those are taken; further ones stay zero.
    explicit AUMIDIEventEx(const AUMIDIEvent& ev, std::uint16_t length = 3);
    // A copy of another record: header and data bytes.
    explicit AUMIDIEventEx(const AUMIDIEventEx& e);
    // A system-exclusive event of `bytes` at time 0.
    explicit AUMIDIEventEx(const std::vector<std::uint8_t>& bytes);

    AUMIDIEventEx& operator=(const AUMIDIEventEx&) = delete;

    // [render-safe] Refills from an event whose data are only its three own bytes. An event
    // longer than MAXBYTES is ignored; a longer event is refilled as far as it holds bytes.
    void InitializeWith(const AUMIDIEvent& aumi) noexcept;
    // [render-safe] Refills from an event together with its data bytes as the source holds
    // them (all `aumi.length` of them when present). Nothing is read beyond `data`: bytes the
    // source lacks are written as zero.
    void InitializeWith(const AUMIDIEvent& aumi, std::span<const std::uint8_t> data) noexcept;

    // The record at the start of the block, copied.
    AUMIDIEvent event() const noexcept { return *_event; }
    // Writes every field of the record, length included; the data count and bytes past the third stay.
    void setEvent(const AUMIDIEvent& ev) noexcept { *_event = ev; }
    AUMIDIEvent* pEvent() noexcept { return _event; }
    const AUMIDIEvent* pEvent() const noexcept { return _event; }
    std::uint8_t* data() noexcept { return _data; }
    const std::uint8_t* data() const noexcept { return _data; }
    // The data bytes as a new list.
    std::vector<std::uint8_t> array() const;
    // The data count.
    std::uint32_t length() const noexcept { return _datacount; }
    // Bytes the block has room for after the record's header.
    std::uint32_t capacity() const noexcept { return static_cast<std::uint32_t>(size - sizeof(AUMIDIEvent)); }

    // Calls body once with the record (its data bytes follow it).
    template <typename Body>
    void with(Body&& body) const {
        body(static_cast<const AUMIDIEvent&>(*_event));
    }

    // "%2X" per data byte: " 5" for 0x05.
    std::string toHex() const;
    // "%c" per data byte; bytes from 0x80 become the Latin-1 character of that code, in UTF-8.
    std::string toText() const;

    std::int64_t id = 0;
    double beats = 0;
    double duration = 0;
    std::uint8_t meta = 127;

private:
    struct FreeBlock {
        void operator()(std::uint8_t* p) const noexcept;
    };
    // Allocates the zeroed block for `capacity` data bytes and starts its record.
    void allocate(std::uint32_t capacity);
    void copy(const std::uint8_t* from, std::uint32_t length) noexcept;

    std::int64_t size = 0;
    std::unique_ptr<std::uint8_t[], FreeBlock> mem;
    AUMIDIEvent* _event = nullptr;
    std::uint8_t* _data = nullptr;
    std::uint32_t _datacount = 0;
};
