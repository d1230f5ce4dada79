// Per-byte text forms of MIDI payloads, shared by the render-time event copy and the song model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kivo {

// One character per byte: 0x01 to 0x7F as ASCII, 0x80 to 0xFF as the Latin-1 character of that
// code (two UTF-8 bytes), 0 as U+0000. Nothing is decoded or escaped.
std::string byteCharacters(std::span<const std::uint8_t> bytes);

// Each byte as "%2X" ("F0", " 5"), followed by `separator`.
std::string byteHex(std::span<const std::uint8_t> bytes, std::string_view separator = {});

}  // namespace kivo
