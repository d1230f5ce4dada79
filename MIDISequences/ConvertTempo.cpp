/*
 * Converts between beats per minute, the 32-bit microseconds-per-quarter-note number and its four
 * big-endian bytes. The byte forms only chain the two single steps, so every edge case of the
 * number conversions carries over to them.
 */
#include "MIDISequences/ConvertTempo.h"

#include <cmath>

namespace {
constexpr double kMicrosecondsPerMinute = 60'000'000.0;
constexpr double kNumberLimit = 4294967296.0;  // 2^32
}  // namespace

double ConvertTempo::numberToTempo(std::uint32_t number) {
    if (number == 0) return 0.0;
    return kMicrosecondsPerMinute / static_cast<double>(number);
}

std::uint32_t ConvertTempo::tempoToNumber(double tempo) {
    // The negated comparison also catches NaN, for which every comparison is false.
    if (!(tempo > 0.0) || std::isinf(tempo)) return 0;
    const double number = kMicrosecondsPerMinute / tempo;
    // Checked before the cast, since converting a double at or above 2^32 to uint32 is undefined;
    // 0.01 bpm gives 6e9 and so 0xFFFFFFFF.
    if (number >= kNumberLimit) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(number);
}

std::uint32_t ConvertTempo::bytesToNumber(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 4) return 0;
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

std::vector<std::uint8_t> ConvertTempo::numberToBytes(std::uint32_t number) {
    // 500000 (0x0007A120, which is 120 bpm) gives {0x00, 0x07, 0xA1, 0x20}.
    return {static_cast<std::uint8_t>((number & 0xFF000000u) >> 24), static_cast<std::uint8_t>((number & 0x00FF0000u) >> 16),
            static_cast<std::uint8_t>((number & 0x0000FF00u) >> 8), static_cast<std::uint8_t>(number & 0x000000FFu)};
}

double ConvertTempo::bytesToTempo(const std::vector<std::uint8_t>& bytes) { return numberToTempo(bytesToNumber(bytes)); }

std::vector<std::uint8_t> ConvertTempo::tempoToBytes(double tempo) { return numberToBytes(tempoToNumber(tempo)); }
