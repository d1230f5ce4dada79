#include "WebKit/PageText.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kivo::web {

namespace {

std::string lowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
}

// Windows-1252 code points of the bytes 0x80 to 0x9f; the rest are Latin-1's.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string fromWindows1252(std::span<const std::uint8_t> body) {
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    for (const std::uint8_t byte : body) {
        const gunichar c = byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte;
        char encoded[6];
        out.append(encoded, static_cast<std::size_t>(g_unichar_to_utf8(c, encoded)));
    }
    return out;
}

std::string asText(std::span<const std::uint8_t> body) { return std::string(body.begin(), body.end()); }

bool isWindows1252Label(const std::string& label) {
    // Labels that HTML reads as Windows-1252.
    static constexpr std::string_view kLabels[] = {"windows-1252", "cp1252",     "x-cp1252",  "iso-8859-1", "iso8859-1",
                                                   "iso_8859-1",   "latin1",     "l1",        "us-ascii",   "ascii",
                                                   "ansi_x3.4-1968", "iso-ir-100", "csisolatin1", "ibm819",  "cp819"};
    return std::find(std::begin(kLabels), std::end(kLabels), label) != std::end(kLabels);
}

// The value after "charset" and '=' at `at`, without quotes or blanks; empty when there is none.
std::string charsetValueAt(std::string_view text, std::size_t at) {
    at += 7;  // "charset"
    while (at < text.size() && g_ascii_isspace(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return "";
    ++at;
    while (at < text.size() && (g_ascii_isspace(text[at]) || text[at] == '"' || text[at] == '\'')) ++at;
    std::size_t end = at;
    while (end < text.size() && (g_ascii_isalnum(text[end]) || std::string_view("-_.:").find(text[end]) != std::string_view::npos)) ++end;
    return lowerCopy(text.substr(at, end - at));
}

}  // namespace

std::string metaCharset(std::span<const std::uint8_t> body) {
    const std::string head = lowerCopy(std::string_view(reinterpret_cast<const char*>(body.data()), std::min<std::size_t>(body.size(), 1024)));
    for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        const auto end = head.find('>', at);
        const std::string_view tag = std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
        for (std::size_t c = tag.find("charset"); c != std::string_view::npos; c = tag.find("charset", c + 7))
            if (auto value = charsetValueAt(tag, c); !value.empty()) return value;
    }
    return "";
}

std::string pageTextAsUTF8(std::span<const std::uint8_t> body, const std::string& headerCharset) {
    // The text ends at a NUL, as the document does.
    body = body.first(static_cast<std::size_t>(std::find(body.begin(), body.end(), std::uint8_t{0}) - body.begin()));
    if (body.empty()) return "";
    std::string charset = lowerCopy(headerCharset);
    if (charset.empty()) charset = metaCharset(body);
    const char* bytes = reinterpret_cast<const char*>(body.data());
    const auto length = static_cast<gssize>(body.size());
    if (charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8") {
        if (g_utf8_validate(bytes, length, nullptr)) return asText(body);
        gchar* valid = g_utf8_make_valid(bytes, length);
        std::string out = valid;
        g_free(valid);
        return out;
    }
    if (isWindows1252Label(charset)) return fromWindows1252(body);
    if (!charset.empty()) {
        gsize written = 0;
        if (gchar* converted = g_convert(bytes, length, "UTF-8", charset.c_str(), nullptr, &written, nullptr)) {
            std::string out(converted, written);
            g_free(converted);
            return out;
        }
    }
    // No usable charset named.
    if (g_utf8_validate(bytes, length, nullptr)) return asText(body);
    return fromWindows1252(body);
}

}  // namespace kivo::web
