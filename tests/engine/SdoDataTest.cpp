/*
 * Checks CData, the base class of CString: the padded data size, the byte encoders, the XML form,
 * the per-class live counts and the printable-name table. Every encoder returns a pointer into the
 * one shared CData::temp buffer, so a result must be copied before the next encoder call.
 */
#include <gtest/gtest.h>

#include <string>

#include "TOOLS/CString.h"

using SDO::CData;
using SDO::CString;

namespace {

// A string holding the given bytes (zeros included).
void fill(CString& s, std::initializer_list<unsigned char> bytes) {
    // Assigning a null text empties the string; the bytes, zeros included, are then appended one
    // by one.
    s = static_cast<const char*>(nullptr);
    for (unsigned char b : bytes) s += static_cast<char>(b);
}

}  // namespace

TEST(SdoData, PaddingLeavesRoomForTheTerminator) {
    const struct {
        int n, padded;
    } cases[] = {{-5, 0}, {0, 0}, {1, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 12}, {44, 48}};
    // Padding gives 0 for n ≤ 0 and otherwise the next multiple of 4 above n, so the terminator
    // fits: 4 bytes need 5, which pads to 8.
    for (const auto& c : cases) EXPECT_EQ(CData::Padding(c.n), c.padded) << c.n;
}

TEST(SdoData, EncodersOfBytesAndOfAnEmptyObject) {
    CString bytes;
    fill(bytes, {0xFF, 0x80, 0x00});
    ASSERT_EQ(bytes.Length(), 3);
    CString none;

    using Encoder = const char* (CData::*)();
    const struct {
        const char* name;
        Encoder encode;
        const char* full;
        const char* empty;
    } cases[] = {
        {"Hex2", &CData::Hex2, "FF8000", "00"},
        {"ColorRGB", &CData::ColorRGB, "#FF8000", "#000000"},
        {"Hex3", &CData::Hex3, "FF 80 00", "00"},
        {"Hex4", &CData::Hex4, "#FF #80 #00", "#00"},
        {"Hex5", &CData::Hex5, "0xFF 0x80 0x00", "0x00"},
    };
    for (const auto& c : cases) {
        const std::string full = (bytes.*c.encode)();  // copied before the next call
        EXPECT_EQ(full, c.full) << c.name;
        // An empty object still encodes as one zero byte in each format.
        EXPECT_EQ(std::string((none.*c.encode)()), c.empty) << c.name;
    }
}

TEST(SdoData, EncoderResultsShareOneBuffer) {
    CString s("AB");
    const char* first = s.Hex3();
    EXPECT_EQ(std::string(first), "41 42");
    EXPECT_EQ(CData::temp, first);
    const char* second = s.Hex2();
    EXPECT_EQ(std::string(second), "4142");
    EXPECT_EQ(CData::temp, second);
}

TEST(SdoData, XmlFormOfBytes) {
    CString s("AB");
    EXPECT_EQ(std::string(s.CData::XML(1)), "\t<CData encoding='HEX5'>\n\t\t0x41 0x42\n\t</CData>\n");
    EXPECT_EQ(std::string(s.CData::XML(0)), "<CData encoding='HEX5'>\n\t0x41 0x42\n</CData>\n");
    CString none;
    // An empty object ignores the indent level and has no trailing newline.
    EXPECT_EQ(std::string(none.CData::XML(0)), "<CData>\n\tundefined</CData>");
}

TEST(SdoData, LiveCountsFollowConstructionAndDestruction) {
    const int data = CData::count;
    const int strings = CString::count;
    {
        CString a;
        CString b("x");
        // Each construction counts in both CData and CString, and leaving the scope undoes both
        // counts.
        EXPECT_EQ(CData::count - data, 2);
        EXPECT_EQ(CString::count - strings, 2);
        EXPECT_EQ(a.ClassCount(), CString::count);
        EXPECT_EQ(std::string(a.ClassName()), "CString");
    }
    EXPECT_EQ(CData::count, data);
    EXPECT_EQ(CString::count, strings);
}

TEST(SdoData, PrintableNames) {
    const SDO::CPrinTable table;
    const struct {
        int code;
        const char* name;
    } cases[] = {{0, "<NUL>"}, {8, "<BS>"}, {9, "\t"}, {10, "\n"}, {11, "<VT>"}, {13, "\r"},
                 {27, "<ESC>"}, {31, "<US>"}, {32, " "}, {65, "A"}, {126, "~"}, {127, "<DEL>"}};
    // Control codes print as names in angle brackets, except tab, line feed and carriage return,
    // which stay as themselves.
    for (const auto& c : cases) EXPECT_STREQ(table.names[c.code], c.name) << c.code;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(table.refs[i], &table.names[i]);
}
