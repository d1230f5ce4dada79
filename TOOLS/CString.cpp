/*
 * Implements the library's text string on top of CData's owned buffer. Every change builds a fresh
 * zero-filled buffer with allocText, copies into it and installs it with adopt, so the bytes being
 * copied may come from the string itself. Binary operators return a reference to the static
 * tempstr, which the next such operator overwrites. XML, SubStr and the encoders return the shared
 * CData::temp buffer. Comparisons and conversions read Data(), which gives a fixed marker text for
 * an empty string.
 */
#include "TOOLS/CString.h"

#include "TOOLS/ReplaceFile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SDO {

int CString::count = 0;
// Result of +, -, * and concatenate; callers copy it before the next such call.
CString CString::tempstr;
// Target of out-of-range indexing; it is reset to 0 on each such access, and writes through it
// never reach a string.
char CString::nirvana = 0;

namespace {

// Returned by Data() for an empty string, so callers always receive a readable text.
const char kNullText[] = "(null*)";
const char kUndefinedStringXML[] = "<CData>\n\tundefined</CData>";

// Largest content a string may hold, so that sizes never overflow an int.
constexpr long long kMaxLength = INT_MAX - 8;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Returns Padding(n) zeroed bytes, so n bytes of content are always followed by a terminator: n =
// 5 gets 8 bytes. An n outside 1 to kMaxLength gives null, which callers treat as an empty result.
char* allocText(long long n) {
    if (n < 1 || n > kMaxLength) return nullptr;
    return static_cast<char*>(CData::CAlloc(static_cast<unsigned long>(CData::Padding(static_cast<int>(n))), 1));
}

// strtol yields a long, which may be wider than int; values outside the int range saturate at its
// limits.
int clampToInt(long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Narrowing that saturates to infinity instead of leaving the float range.
float narrow(double v) {
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

// The XML entity for a character that may not appear as itself in element text, or null.
const char* entityFor(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        default: return nullptr;
    }
}

}  // namespace

CString::CString() { init(); }

CString::CString(const char* text) {
    init();
    if (text) assignBytes(text, static_cast<int>(StrLen(text)));
}

void CString::init() {
    ++count;
    className = "CString";
}

CString::~CString() {
    Clear();
    --count;
}

const char* CString::Data() { return (data != nullptr && length > 0) ? data : kNullText; }

// Leaves n zero bytes as the content; when the allocation fails the string ends up empty.
void CString::reassign(int n) {
    Clear();
    if (n > 0) adopt(allocText(n), n);
}

// When the allocation fails, adopt receives null and the string becomes empty instead of keeping
// the old text.
void CString::assignBytes(const char* src, int n) {
    if (src == nullptr || n <= 0) {
        Clear();
        return;
    }
    char* buffer = allocText(n);
    if (buffer) std::memcpy(buffer, src, static_cast<size_t>(n));
    adopt(buffer, n);  // releases the old bytes only after the copy
}

// On failure the string keeps its old content. Example: "ab" plus "cd" allocates Padding(4) = 8
// bytes and ends with length 4.
void CString::appendBytes(const char* src, int n) {
    if (src == nullptr || n <= 0) return;
    char* buffer = allocText(static_cast<long long>(length) + n);
    if (!buffer) return;
    if (length > 0) std::memcpy(buffer, data, static_cast<size_t>(length));
    std::memcpy(buffer + length, src, static_cast<size_t>(n));
    adopt(buffer, length + n);
}

// An empty total (na + nb = 0) makes allocText fail, which clears tempstr; removing every
// character therefore yields an empty result.
CString& CString::concatenate(const char* a, int na, const char* b, int nb) {
    char* buffer = allocText(static_cast<long long>(na) + nb);
    if (!buffer) {
        tempstr.Clear();
        return tempstr;
    }
    if (na > 0) std::memcpy(buffer, a, static_cast<size_t>(na));
    if (nb > 0) std::memcpy(buffer + na, b, static_cast<size_t>(nb));
    tempstr.adopt(buffer, na + nb);  // a or b may have been tempstr's own bytes
    return tempstr;
}

int CString::ClassCount() { return count; }
const char* CString::String() { return Data(); }

// Measures the escaped text first so that the buffer fits exactly. It holds three rows of tabs,
// the escaped content and the 39 fixed characters of the tags and line breaks, with Padding's
// zeroed tail as terminator. The result lives in CData::temp.
const char* CString::XML(int indent) {
    if (data == nullptr || length == 0) return kUndefinedStringXML;
    if (indent < 0) indent = 0;
    long long escapedLength = 0;
    for (int i = 0; i < length; ++i) {
        const char* entity = entityFor(data[i]);
        escapedLength += entity ? static_cast<long long>(std::strlen(entity)) : 1;
    }
    const long long want = 3LL * indent + escapedLength + 39;
    if (want > kMaxLength) return kUndefinedStringXML;
    char* out = renewTemp(Padding(static_cast<int>(want)));
    if (!out) return kUndefinedStringXML;
    char* p = out;
    auto tabs = [&]() {
        for (int i = 0; i < indent; ++i) *p++ = '\t';
    };
    auto put = [&](const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    };
    tabs();
    put("<CString encoding='UTF8'>\n\t");
    tabs();
    // Markup characters are written as entities so that the text can never open an element.
    for (int i = 0; i < length; ++i) {
        if (const char* entity = entityFor(data[i])) {
            put(entity);
        } else {
            *p++ = data[i];
        }
    }
    put("\n");
    tabs();
    put("</CString>\n");
    return out;
}

int CString::operator=(CString& other) {
    if (&other == this) return 0;
    assignBytes(other.data, other.length);
    return 0;
}

int CString::operator=(char* text) {
    assignBytes(text, static_cast<int>(StrLen(text)));
    return 0;
}

// Unlike the other assignments, returns the new length.
int CString::operator=(const char* text) {
    assignBytes(text, static_cast<int>(StrLen(text)));
    return length;
}

int CString::operator=(int value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    assignBytes(buffer, n);
    return 0;
}

// snprintf reports the untruncated length, so n is clamped to what the buffer holds.
int CString::operator=(double value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
    assignBytes(buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
    return 0;
}

// An out-of-range index, including any index into an empty string, returns the shared nirvana
// byte.
char& CString::operator[](int i) {
    if (i >= 0 && i < length && data != nullptr) return data[i];
    nirvana = 0;
    return nirvana;
}

// An empty string compares as its Data() marker text, and a null argument compares as the empty
// text.
bool CString::operator==(const char* text) { return std::strcmp(Data(), text ? text : "") == 0; }
bool CString::operator==(CString& other) { return std::strcmp(Data(), other.Data()) == 0; }
bool CString::operator!=(CString& other) { return std::strcmp(Data(), other.Data()) != 0; }
bool CString::operator!=(const char* text) { return std::strcmp(Data(), text ? text : "") != 0; }
bool CString::operator<(CString& other) { return std::strcmp(Data(), other.Data()) < 0; }
bool CString::operator>(CString& other) { return std::strcmp(Data(), other.Data()) > 0; }
bool CString::operator<=(CString& other) { return std::strcmp(Data(), other.Data()) <= 0; }
bool CString::operator>=(CString& other) { return std::strcmp(Data(), other.Data()) >= 0; }

int CString::operator+=(CString& other) {
    appendBytes(other.data, other.length);
    return 0;
}

int CString::operator+=(const char* text) {
    appendBytes(text, static_cast<int>(StrLen(text)));
    return 0;
}

int CString::operator+=(char c) {
    appendBytes(&c, 1);
    return 0;
}

int CString::operator+=(int value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    appendBytes(buffer, n);
    return 0;
}

int CString::operator+=(double value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
    appendBytes(buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
    return 0;
}

// Removes every occurrence of the text.
int CString::operator-=(const char* text) {
    Replace(text, nullptr, 0, true);
    return 0;
}

// Drops the last n characters: "hello" -= 2 leaves "hel". An n of at least the length empties the
// string.
int CString::operator-=(int n) {
    if (n < 1) return 0;
    if (n >= length) {
        Clear();
        return 0;
    }
    assignBytes(data, length - n);
    return 0;
}

// Appending nothing returns this string itself, not tempstr.
CString& CString::operator+(CString& other) {
    if (other.length == 0) return *this;
    return concatenate(data, length, other.data, other.length);
}

CString& CString::operator+(const char* text) {
    if (text == nullptr) return *this;
    return concatenate(data, length, text, static_cast<int>(StrLen(text)));
}

CString& CString::operator+(int value) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    return concatenate(data, length, buffer, n);
}

CString& CString::operator+(double value) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer, "%f", value);
    if (n >= static_cast<int>(sizeof buffer)) n = static_cast<int>(sizeof buffer) - 1;
    return concatenate(data, length, buffer, n);
}

