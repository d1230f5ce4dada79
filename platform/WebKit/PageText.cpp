#include "WebKit/PageText.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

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

constexpr std::string_view kReplacement = "\xef\xbf\xbd";  // U+FFFD

bool isUTF8Label(const std::string& label) { return label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8"; }

// A charset label without its hyphens and underscores.
std::string labelKey(const std::string& label) {
    std::string key;
    for (const char c : label)
        if (c != '-' && c != '_') key += c;
    return key;
}

// The canonical name of a UTF-16 label (HTML's labels, and the converter's spellings without
// hyphens); any other label as it is.
std::string canonicalCharset(const std::string& label) {
    static constexpr std::string_view kLittleEndian[] = {"utf16", "utf16le", "ucs2", "iso10646ucs2", "unicode", "csunicode",
                                                         "unicodefeff"};
    static constexpr std::string_view kBigEndian[] = {"utf16be", "unicodefffe"};
    const std::string key = labelKey(label);
    if (std::find(std::begin(kLittleEndian), std::end(kLittleEndian), key) != std::end(kLittleEndian)) return "utf-16le";
    if (std::find(std::begin(kBigEndian), std::end(kBigEndian), key) != std::end(kBigEndian)) return "utf-16be";
    return label;
}

struct ByteOrderMark {
    const char* charset;
    std::size_t length;
};

std::optional<ByteOrderMark> byteOrderMark(std::span<const std::uint8_t> body) {
    if (body.size() >= 3 && body[0] == 0xef && body[1] == 0xbb && body[2] == 0xbf) return ByteOrderMark{"utf-8", 3};
    if (body.size() >= 2 && body[0] == 0xff && body[1] == 0xfe) return ByteOrderMark{"utf-16le", 2};
    if (body.size() >= 2 && body[0] == 0xfe && body[1] == 0xff) return ByteOrderMark{"utf-16be", 2};
    return std::nullopt;
}

// The bytes as UTF-8 text (NULs kept), each byte that starts no valid sequence replaced by U+FFFD;
// with `replace` false, nullopt at the first such byte.
std::optional<std::string> utf8Text(std::span<const std::uint8_t> body, bool replace) {
    std::string out;
    out.reserve(body.size());
    const char* at = reinterpret_cast<const char*>(body.data());
    for (std::size_t left = body.size(); left > 0;) {
        const gchar* end = nullptr;
        if (g_utf8_validate(at, static_cast<gssize>(left), &end)) {
            out.append(at, left);
            break;
        }
        const auto valid = static_cast<std::size_t>(end - at);
        out.append(at, valid);
        // g_utf8_validate stops at a NUL too.
        if (*end == '\0')
            out += '\0';
        else if (replace)
            out += kReplacement;
        else
            return std::nullopt;
        at = end + 1;
        left -= valid + 1;
    }
    return out;
}

// The bytes converted from `charset` piece by piece, each invalid sequence replaced by U+FFFD;
// nullopt when the charset is not known.
std::optional<std::string> convertReplacing(std::span<const std::uint8_t> body, const std::string& charset) {
    GIConv converter = g_iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<GIConv>(-1)) return std::nullopt;
    // What an invalid sequence skips: one code unit, however the charset is spelled.
    const std::string key = labelKey(charset);
    const std::size_t unit = key.starts_with("utf16") || key.starts_with("ucs2")   ? 2
                             : key.starts_with("utf32") || key.starts_with("ucs4") ? 4
                                                                                   : 1;
    std::string out;
    out.reserve(body.size() * 2);
    char buffer[4096];
    auto* in = reinterpret_cast<gchar*>(const_cast<std::uint8_t*>(body.data()));
    gsize inLeft = body.size();
    while (inLeft > 0) {
        gchar* outAt = buffer;
        gsize outLeft = sizeof buffer;
        const gsize result = g_iconv(converter, &in, &inLeft, &outAt, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        if (result != static_cast<gsize>(-1) || error == E2BIG) continue;
        out += kReplacement;
        // A sequence cut off by the end.
        if (error != EILSEQ) break;
        const gsize skip = std::min<gsize>(unit, inLeft);
        in += skip;
        inLeft -= skip;
    }
    // The end of a shift state.
    for (gsize result = 0;;) {
        gchar* outAt = buffer;
        gsize outLeft = sizeof buffer;
        result = g_iconv(converter, nullptr, nullptr, &outAt, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(outAt - buffer));
        if (result != static_cast<gsize>(-1) || error != E2BIG) break;
    }
    g_iconv_close(converter);
    return out;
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
    std::string charset;
    if (const auto bom = byteOrderMark(body)) {
        charset = bom->charset;
        body = body.subspan(bom->length);
    } else {
        charset = lowerCopy(headerCharset);
        if (charset.empty()) charset = metaCharset(body);
        charset = canonicalCharset(charset);
    }
    std::string text;
    if (isUTF8Label(charset))
        text = *utf8Text(body, true);
    else if (isWindows1252Label(charset))
        text = fromWindows1252(body);
    else if (auto converted = charset.empty() ? std::nullopt : convertReplacing(body, charset))
        text = std::move(*converted);
    else if (auto utf8 = utf8Text(body, false))
        // No usable charset named: UTF-8 when all of it is, else Windows-1252.
        text = std::move(*utf8);
    else
        text = fromWindows1252(body);
    // Dropped after conversion: a NUL would end the document.
    std::erase(text, '\0');
    return text;
}

}  // namespace kivo::web
