/*
 * Checks CString for empty strings, assignment, editing, embedded zeros, searching, splitting,
 * conversions, comparison, the binary operators' shared result, XML escaping, and file saving and
 * loading. An empty CString has length 0 yet shows "(null*)" through c_str() and equality. The
 * file tests capture stdout because errors are printed, not returned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "TOOLS/CString.h"

using SDO::CString;

namespace {

// Builds the std::string from the length rather than from c_str(), so embedded zeros are kept.
std::string text(CString& s) { return std::string(s.c_str(), static_cast<size_t>(s.Length())); }

}  // namespace

TEST(SdoString, EmptyString) {
    CString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_TRUE(s.Empty());
    EXPECT_STREQ(s.c_str(), "(null*)");
    EXPECT_TRUE(s == "(null*)");
    EXPECT_EQ(s.DataSize(), 0);
}

TEST(SdoString, BuildsThePathOfAnEffectManager) {
    CString s;
    s = "MASTER/";
    s += "PART ";
    s += 0;
    s += "/INSTRUMENT/INSTRUMENT_EFFECTS/";
    EXPECT_STREQ(s.c_str(), "MASTER/PART 0/INSTRUMENT/INSTRUMENT_EFFECTS/");
    EXPECT_EQ(s.Length(), 44);
    // DataSize is the padded size of the 44 characters, which is the next multiple of 4 above 44:
    // 48.
    EXPECT_EQ(s.DataSize(), 48);
    EXPECT_TRUE(s != "");
    EXPECT_TRUE(s != "*");
}

TEST(SdoString, Assignment) {
    CString empty;
    const struct {
        const char* what;
        std::function<void(CString&)> assign;
        const char* expected;  // null: empty afterwards
    } cases[] = {
        {"empty text", [](CString& s) { s = ""; }, nullptr},
        {"null text", [](CString& s) { s = static_cast<const char*>(nullptr); }, nullptr},
        {"empty string", [&](CString& s) { s = empty; }, nullptr},
        {"double", [](CString& s) { s = 0.5; }, "0.500000"},
        {"int", [](CString& s) { s = -42; }, "-42"},
        {"itself", [](CString& s) { s = s; }, "abc"},
        {"own tail", [](CString& s) { s = s.c_str() + 1; }, "bc"},
    };
    // Each case starts from a fresh "abc". A null text, an empty text and an empty CString all
    // leave it empty, and assigning the string's own tail gives "bc".
    for (const auto& c : cases) {
        CString s("abc");
        c.assign(s);
        if (c.expected) {
            EXPECT_EQ(text(s), c.expected) << c.what;
        } else {
            EXPECT_TRUE(s.Empty()) << c.what;
        }
    }
    CString s;
    EXPECT_EQ(s = static_cast<const char*>("four"), 4);  // the const text form reports the length
}

TEST(SdoString, Editing) {
    const struct {
        const char* what;
        const char* start;
        std::function<void(CString&)> edit;
        const char* expected;  // null: empty afterwards
    } cases[] = {
        {"-= 5", "abc", [](CString& s) { s -= 5; }, nullptr},
        {"-= 0", "abc", [](CString& s) { s -= 0; }, "abc"},
        {"-= 1", "abc", [](CString& s) { s -= 1; }, "ab"},
        {"replace all", "aXa", [](CString& s) { EXPECT_TRUE(s.Replace("a", "b", 0, true)); }, "bXb"},
        {"replace first", "aXa", [](CString& s) { EXPECT_TRUE(s.Replace("a", "bb", 0, false)); }, "bbXa"},
        {"replace by itself", "axa", [](CString& s) { EXPECT_FALSE(s.Replace("x", "x", 0, true)); }, "axa"},
        {"replace growing", "aa", [](CString& s) { EXPECT_TRUE(s.Replace("a", "aa", 0, true)); }, "aaaa"},
        {"remove all", "aa", [](CString& s) { s -= "a"; }, nullptr},
        {"remove word", "one two one", [](CString& s) { s -= "one"; }, " two "},
        {"insert at end", "abc", [](CString& s) { s.Insert(3, "d"); }, "abc"},
        {"insert at start", "abc", [](CString& s) { s.Insert(0, "z"); }, "zabc"},
        {"insert inside", "abc", [](CString& s) { s.Insert(1, "XY"); }, "aXYbc"},
        {"trim blanks only", " \t\r\n ", [](CString& s) { s.Trim(); }, nullptr},
        {"trim", " a b ", [](CString& s) { s.Trim(); }, "a b"},
        {"trim left", "\t a ", [](CString& s) { s.TrimLeft(); }, "a "},
        {"trim right", " a \n", [](CString& s) { s.TrimRight(); }, " a"},
        {"upper", "aB1z", [](CString& s) { s.Uppercase(); }, "AB1Z"},
        {"lower", "aB1Z", [](CString& s) { s.Lowercase(); }, "ab1z"},
        {"revert", "aB1\xe9", [](CString& s) { s.Revertcase(); }, "Ab1\xe9"},
        {"encode", "A\n", [](CString& s) { s.Encode(); }, "410A"},
    };
    // -= n drops the last n characters and empties the string when n exceeds the length. Replace
    // returns false when nothing changes and does not rescan inserted text, so "aa" becomes
    // "aaaa". -= text removes every occurrence, Insert at the length changes nothing, Revertcase
    // swaps ASCII letters only, and Encode writes upper-case hex pairs.
    for (const auto& c : cases) {
        CString s(c.start);
        c.edit(s);
        if (c.expected) {
            EXPECT_STREQ(s.c_str(), c.expected) << c.what;
        } else {
            EXPECT_TRUE(s.Empty()) << c.what;
        }
    }
}

TEST(SdoString, AppendingAZeroKeepsItInsideTheLength) {
    CString s("a");
    s += '\0';
    s += "b";
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(text(s), std::string("a\0b", 3));
    EXPECT_STREQ(s.c_str(), "a");  // zero-terminated views stop at it
}

TEST(SdoString, FindAndSubstrings) {
    CString s("abc");
    const struct {
        const char* needle;
        int start, found;
    } finds[] = {{"b", -3, 1}, {"c", 3, -1}, {"", 0, -1}, {"abc", 0, 0}, {"abcd", 0, -1}, {"c", 2, 2}};
    // A negative start is taken as 0, a start at the length finds nothing, and an empty or null
    // needle gives -1.
    for (const auto& f : finds) EXPECT_EQ(s.Find(f.needle, f.start), f.found) << f.needle << " " << f.start;
    EXPECT_EQ(s.Find(nullptr, 0), -1);

    CString t("abcdef");
    // SubStr clips a length that runs past the end. It returns null for a start at or beyond the
    // length, for a negative start, or for a zero length.
    EXPECT_STREQ(t.SubStr(1, 10), "bcdef");
    EXPECT_EQ(t.SubStr(6, 1), nullptr);
    EXPECT_EQ(t.SubStr(-1, 2), nullptr);
    EXPECT_EQ(t.SubStr(2, 0), nullptr);
    EXPECT_STREQ(t.SubStr(2, 2), "cd");
}

TEST(SdoString, Split) {
    CString s(",a,,b,");
    SDO::CStringList list;
    // Empty pieces are skipped, and a third argument of 1 keeps only the first piece.
    EXPECT_EQ(s.Split(",", &list, 0, 0), 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_STREQ(list.At(0), "a");
    EXPECT_STREQ(list.At(1), "b");

    EXPECT_EQ(s.Split(",", &list, 1, 0), 1);
    EXPECT_STREQ(list.At(0), "a");

    CString words("one two  three");
    // Each Split refills the list from the start, so after the earlier results index 2 holds
    // "three"; the double space gives no empty piece.
    EXPECT_EQ(words.Split(" ", &list, 0, 0), 3);
    EXPECT_STREQ(list.At(2), "three");

    CString none;
    // An empty string or a null separator gives -1.
    EXPECT_EQ(none.Split(",", &list, 0, 0), -1);
    EXPECT_EQ(s.Split(nullptr, &list, 0, 0), -1);
}

TEST(SdoString, SplitOfManyPiecesKeepsTheStack) {
    CString s;
    s = std::string(200000, ',').c_str();
    s += "x";
    SDO::CStringList list;
    // 200000 leading separators yield the single piece "x", and 50000 "a," pairs give 50000 pieces
    // with no empty piece after the last separator.
    EXPECT_EQ(s.Split(",", &list, 0, 0), 1);
    CString many;
    std::string pieces;
    for (int i = 0; i < 50000; ++i) pieces += "a,";
    many = pieces.c_str();
    EXPECT_EQ(many.Split(",", &list, 0, 0), 50000);
}

TEST(SdoString, Conversions) {
    const struct {
        const char* text;
        bool keyword, ascii, boolean;
        int integer, hex;
    } cases[] = {
        {"1abc", false, true, true, 1, 0x1abc},
        {"a_b", false, true, true, 0, 0xa},
        {"abc1", true, true, true, 0, 0xabc1},
        {"0", false, true, true, 0, 0},
        {"12abc", false, true, true, 12, 0x12abc},
        {"ff", true, true, true, 0, 255},
        {"\xc3\xa9", false, false, true, 0, 0},
        {"99999999999999", false, true, true, 2147483647, 2147483647},
    };
    // IsKeyword rejects a leading digit and, here, the underscore. ToBool is true for every
    // non-empty text, "0" included. Integer reads the leading digits and HexToInt the leading hex
    // digits; both stop at the first other character and saturate at 2147483647.
    for (const auto& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.IsKeyword(), c.keyword) << c.text;
        EXPECT_EQ(s.IsASCII(), c.ascii) << c.text;
        EXPECT_EQ(s.ToBool(), c.boolean) << c.text;
        EXPECT_EQ(s.Integer(), c.integer) << c.text;
        EXPECT_EQ(s.HexToInt(), c.hex) << c.text;
    }
    CString empty;
    EXPECT_TRUE(empty.IsKeyword());
    EXPECT_TRUE(empty.IsASCII());
    EXPECT_FALSE(empty.ToBool());
    EXPECT_EQ(empty.Integer(), 0);
    EXPECT_EQ(empty.Unicode(), nullptr);

    CString real("2.5x");
    EXPECT_FLOAT_EQ(real.Float(), 2.5f);
    EXPECT_DOUBLE_EQ(real.Double(), 2.5);
    CString huge("1e300");
    // 1e300 is beyond the float range, so Float gives infinity.
    EXPECT_TRUE(std::isinf(huge.Float()));

    CString bytes("A\xff");
    const wchar_t* units = bytes.Unicode();
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units[0], L'A');
    // Each byte is widened as a signed char, so 0xFF becomes -1, and the result is
    // zero-terminated.
    EXPECT_EQ(units[1], -1);
    EXPECT_EQ(units[2], 0);
}

TEST(SdoString, ComparisonAndIndexing) {
    CString a("abc");
    CString b("abd");
    CString empty;
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(empty == "(null*)");
    EXPECT_FALSE(a == static_cast<const char*>(nullptr));

    EXPECT_EQ(a.At(1), 'b');
    // At() past the last character and Last() on an empty string both give 0.
    EXPECT_EQ(a.At(3), 0);
    EXPECT_EQ(a.First(), 'a');
    EXPECT_EQ(a.Last(), 'c');
    EXPECT_EQ(empty.Last(), 0);

    a[0] = 'x';
    a[5] = 'y';  // lands in nirvana
    // Out-of-range writes, negative ones too, change neither the text nor the length.
    a[-1] = 'z';
    EXPECT_STREQ(a.c_str(), "xbc");
    EXPECT_EQ(a.Length(), 3);
}

TEST(SdoString, BinaryOperatorsShareOneResult) {
    CString a("ab");
    CString b("cd");
    CString empty;
    // The binary operators return a reference to the one static tempstr, so the next operator call
    // overwrites a result. An empty, null, 1 or 0 operand returns the left string itself.
    EXPECT_EQ(&(a + b), &CString::tempstr);
    EXPECT_STREQ(CString::tempstr.c_str(), "abcd");
    EXPECT_EQ(&(a + empty), &a);
    EXPECT_EQ(&(a + static_cast<const char*>(nullptr)), &a);
    EXPECT_STREQ((a + 7).c_str(), "ab7");
    EXPECT_STREQ((a * 3).c_str(), "ababab");
    EXPECT_EQ(&(a * 1), &a);
    EXPECT_STREQ((a - 1).c_str(), "a");
    EXPECT_TRUE((a - 2).Empty());
    EXPECT_EQ(&(a - 0), &a);
    CString abcab("abcab");
    // Subtracting text removes every occurrence, so "abcab" - "ab" leaves "c".
    EXPECT_STREQ((abcab - "ab").c_str(), "c");
    // A chain works on the shared result itself.
    EXPECT_STREQ((a + "-" + b + "!").c_str(), "ab-cd!");
    EXPECT_STREQ(a.c_str(), "ab");
}

TEST(SdoString, XmlFormEscapesMarkup) {
    CString s("a<b");
    EXPECT_EQ(std::string(s.XML(1)), "\t<CString encoding='UTF8'>\n\t\ta&lt;b\n\t</CString>\n");
    CString all("&<>\"'");
    // The single quote is left as is, while the other four markup characters are escaped.
    EXPECT_EQ(std::string(all.XML(0)), "<CString encoding='UTF8'>\n\t&amp;&lt;&gt;&quot;'\n</CString>\n");
    CString empty;
    // An empty string gives the CData form, whatever the level.
    EXPECT_EQ(std::string(empty.XML(2)), "<CData>\n\tundefined</CData>");
}

class SdoStringFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id and the test name, so concurrent runs and tests
        // never share it; TearDown removes it with all its contents.
        folder = std::filesystem::temp_directory_path() /
                 ("sdo-string-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(SdoStringFiles, SaveAndLoad) {
    const std::string path = (folder / "text.bin").string();
    CString s("line\n");
    s += '\0';
    s += "tail";
    testing::internal::CaptureStdout();
    s >> path.c_str();
    CString loaded;
    // Loading returns the byte count, 5 + 1 + 4 = 10 with the zero included, and prints nothing on
    // success.
    EXPECT_EQ(loaded << path.c_str(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(text(loaded), text(s));
    // Only the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(SdoStringFiles, FileErrorsPrintTheirLines) {
    const std::string missing = (folder / "missing").string();
    const std::string underFile = (folder / "text.bin" / "x").string();
    std::ofstream(folder / "text.bin") << "x";

    CString s("keep");
    testing::internal::CaptureStdout();
    // A failed load returns 0, prints the error line and empties the string.
    EXPECT_EQ(s << missing.c_str(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nERROR: File '" + missing + "' could not be opened for loading.");
    EXPECT_TRUE(s.Empty());

    CString content("abc");
    testing::internal::CaptureStdout();
    // The path runs through a regular file, so it cannot be opened for saving.
    content >> underFile.c_str();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nERROR: File '" + underFile + "' could not be opened for saving.");

    CString empty;
    testing::internal::CaptureStdout();
    // Saving an empty string prints its own error and creates no file.
    empty >> (folder / "out").string().c_str();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nError: String object is empty.");
    EXPECT_FALSE(std::filesystem::exists(folder / "out"));
}

TEST(SdoString, PrintsItsTextRepeatedly) {
    CString s("ab");
    testing::internal::CaptureStdout();
    // An int operand prints the text that many times, and an empty string prints nothing.
    s >> 3;
    CString empty;
    empty >> 2;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ababab");
}