// Repeats the content n times into tempstr: "ab" * 3 gives "ababab". An n below 2 returns this
// string, and an empty or oversized total leaves tempstr empty.
CString& CString::operator*(int n) {
    if (n < 2) return *this;
    const long long total = static_cast<long long>(length) * n;
    char* buffer = allocText(total);
    if (!buffer) {
        tempstr.Clear();
        return tempstr;
    }
    for (int i = 0; i < n; ++i) std::memcpy(buffer + static_cast<long long>(i) * length, data, static_cast<size_t>(length));
    tempstr.adopt(buffer, static_cast<int>(total));
    return tempstr;
}

// Copies all but the last n characters into tempstr; an n of at least the length gives an empty
// tempstr.
CString& CString::operator-(int n) {
    if (n < 1) return *this;
    if (n < length) return concatenate(data, length - n, nullptr, 0);
    tempstr.Clear();
    return tempstr;
}

CString& CString::operator-(const char* text) {
    if (text == nullptr) return *this;
    const std::string removed(text);  // text may lie in tempstr, which is replaced next
    concatenate(data, length, nullptr, 0);
    tempstr.Replace(removed.c_str(), nullptr, 0, true);
    return tempstr;
}

// Prints the content n times to standard output; prints nothing for an empty string or an n below
// 1.
int CString::operator>>(int n) {
    if (length > 0) {
        for (int i = 0; i < n; ++i) std::printf("%s", Data());
    }
    return 0;
}

