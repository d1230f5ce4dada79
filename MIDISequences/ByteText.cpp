/*
 * Renders byte spans as text: one character per byte, with bytes from 0x80 as two UTF-8 bytes, or
 * as hex pairs each followed by a separator.
 */
#include "MIDISequences/ByteText.h"

#include <cstdio>

namespace kivo {

std::string byteCharacters(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const std::uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            // 0xE9 gives 0xC3 then 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string byteHex(std::span<const std::uint8_t> bytes, std::string_view separator) {
    std::string out;
    out.reserve(bytes.size() * (2 + separator.size()));
    char hex[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%2X", b);
        out += hex;
        // The separator also follows the last byte: {0xF0, 0x05} with "-" gives "F0- 5-".
        out += separator;
    }
    return out;
}

}  // namespace kivo
