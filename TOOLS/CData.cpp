/*
 * Implements the byte block that the library's value classes share. Each object owns a zero-filled
 * buffer of Padding(length) bytes. The hex and XML encoders write their text into the static temp
 * buffer, which the next encoder, XML or substring call frees and replaces. A live-object count
 * decides when the shared temp, wtemp and err buffers are released, so only the last object
 * destroyed frees them. Derived classes install new content through adopt, which releases the old
 * buffer.
 */
#include "TOOLS/CData.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace SDO {

// Byte value b is written as hextable[2*b] followed by hextable[2*b+1]; for 0x3C these are entries
// 120 and 121, '3' and 'C'. Each row macro yields the 32 characters for one high digit.
const char hextable[512] = {
#define SDO_HEX_ROW(h)                                                                        \
    h, '0', h, '1', h, '2', h, '3', h, '4', h, '5', h, '6', h, '7', h, '8', h, '9', h, 'A', h, \
        'B', h, 'C', h, 'D', h, 'E', h, 'F'
    SDO_HEX_ROW('0'), SDO_HEX_ROW('1'), SDO_HEX_ROW('2'), SDO_HEX_ROW('3'),
    SDO_HEX_ROW('4'), SDO_HEX_ROW('5'), SDO_HEX_ROW('6'), SDO_HEX_ROW('7'),
    SDO_HEX_ROW('8'), SDO_HEX_ROW('9'), SDO_HEX_ROW('A'), SDO_HEX_ROW('B'),
    SDO_HEX_ROW('C'), SDO_HEX_ROW('D'), SDO_HEX_ROW('E'), SDO_HEX_ROW('F'),
#undef SDO_HEX_ROW
};

int CData::count = 0;
char* CData::temp = nullptr;
wchar_t* CData::wtemp = nullptr;
char* CData::err = nullptr;

namespace {
const char kUndefinedXML[] = "<CData>\n\tundefined</CData>";
const char kOutOfMemory[] = "(out of memory)";
}  // namespace

CData::CData() : className("CData"), data(nullptr), length(0) { ++count; }

// All objects share the static buffers, so they are freed only when the count falls to zero; a
// result pointer taken from temp becomes invalid when the last object goes.
CData::~CData() {
    Clear();
    --count;
    if (count <= 0) {
        std::free(temp);
        std::free(wtemp);
        std::free(err);
        temp = nullptr;
        wtemp = nullptr;
        err = nullptr;
    }
}

const char* CData::ClassName() { return className; }
int CData::ClassCount() { return count; }
int CData::Length() { return length; }
bool CData::Empty() { return length == 0; }
int CData::DataSize() { return Padding(length); }
int CData::ObjectSize() { return static_cast<int>(sizeof(CData)); }
const char* CData::String() { return Hex5(); }

unsigned int CData::StrLen(const char* text) {
    return text ? static_cast<unsigned int>(std::strlen(text)) : 0u;
}

void* CData::CAlloc(unsigned long count, unsigned long size) {
    if (count == 0 || size == 0) return nullptr;
    return std::calloc(count, size);
}

// Returns room for n bytes plus a terminator, rounded up to a multiple of four: Padding(5) is
// (5+4)&~3 = 8, and Padding(8) is 12. Zero or negative n gives 0, which CAlloc turns into a null
// pointer.
int CData::Padding(int n) {
    if (n < 1) return 0;
    // Sizes that would overflow cannot be allocated; 0 makes CAlloc fail.
    if (n > INT_MAX - 4) return 0;
    return (n + 1 + 3) & ~3;
}

void CData::Clear() {
    std::free(data);
    data = nullptr;
    length = 0;
}

// Frees the previous result before allocating, so a pointer returned by an earlier encoder becomes
// invalid here; size 0 leaves temp null.
char* CData::renewTemp(int size) {
    std::free(temp);
    temp = static_cast<char*>(CAlloc(static_cast<unsigned long>(size), 1));
    return temp;
}

// A null buffer leaves the object empty with length 0, so a caller whose allocation failed empties
// the object instead of keeping stale bytes.
void CData::adopt(char* buffer, int n) {
    std::free(data);
    data = buffer;
    length = buffer ? n : 0;
}