// Replaces the content with the whole file. The string is cleared first, so a file that cannot be
// opened, is empty or is larger than kMaxLength leaves it empty. Returns the new length.
int CString::operator<<(const char* path) {
    if (path == nullptr) return 0;
    Clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::printf("\nERROR: File '%s' could not be opened for loading.", path);
        return 0;
    }
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) {
            std::rewind(file);
            char* buffer = size <= kMaxLength ? allocText(size) : nullptr;
            if (buffer) {
                const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
                if (got < static_cast<size_t>(size)) std::printf("\nERROR: While reading file.");
                adopt(buffer, static_cast<int>(size));
            }
        }
    }
    std::fclose(file);
    return length;
}

// An empty string writes no file. The descriptor is handed to the FILE stream, which closes it,
// and commit() runs only after every byte has been written and flushed.
int CString::operator>>(const char* path) {
    if (path == nullptr) return 0;
    if (length == 0) {
        std::printf("\nError: String object is empty.");
        return 0;
    }
    kivo::ReplaceFile target(path);
    FILE* file = target.isOpen() ? ::fdopen(target.takeDescriptor(), "wb") : nullptr;
    if (!file) {
        std::printf("\nERROR: File '%s' could not be opened for saving.", path);
        return 0;
    }
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(length), file);
    const bool flushed = std::fflush(file) == 0;
    std::fclose(file);
    if (written < static_cast<size_t>(length) || !flushed) {
        std::printf("\nERROR: While writing file.");
        return 0;  // the old file stays as it was
    }
    if (!target.commit()) std::printf("\nERROR: File '%s' could not be opened for saving.", path);
    return 0;
}

// Out-of-range indexes give 0; Last on an empty string asks for index -1 and gets 0.
signed char CString::At(int i) {
    if (length == 0 || i < 0 || i >= length) return 0;
    return static_cast<signed char>(data[i]);
}

signed char CString::First() { return At(0); }
signed char CString::Last() { return At(length - 1); }

