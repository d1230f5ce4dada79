// Conversions between a tempo in beats per minute, the Standard MIDI File tempo number
// (microseconds per quarter note) and that number's four bytes, most significant first.
#pragma once

#include <cstdint>
#include <vector>

class ConvertTempo {
public:
    virtual ~ConvertTempo() = default;

    // 60,000,000 / number; 0 gives 0.0.
    virtual double numberToTempo(std::uint32_t number);
    // 60,000,000 / tempo, truncated. NaN, zero, negative and +infinity give 0; a positive tempo
    // too slow for 32 bits gives the largest number.
    virtual std::uint32_t tempoToNumber(double tempo);
    // Bytes 0 to 3, most significant first; further bytes are ignored, fewer than four give 0.
    virtual std::uint32_t bytesToNumber(const std::vector<std::uint8_t>& bytes);
    virtual std::vector<std::uint8_t> numberToBytes(std::uint32_t number);
    virtual double bytesToTempo(const std::vector<std::uint8_t>& bytes);
    virtual std::vector<std::uint8_t> tempoToBytes(double tempo);
};
