// A page's bytes as UTF-8 text: from the charset a byte-order mark (UTF-8, UTF-16 LE or BE) gives,
// else the one its response or its meta tag names, each invalid sequence replaced by U+FFFD; with
// no usable charset named, as UTF-8 when the bytes are valid UTF-8, else as Windows-1252. The mark
// and any NUL are dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kivo::web {

// `headerCharset` is the charset parameter of the response's Content-Type (empty when none).
std::string pageTextAsUTF8(std::span<const std::uint8_t> body, const std::string& headerCharset);

// The charset a meta tag in the first 1024 bytes names ("<meta charset=...>" or
// "<meta http-equiv=Content-Type content='...; charset=...'>"), lower case; empty when none.
std::string metaCharset(std::span<const std::uint8_t> body);

}  // namespace kivo::web