// Compares bytes from start up to the last position where the pattern still fits: in "abcabc",
// Find("c", 3) returns 5. An empty pattern, a start past the end or no match gives -1.
int CString::Find(const char* text, int start) {
    if (length == 0 || text == nullptr) return -1;
    if (start < 0) start = 0;
    if (start >= length) return -1;
    const long long m = std::strlen(text);
    if (m == 0) return -1;
    for (long long p = start; p < length - m + 1; ++p) {
        if (std::memcmp(data + p, text, static_cast<size_t>(m)) == 0) return static_cast<int>(p);
    }
    return -1;
}

// A null replacement deletes the matches, and replacing text by itself changes nothing and returns
// false. Otherwise returns whether at least one replacement took place.
bool CString::Replace(const char* text, const char* with, int start, bool all) {
    if (length == 0 || text == nullptr) return false;
    if (with != nullptr && std::strcmp(with, text) == 0) return false;
    // Copies: either text may point into this string's buffer, which each step replaces.
    const std::string from(text);
    const std::string to(with ? with : "");
    bool replaced = false;
    // Each pass replaces one occurrence and goes on after the inserted text.
    while (true) {
        const int p = Find(from.c_str(), start);
        if (p < 0) return replaced;
        const long long newLength = static_cast<long long>(length) - static_cast<long long>(from.size()) +
                                    static_cast<long long>(to.size());
        // A zero-byte result cannot be allocated, so removing the whole content clears the string
        // instead.
        if (newLength == 0) {
            Clear();
            return true;
        }
        char* buffer = allocText(newLength);
        if (!buffer) return replaced;
        std::memcpy(buffer, data, static_cast<size_t>(p));
        std::memcpy(buffer + p, to.data(), to.size());
        const size_t tail = static_cast<size_t>(length) - static_cast<size_t>(p) - from.size();
        std::memcpy(buffer + p + to.size(), data + p + from.size(), tail);
        adopt(buffer, static_cast<int>(newLength));
        replaced = true;
        if (!all) return true;
        // Searching resumes after the inserted text, so that text is never rescanned. Replacing
        // "a" by "aa" in "aa" gives "aaa" with start 2, then "aaaa" with start 4, where the search
        // stops.
        start = p + static_cast<int>(to.size());
    }
}

// Inserts before the character at pos, so pos must lie inside the content and this call cannot
// append at the end: "abc" with pos 1 and "X" gives "aXbc".
void CString::Insert(int pos, const char* text) {
    if (text == nullptr || pos < 0 || pos >= length) return;
    const long long n = std::strlen(text);
    if (n == 0) return;
    char* buffer = allocText(length + n);
    if (!buffer) return;
    std::memcpy(buffer, data, static_cast<size_t>(pos));
    std::memcpy(buffer + pos, text, static_cast<size_t>(n));
    std::memcpy(buffer + pos + n, data + pos, static_cast<size_t>(length - pos));
    adopt(buffer, static_cast<int>(length + n));
}

// Clips count to the end of the content and returns a zero-terminated copy in CData::temp: "hello"
// with start 3 and count 10 gives "lo". An empty range gives null.
char* CString::SubStr(int start, int count) {
    if (length == 0 || start < 0 || start >= length) return nullptr;
    if (static_cast<long long>(start) + count > length) count = length - start;
    if (count <= 0) return nullptr;
    char* out = renewTemp(Padding(count));
    if (!out) return nullptr;
    std::memcpy(out, data + start, static_cast<size_t>(count));
    return out;
}

void CString::Trim() {
    if (length == 0) return;
    TrimLeft();
    TrimRight();
}

// An all-blank string reaches assignBytes with 0 bytes and is cleared.
void CString::TrimLeft() {
    int k = 0;
    while (k < length && isBlank(data[k])) ++k;
    if (k == 0) return;
    assignBytes(data + k, length - k);
}

void CString::TrimRight() {
    int k = 0;
    while (k < length && isBlank(data[length - 1 - k])) ++k;
    if (k == 0) return;
    assignBytes(data, length - k);
}

