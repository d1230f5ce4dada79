/*
 * Tests the remaining Foundation pieces: describe() text for numbers, bools, vectors and
 * optionals, Mac Roman decoding against iconv, file and web URL parsing and composition,
 * FileManager directory creation, existence checks and listing, the directories derived from
 * environment variables, and ProcessInfo's unique strings. Each test stands alone. Those that
 * touch the file system work inside a TempDir, and those that change environment variables use
 * ScopedEnv so later tests see the old values.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Foundation/Describe.h"
#include "Foundation/FileManager.h"
#include "Foundation/MacRoman.h"
#include "Foundation/Places.h"
#include "Foundation/ProcessInfo.h"
#include "Foundation/URL.h"
#include "support/TestHelpers.h"

using kivo::describe;
using kivo::test::ScopedEnv;
using kivo::test::TempDir;

TEST(Describe, NumbersPrintAsSwiftDoes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Doubles print in shortest round-trip form, with ".0" added to integral values; decimal form
    // holds down to 0.0001 and switches to exponent form at 1e-05 and at 1e16. Floats are judged
    // at float precision, so 0.1f prints 0.1, and 16777216 (2^24) stays decimal while 16777218.0f
    // switches to exponent form. Strings are quoted and escaped inside containers and optionals
    // but bare at top level.
    const Case cases[] = {
        {describe(1.0f), "1.0"},
        {describe(0.33f), "0.33"},
        {describe(48000.0), "48000.0"},
        {describe(0.1), "0.1"},
        {describe(0.1f), "0.1"},
        {describe(-2.5), "-2.5"},
        {describe(123456.789), "123456.789"},
        {describe(0.0001), "0.0001"},
        {describe(0.00001), "1e-05"},
        {describe(1e16), "1e+16"},
        {describe(16777216.0f), "16777216.0"},
        {describe(16777218.0f), "1.6777218e+07"},
        {describe(0.0), "0.0"},
        {describe(-0.0), "-0.0"},
        {describe(std::numeric_limits<double>::quiet_NaN()), "nan"},
        {describe(-std::numeric_limits<float>::infinity()), "-inf"},
        {describe(true), "true"},
        {describe(false), "false"},
        {describe(-42), "-42"},
        {describe(std::uint64_t{18446744073709551615ULL}), "18446744073709551615"},
        {describe(std::vector<int>{2, 2}), "[2, 2]"},
        {describe(std::vector<double>{}), "[]"},
        {describe(std::vector<float>{1.0f, 0.5f}), "[1.0, 0.5]"},
        {describe(std::vector<std::string>{"a", "b\"c"}), "[\"a\", \"b\\\"c\"]"},
        {describe(std::optional<double>(1.5)), "Optional(1.5)"},
        {describe(std::optional<std::string>("x")), "Optional(\"x\")"},
        {describe(std::optional<int>()), "nil"},
        {describe(std::string("plain")), "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(Describe, FloatFormsRoundTrip) {
    // Parsing describe()'s text back must give exactly the same value, so no printed form may lose
    // digits.
    for (float f : {0.3f, 1.0f / 3.0f, 440.0f, 1234.5678f, 0.001f, 3.0e-5f, 7.0e9f}) {
        EXPECT_EQ(std::stof(describe(f)), f) << describe(f);
    }
    for (double d : {0.3, 1.0 / 3.0, 2.0e-300, 6.02214076e23, 9007199254740993.0}) {
        EXPECT_EQ(std::stod(describe(d)), d) << describe(d);
    }
}

TEST(MacRoman, MatchesTheSystemConverterForEveryByte) {
    iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    // iconv_open reports failure by returning (iconv_t)-1.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Byte 0 is left out here and checked after the loop with two bytes.
    for (int b = 1; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        // Eight bytes is more than the four that any one UTF-8 character needs.
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1)) << b;
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        // glibc departs from the Mac OS table at two bytes: 0xC6 is INCREMENT (U+2206), not
        // GREEK CAPITAL DELTA, and 0xF0 is the Apple logo at U+F8FF, not glibc's private U+E01E.
        std::string expected(out, outPtr);
        if (b == 0xC6) expected = "\u2206";
        if (b == 0xF0) expected = "\uF8FF";
        EXPECT_EQ(kivo::decodeMacRoman(std::span(&byte, 1)), expected) << "byte " << b;
    }
    iconv_close(cd);
    const std::uint8_t zero[2] = {0, 0};
    // Two zero bytes decode to two NUL characters, so decoding does not stop at a zero byte.
    EXPECT_EQ(kivo::decodeMacRoman(zero), std::string(2, '\0'));
}

TEST(URLTest, FileURLsNormaliseAndCompose) {
    // The path drops the "." segment and the trailing slash, while absoluteString percent-encodes
    // the space and keeps the slash that marks a directory.
    const URL folder = URL::fileURLWithPath("/tmp/a b/./c/", true);
    EXPECT_EQ(folder.path(), "/tmp/a b/c");
    EXPECT_EQ(folder.absoluteString(), "file:///tmp/a%20b/c/");
    const URL file = folder.appendingPathComponent("Preset 1.aupreset");
    EXPECT_EQ(file.path(), "/tmp/a b/c/Preset 1.aupreset");
    EXPECT_EQ(file.lastPathComponent(), "Preset 1.aupreset");
    EXPECT_EQ(file.pathExtension(), "aupreset");
    EXPECT_EQ(file.deletingPathExtension().lastPathComponent(), "Preset 1");
    // Removing the file name gives back a URL equal to the directory URL it was built from.
    EXPECT_EQ(file.deletingLastPathComponent(), folder);
    EXPECT_EQ(URL::fromString(file.absoluteString()), file);
    // The root has no parent, so removing its last component leaves "/".
    EXPECT_EQ(URL::fileURLWithPath("/").deletingLastPathComponent().path(), "/");
    EXPECT_FALSE(URL::fromString("no scheme here").has_value());
    // path() is percent-decoded and drops the query, while absoluteString keeps both the encoding
    // and the query as given.
    const auto web = URL::fromString("https://example.org/help/page%201.html?x=1");
    ASSERT_TRUE(web.has_value());
    EXPECT_FALSE(web->isFileURL());
    EXPECT_EQ(web->path(), "/help/page 1.html");
    EXPECT_EQ(web->absoluteString(), "https://example.org/help/page%201.html?x=1");
    const std::string cwd = std::filesystem::current_path().string();
    // A relative path is resolved against the current directory at the call.
    EXPECT_EQ(URL::fileURLWithPath("rel/x.txt").path(), cwd + "/rel/x.txt");
    // A fragment is no part of a file's path; an encoded '#' is.
    for (const auto& [text, path, again] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"file:///tmp/help.html#usage", "/tmp/help.html", "file:///tmp/help.html#usage"},
             {"file:///tmp/a%23b.html#x%20y", "/tmp/a#b.html", "file:///tmp/a%23b.html#x%20y"},
             {"file:///tmp/help.html#", "/tmp/help.html", "file:///tmp/help.html"}}) {
        // An empty fragment after a bare "#" is dropped when the URL is printed again.
        const auto url = URL::fromString(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->path(), path) << text;
        EXPECT_EQ(url->absoluteString(), again) << text;
        EXPECT_EQ(url->deletingLastPathComponent().path(), "/tmp") << text;
    }
}

TEST(FileManagerTest, CreatesListsAndReportsWhatIsInTheWay) {
    TempDir dir;
    auto& fm = FileManager::defaultManager();
    const URL deep = URL::fileURLWithPath(dir.str() + "/a/b/c", true);
    // Without the flag for intermediate directories, missing parents make the call fail; with it
    // the whole chain is made, and repeating the call on an existing directory still succeeds.
    EXPECT_FALSE(fm.createDirectory(deep, false).has_value());
    ASSERT_TRUE(fm.createDirectory(deep, true).has_value());
    EXPECT_TRUE(fm.createDirectory(deep, true).has_value());  // already there
    bool isDirectory = false;
    EXPECT_TRUE(fm.fileExists(deep.path(), isDirectory));
    EXPECT_TRUE(isDirectory);

    std::ofstream(dir.str() + "/a/file.txt") << "x";
    EXPECT_TRUE(fm.fileExists(dir.str() + "/a/file.txt", isDirectory));
    EXPECT_FALSE(isDirectory);
    // Creating beneath a regular file fails with a non-empty message, and so does creating a
    // directory where the file already is.
    const auto under = fm.createDirectory(URL::fileURLWithPath(dir.str() + "/a/file.txt/sub"), true);
    ASSERT_FALSE(under.has_value());
    EXPECT_FALSE(under.error().empty());
    EXPECT_FALSE(fm.createDirectory(URL::fileURLWithPath(dir.str() + "/a/file.txt"), true).has_value());

    std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");
    // fileExists follows the link, so a link whose target is missing counts as absent.
    EXPECT_FALSE(fm.fileExists((dir.path() / "dangling").string()));

    const auto names = fm.contentsOfDirectory(dir.str() + "/a");
    ASSERT_TRUE(names.has_value());
    // Entries are bare names without "." or "..", compared in this exact order.
    EXPECT_EQ(*names, (std::vector<std::string>{"b", "file.txt"}));
    EXPECT_FALSE(fm.contentsOfDirectory(dir.str() + "/nothing").has_value());
}

TEST(Places, FollowTheirEnvironmentVariables) {
    TempDir dir;
    {
        ScopedEnv documents("KIVO_DOCUMENTS", dir.str() + "/docs");
        ScopedEnv resources("KIVO_RESOURCES", dir.str() + "/res");
        EXPECT_EQ(kivo::documentsDirectory()->path(), dir.str() + "/docs");
        EXPECT_EQ(kivo::resourcesDirectory()->path(), dir.str() + "/res");
        const auto urls = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                             SearchPathDomainMask::userDomainMask);
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_EQ(urls[0].path(), dir.str() + "/docs");
    }
    {
        // nullopt unsets the variable for the scope, so the XDG fallback applies.
        ScopedEnv documents("KIVO_DOCUMENTS", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", dir.str() + "/data");
        ScopedEnv config("XDG_CONFIG_HOME", dir.str() + "/config");
        // Documents fall under XDG_DATA_HOME in an app-named folder with a Documents subfolder,
        // and defaults go straight under XDG_CONFIG_HOME in the app-named folder.
        EXPECT_EQ(kivo::documentsDirectory()->path(), dir.str() + "/data/kivo-zell-chorus/Documents");
        EXPECT_EQ(kivo::defaultsDirectory(), dir.str() + "/config/kivo-zell-chorus");
    }
    {
        ScopedEnv documents("KIVO_DOCUMENTS", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        // With no override, no XDG variable and no HOME, there is no documents directory, and
        // urls() returns an empty list rather than a guess.
        EXPECT_FALSE(kivo::documentsDirectory().has_value());
        EXPECT_TRUE(FileManager::defaultManager()
                        .urls(SearchPathDirectory::documentDirectory, SearchPathDomainMask::userDomainMask)
                        .empty());
        ScopedEnv resources("KIVO_RESOURCES", std::nullopt);
        // Resources still resolve to a folder named "resources" with every variable unset.
        EXPECT_EQ(kivo::resourcesDirectory()->lastPathComponent(), "resources");
    }
}

TEST(ProcessInfoTest, GloballyUniqueStringsDiffer) {
    auto& info = ProcessInfo::processInfo();
    const std::string a = info.globallyUniqueString();
    const std::string b = info.globallyUniqueString();
    // Two calls must differ yet have the same length, with a hyphen at index 8, which points to
    // one fixed grouped layout.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a[8], '-');
}
