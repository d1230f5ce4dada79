// Shared by the conversions into render records: sample times from beats, and plain
// three-byte records.
#pragma once

#include <cstdint>
#include <optional>

#include "AudioToolbox/AudioToolbox.h"

namespace kivo {

// beats × samplesPerBeat truncated toward zero; nothing when the product is not finite or
// leaves the signed 64-bit range.
inline std::optional<std::int64_t> sampleTime(double beats, double samplesPerBeat) {
    const double t = beats * samplesPerBeat;
    if (!(t >= -0x1p63 && t < 0x1p63)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// An unlinked record of length 3 on cable 0.
inline AUMIDIEvent threeByteRecord(std::int64_t time, AURenderEventType type, std::uint8_t b0, std::uint8_t b1,
                                   std::uint8_t b2) {
    AUMIDIEvent record{};
    record.eventSampleTime = time;
    record.eventType = type;
    record.length = 3;
    record.data[0] = b0;
    record.data[1] = b1;
    record.data[2] = b2;
    return record;
}

}  // namespace kivo