// Writes width characters per byte. Hex5 puts "0x", two digits and a space, so 2 bytes give "0x12
// 0xAB" once the final space becomes the terminator. In the unseparated forms the lead comes once
// and the zero-filled tail of the Padding buffer ends the text; ColorRGB of three bytes needs 6
// digits, '#' and a terminator, exactly Padding(6) = 8 bytes.
const char* CData::encode(const char* emptyText, const char* lead, int width, bool separated) {
    if (data == nullptr || length == 0) return emptyText;
    const long long want = static_cast<long long>(width) * length;
    // A size past the int range frees the old result and returns the fixed out-of-memory text
    // instead.
    if (want > INT_MAX - 8) {
        renewTemp(0);
        return kOutOfMemory;
    }
    char* out = renewTemp(Padding(static_cast<int>(want)));
    if (!out) return kOutOfMemory;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    char* p = out;
    if (!separated) {
        for (const char* l = lead; *l; ++l) *p++ = *l;  // the "#" of ColorRGB comes once
    }
    for (int i = 0; i < length; ++i) {
        if (separated) {
            for (const char* l = lead; *l; ++l) *p++ = *l;
        }
        *p++ = hextable[2 * bytes[i]];
        *p++ = hextable[2 * bytes[i] + 1];
        if (separated) *p++ = ' ';
    }
    if (separated) p[-1] = '\0';  // the last separator becomes the terminator
    return out;
}

const char* CData::Hex2() { return encode("00", "", 2, false); }
const char* CData::ColorRGB() { return encode("#000000", "#", 2, false); }
const char* CData::Hex3() { return encode("00", "", 3, true); }
const char* CData::Hex4() { return encode("#00", "#", 4, true); }
const char* CData::Hex5() { return encode("0x00", "0x", 5, true); }

// Sizes the buffer as the Hex5 text, three rows of indent tabs and the 35 fixed characters of the
// tags and line breaks; the terminator comes from Padding's zero-filled extra byte.
const char* CData::XML(int indent) {
    if (data == nullptr || length == 0) return kUndefinedXML;
    if (indent < 0) indent = 0;
    const char* text = Hex5();
    const long long textLength = std::strlen(text);
    const long long want = textLength + 3LL * indent + 35;
    if (want > INT_MAX - 8) return kUndefinedXML;
    char* out = static_cast<char*>(CAlloc(static_cast<unsigned long>(Padding(static_cast<int>(want))), 1));
    if (!out) return kUndefinedXML;
    char* p = out;
    auto tabs = [&]() {
        for (int i = 0; i < indent; ++i) *p++ = '\t';
    };
    auto put = [&](const char* s, size_t n) {
        std::memcpy(p, s, n);
        p += n;
    };
    tabs();
    put("<CData encoding='HEX5'>\n\t", 25);
    tabs();
    put(text, static_cast<size_t>(textLength));
    put("\n", 1);
    tabs();
    put("</CData>\n", 9);
    // The text form lived in temp and has been copied.
    std::free(temp);
    temp = out;
    return out;
}

// Fills names with the display text for each 7-bit code. Control codes get bracketed
// abbreviations, except tab, line feed and carriage return, which stand for themselves. Printable
// codes get one-character strings, and 127 gets <DEL>. refs[i] points at the slot names[i].
CPrinTable::CPrinTable() {
    static const char* const controls[32] = {
        "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
        "<BS>",  "\t",    "\n",    "<VT>",  "<FF>",  "\r",    "<SO>",  "<SI>",
        "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
        "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
    // One-character texts for the printable codes 32 to 126.
    static const char printable[95][2] = {
        " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
        "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
        "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
        "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
        "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
        "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~"};
    for (int i = 0; i < 32; ++i) names[i] = controls[i];
    for (int i = 32; i < 127; ++i) names[i] = printable[i - 32];
    names[127] = "<DEL>";
    for (int i = 0; i < 128; ++i) refs[i] = &names[i];
}

}  // namespace SDO