// A start of 0 clears the list first. A larger start adds to whatever the list holds and begins
// the search there, and the returned count includes the earlier entries. A maxCount of 0 or less
// means no limit.
int CString::Split(const char* separator, CStringList* list, int maxCount, int start) {
    if (separator == nullptr || list == nullptr || length == 0) return -1;
    if (start == 0) list->Clear();
    if (start < 0) start = 0;
    const int separatorLength = static_cast<int>(std::strlen(separator));
    // Hands a copy of the bytes [from, to) to the list; true when maxCount has been reached.
    auto take = [&](int from, int to) {
        auto* piece = static_cast<char*>(CAlloc(static_cast<unsigned long>(to - from) + 1, 1));
        if (piece) std::memcpy(piece, data + from, static_cast<size_t>(to - from));
        list->Add(piece);
        return maxCount > 0 && list->Count() >= maxCount;
    };
    // One piece per pass; empty pieces between neighbouring separators are skipped.
    while (true) {
        // Example: "a,,b," split on "," takes "a" from 0 to 1, skips the empty piece at 2, takes
        // "b" from 3 to 4 and stops at the end, returning 2. An empty separator never matches, so
        // the whole string becomes one piece.
        const int p = Find(separator, start);
        if (p < 0) {
            if (start < length) take(start, length);
            break;
        }
        if (p > start && take(start, p)) break;
        start = p + separatorLength;
    }
    return list->Count();
}

// Only the ASCII letters change; other bytes, including those of multi-byte characters, stay as
// they are.
void CString::Uppercase() {
    for (int i = 0; i < length; ++i) {
        if (data[i] >= 'a' && data[i] <= 'z') data[i] = static_cast<char>(data[i] - 'a' + 'A');
    }
}

void CString::Lowercase() {
    for (int i = 0; i < length; ++i) {
        if (data[i] >= 'A' && data[i] <= 'Z') data[i] = static_cast<char>(data[i] - 'A' + 'a');
    }
}

void CString::Revertcase() {
    for (int i = 0; i < length; ++i) {
        if (data[i] >= 'a' && data[i] <= 'z') {
            data[i] = static_cast<char>(data[i] - 'a' + 'A');
        } else if (data[i] >= 'A' && data[i] <= 'Z') {
            data[i] = static_cast<char>(data[i] - 'A' + 'a');
        }
    }
}

// strtol skips leading blanks and stops at the first character that does not fit, so "12ab" gives
// 12; HexToInt accepts an optional 0x prefix the same way.
int CString::Integer() { return length == 0 ? 0 : clampToInt(std::strtol(Data(), nullptr, 10)); }
int CString::HexToInt() { return length == 0 ? 0 : clampToInt(std::strtol(Data(), nullptr, 16)); }
// atof's double result saturates to infinity when it leaves the float range.
float CString::Float() { return length == 0 ? 0.0f : narrow(std::atof(Data())); }
double CString::Double() { return length == 0 ? 0.0 : std::atof(Data()); }
// True for any non-empty content, including "0".
bool CString::ToBool() { return length > 0; }

// Widens each byte to one wide unit, so a multi-byte character gives several units. The buffer of
// Padding(length) zeroed units ends with a terminator, lives in wtemp and is replaced by the next
// call.
wchar_t* CString::Unicode() {
    static_assert(sizeof(wchar_t) == 4, "Unicode() fills 32-bit units");
    if (length == 0) return nullptr;
    std::free(wtemp);
    wtemp = static_cast<wchar_t*>(CAlloc(static_cast<unsigned long>(Padding(length)), sizeof(wchar_t)));
    if (!wtemp) return nullptr;
    for (int i = 0; i < length; ++i) wtemp[i] = static_cast<wchar_t>(static_cast<signed char>(data[i]));
    return wtemp;
}

void CString::Decode() {}

// Replaces the content with its Hex2 text, two digits per byte: "AB" becomes "4142". The
// assignment copies the text out of CData::temp.
void CString::Encode() {
    if (length == 0) return;
    operator=(const_cast<char*>(Hex2()));
}

// Reads Data() up to the first zero byte, so an empty string checks the marker text and yields
// true.
bool CString::IsASCII() {
    for (const char* p = Data(); *p; ++p) {
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    }
    return true;
}

// Accepts letters and digits with no leading digit: "a1" passes, "1a" and "a_b" do not, and an
// empty string passes.
bool CString::IsKeyword() {
    for (int i = 0; i < length; ++i) {
        const char c = data[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit) return false;
        if (i == 0 && digit) return false;
    }
    return true;
}

// An empty string gives the marker text, never null.
const char* CString::c_str() { return Data(); }

}  // namespace SDO
