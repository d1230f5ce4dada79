/*
 * Exercises PropertyListSerialization and the kivo file helpers. It covers an XML round trip of a
 * sample dictionary holding every value kind, binary lists made by libplist and by hand, and
 * refusal of malformed, oversized or unwritable data. It also covers atomic file replacement,
 * size-bounded reads and copies, and agreement with Python's plistlib in both directions.
 * Hand-built binary lists follow the bplist00 layout of header, objects, offset table and 32-byte
 * trailer, so each one can aim at a single reader limit. Every read failure must carry
 * NSCocoaErrorDomain and NSPropertyListReadCorruptError and report the format that was attempted.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Foundation/PropertyList.h"
#include "support/Python.h"
#include "support/TestHelpers.h"

using Value = PropertyListValue;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using kivo::test::readText;
using kivo::test::writeText;

// Builds a fresh dictionary on each call, so a read-back value can be compared against an
// independent copy. It holds text needing XML escapes and non-ASCII letters, a negative integer, a
// 32-bit unsigned code, a float, a flag, bytes at both ends of the byte range, a date, an array
// containing an empty dictionary, and two levels of nesting.
Value sample() {
    return Value(Value::Dictionary{
        {"text", Value("Grüße <&> \"x\"")},
        {"negative", Value(std::int64_t{-66742})},
        {"code", Value(std::uint32_t{1635085670})},
        {"real", Value(0.33f)},
        {"flag", Value(true)},
        {"data", Value(Value::Data{0, 1, 254, 255})},
        {"date", Value(Value::Date{86400.0})},
        {"list", Value(Value::Array{Value(1), Value("two"), Value(Value::Dictionary{})})},
        {"nested", Value(Value::Dictionary{{"group 0", Value(Value::Dictionary{{"count", Value(0)}})}})},
    });
}

// A binary property list made by libplist's own writer.
Bytes binaryOf(plist_t root) {
    // Converts the tree, then frees both the libplist buffer and the tree itself. The caller
    // therefore hands over ownership of root and must not free it again.
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    Bytes bytes(data, data + length);
    plist_to_bin_free(data);
    plist_free(root);
    return bytes;
}

// Binary property list of `levels` arrays, each holding two references to the one below it.
Bytes sharedReferenceBomb(int levels) {
    // Object 0 is an empty array, and object i is a two-element array (marker 0xA2) whose one-byte
    // references both name object i-1. With 40 levels, a reader that expands shared references
    // instead of limiting them would visit 2^40 arrays.
    Bytes b = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    offsets.push_back(b.size());
    b.push_back(0xA0);  // object 0: empty array
    for (int i = 1; i <= levels; ++i) {
        offsets.push_back(b.size());
        b.push_back(0xA2);
        b.push_back(static_cast<std::uint8_t>(i - 1));
        b.push_back(static_cast<std::uint8_t>(i - 1));
    }
    // Each offset is written as two big-endian bytes, matching the offset size of 2 declared in
    // the trailer.
    const std::uint64_t tableOffset = b.size();
    for (auto o : offsets) {
        b.push_back(static_cast<std::uint8_t>(o >> 8));
        b.push_back(static_cast<std::uint8_t>(o));
    }
    // The trailer holds six unused bytes, offset size 2, reference size 1, object count levels+1,
    // top object levels (the outermost array), and the table offset in its last two bytes. The
    // one-byte fields keep levels at 254 or less.
    const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(levels + 1),
                                      0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(levels), 0, 0, 0, 0, 0, 0,
                                      static_cast<std::uint8_t>(tableOffset >> 8), static_cast<std::uint8_t>(tableOffset)};
    b.insert(b.end(), trailer, trailer + 32);
    return b;
}

// Binary property list whose one object is an ASCII text of the given bytes.
Bytes binaryText(const std::string& text) {
    Bytes b = bytesOf("bplist00");
    // 0x50 marks an ASCII string with its length in the low nibble, so only texts shorter than 15
    // bytes are encoded correctly here.
    b.push_back(static_cast<std::uint8_t>(0x50 | text.size()));
    b.insert(b.end(), text.begin(), text.end());
    const auto tableOffset = static_cast<std::uint8_t>(b.size());
    // The single offset-table entry is 8, where the string object starts right after the
    // eight-byte header.
    b.push_back(8);
    // The trailer declares offset size 1, reference size 1, one object, top object 0, and the
    // one-byte table offset in the last position.
    const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, tableOffset};
    b.insert(b.end(), trailer, trailer + 32);
    return b;
}

// Nests depth empty arrays, so depth is both the nesting level and the container count. Callers
// push it just past kMaxDepth or kMaxContainers.
std::string nestedArrays(int depth) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) text += "<array>";
    for (int i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>";
}

}  // namespace

TEST(PropertyListTest, XmlRoundTripKeepsEveryKindAndUsesTheStandardHeader) {
    const auto xml = PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::xml);
    ASSERT_TRUE(xml);
    const std::string text = textOf(*xml);
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the standard declaration, doctype and plist opening tag.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                         "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">",
                         0),
              0u);
    EXPECT_NE(text.find("<integer>1635085670</integer>"), std::string::npos);
    EXPECT_NE(text.find("<integer>-66742</integer>"), std::string::npos);

    // Starting from openStep shows that the reader overwrites the format with the one it detected.
    PropertyListFormat format = PropertyListFormat::openStep;
    const auto back = PropertyListSerialization::propertyListWithData(*xml, &format);
    ASSERT_TRUE(back) << back.error().localizedDescription();
    EXPECT_EQ(*back, sample());
    EXPECT_EQ(format, PropertyListFormat::xml);
    // A float written as a real reads back as the same float.
    EXPECT_EQ(static_cast<float>(*back->get<Value::Dictionary>()->at("real").number()), 0.33f);
    // A UTF-8 byte-order mark in front of the text is skipped; one alone is no property list.
    Value::Data marked{0xEF, 0xBB, 0xBF};
    marked.insert(marked.end(), xml->begin(), xml->end());
    const auto withMark = PropertyListSerialization::propertyListWithData(marked);
    ASSERT_TRUE(withMark) << withMark.error().localizedDescription();
    EXPECT_EQ(*withMark, sample());
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(Value::Data{0xEF, 0xBB, 0xBF}));
}

TEST(PropertyListTest, ReadsBinaryPropertyLists) {
    plist_t root = plist_new_dict();
    // Casting -3 to uint64 gives 2^64-3, which the reader is expected to hand back as the signed
    // integer -3.
    plist_dict_set_item(root, "version", plist_new_uint(static_cast<std::uint64_t>(-3)));
    plist_dict_set_item(root, "name", plist_new_string("B"));
    plist_dict_set_item(root, "value", plist_new_real(0.5));
    PropertyListFormat format = PropertyListFormat::xml;
    const auto value = PropertyListSerialization::propertyListWithData(binaryOf(root), &format);
    ASSERT_TRUE(value) << value.error().localizedDescription();
    EXPECT_EQ(format, PropertyListFormat::binary);
    EXPECT_EQ(*value, Value(Value::Dictionary{{"version", Value(-3)}, {"name", Value("B")}, {"value", Value(0.5)}}));
}

TEST(PropertyListTest, BadInputIsRefusedWithAnError) {
    // Bytes 0–7 are the header, object 0 sits at byte 8 and object 1 at bytes 9–11. Byte 10 is
    // therefore object 1's first reference, and setting it to 1 makes the array contain itself.
    Bytes cycle = sharedReferenceBomb(1);
    cycle[10] = 0x01;  // object 1 refers to itself
    // A valid XML encoding of sample(); the truncated case below keeps only its first half.
    const Bytes valid = *PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::xml);
    using F = PropertyListFormat;
    // The format is the one attempted; data too short to tell leaves it as it was.
    const struct {
        const char* name;
        Bytes data;
        PropertyListFormat format;
    } cases[] = {
        {"empty", {}, F::openStep},
        {"truncated XML", Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2)), F::xml},
        {"not a property list", bytesOf("hello, world"), F::xml},
        {"truncated binary", bytesOf("bplist00\xA0"), F::binary},
        {"shared references expanding to 2^40 nodes", sharedReferenceBomb(40), F::binary},
        {"binary cycle", cycle, F::binary},
        {"XML nested deeper than allowed", bytesOf(nestedArrays(PropertyListSerialization::kMaxDepth + 2)), F::xml},
        {"XML with too many containers", bytesOf(nestedArrays(PropertyListSerialization::kMaxContainers + 1)), F::xml},
        {"XML with a keyed-archive UID", bytesOf("<plist><dict><key>a</key><uid>1</uid></dict></plist>"), F::xml},
        {"XML with a NUL in a key", bytesOf(std::string("<plist><dict><key>a\0b</key><true/></dict></plist>", 49)), F::xml},
        {"binary text with a NUL", binaryText(std::string("a\0b", 3)), F::binary},
    };
    // Each read starts from openStep, so the empty case shows the format unchanged while the
    // others show the format recognized before failing.
    for (const auto& c : cases) {
        auto format = F::openStep;
        const auto value = PropertyListSerialization::propertyListWithData(c.data, &format);
        ASSERT_FALSE(value) << c.name;
        EXPECT_EQ(value.error().domain(), NSCocoaErrorDomain) << c.name;
        EXPECT_EQ(value.error().code(), NSPropertyListReadCorruptError) << c.name;
        EXPECT_EQ(format, c.format) << c.name;
    }
    // Within the limits both forms are read.
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(sharedReferenceBomb(10)));
    EXPECT_TRUE(PropertyListSerialization::propertyListWithData(bytesOf(nestedArrays(200))));
    // A short text with no NUL reads back as the same string, so the NUL case above fails because
    // of the NUL alone.
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(binaryText("abc")).value(), Value("abc"));
}

TEST(PropertyListTest, WritingRefusesTextsThatXmlCannotCarry) {
    // A bell control character, a lone UTF-8 lead byte with no continuation, and an embedded NUL
    // (the length 5 keeps it) must each be refused, both as a value and as a dictionary key.
    for (const auto& text : {std::string("bell\x07"), std::string("bad \xC3"), std::string("nul\0x", 5)}) {
        EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(Value(text), PropertyListFormat::xml));
        EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(Value(Value::Dictionary{{text, Value(1)}}),
                                                                     PropertyListFormat::xml));
    }
    // A binary write of a bare integer is expected to fail.
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(Value(1), PropertyListFormat::binary));
    // Tab and newline are control characters that XML carries, so this write succeeds.
    EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(Value("tab\tline\nok"), PropertyListFormat::xml));
}

TEST(PropertyListTest, FilesAreReplacedAtomicallyAndReadWithLimits) {
    kivo::test::TempDir dir;
    const auto file = dir.path() / "a.plist";
    ASSERT_TRUE(kivo::writeFileAtomically(file.string(), bytesOf("first")));
    ASSERT_TRUE(kivo::writeFileAtomically(file.string(), bytesOf("second")));
    EXPECT_EQ(readText(file), "second");
    // The limit is inclusive: a 6-byte file reads with a limit of 6, while a limit of 5 gives
    // EFBIG further down.
    EXPECT_EQ(kivo::readFileContents(file.string(), 6).value(), bytesOf("second"));

    // A write that cannot be renamed into place leaves what is there and no temporary file.
    const auto folder = dir.path() / "folder.plist";
    std::filesystem::create_directory(folder);
    writeText(folder / "inside", "kept");
    // The target is an existing directory, so moving the new file into place fails, and the
    // directory and its contents must survive.
    EXPECT_FALSE(kivo::writeFileAtomically(folder.string(), bytesOf("x")));
    EXPECT_EQ(readText(folder / "inside"), "kept");
    // A folder that is a regular file cannot take a temporary file.
    EXPECT_FALSE(kivo::writeFileAtomically((file / "b.plist").string(), bytesOf("x")));
    EXPECT_EQ(readText(file), "second");
    // Only a.plist and folder.plist may remain, which shows that neither failed write left a
    // temporary file behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);

    EXPECT_EQ(kivo::readFileContents(file.string(), 5).error().code(), EFBIG);
    EXPECT_EQ(kivo::readFileContents(folder.string(), 100).error().code(), EISDIR);
    EXPECT_EQ(kivo::readFileContents((dir.path() / "missing").string(), 100).error().code(), ENOENT);
    // A FIFO is refused without waiting for a writer.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(kivo::readFileContents(fifo.string(), 100));

    // A copy takes the same limits, and a refused one keeps the target and leaves nothing behind.
    const auto copy = dir.path() / "copy";
    ASSERT_TRUE(kivo::copyFileAtomically(file.string(), copy.string(), 6));
    EXPECT_EQ(readText(copy), "second");
    writeText(file, std::string(200000, 'z'));  // longer than one piece of the copy
    ASSERT_TRUE(kivo::copyFileAtomically(file.string(), copy.string(), 200000));
    EXPECT_EQ(readText(copy), std::string(200000, 'z'));
    writeText(copy, "old");
    // A limit one byte under the 200000-byte source gives EFBIG, and the target keeps "old".
    EXPECT_EQ(kivo::copyFileAtomically(file.string(), copy.string(), 199999).error().code(), EFBIG);
    // A FIFO and a device file are both refused with EINVAL, including /dev/zero, which would
    // never reach end of file.
    EXPECT_EQ(kivo::copyFileAtomically(fifo.string(), copy.string(), 100).error().code(), EINVAL);
    EXPECT_EQ(kivo::copyFileAtomically("/dev/zero", copy.string(), 100).error().code(), EINVAL);
    EXPECT_EQ(readText(copy), "old");
    entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Four entries remain (a.plist, folder.plist, fifo and copy), so no refused copy left a
    // temporary file.
    EXPECT_EQ(entries, 4u);
}

TEST(PropertyListTest, AgreesWithPythonPlistlibBothWays) {
    // When Python or plistlib is missing, the test fails through the assertion rather than being
    // skipped.
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    kivo::test::TempDir dir;
    const auto ours = dir.path() / "ours.plist";
    ASSERT_TRUE(kivo::writeFileAtomically(ours.string(),
                                          *PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::xml)));
    // plistlib reads our XML back. The real is rounded to six digits because 0.33f widened to a
    // double is not exactly 0.33. The date holds 86400 seconds, so it prints one day after the
    // property-list reference date.
    const auto seen = kivo::test::runPython(
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "print(d['text'], d['negative'], d['code'], round(d['real'],6), d['flag'], list(d['data']),"
        " d['date'].isoformat(), d['list'], d['nested'])",
        {ours.string()});
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen,
              "Grüße <&> \"x\" -66742 1635085670 0.33 True [0, 1, 254, 255] 2001-01-02T00:00:00 [1, 'two', {}] "
              "{'group 0': {'count': 0}}\n");

    // Python writes the same dictionary in XML and in binary form, each file named after its
    // plistlib format constant.
    ASSERT_TRUE(kivo::test::runPython(
        "import plistlib,sys\n"
        "d={'name':'Py','big':-5,'r':0.25,'b':False,'data':b'\\x00\\xff','a':[1,{'k':'v'}]}\n"
        "open(sys.argv[1],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_XML))\n"
        "open(sys.argv[2],'wb').write(plistlib.dumps(d,fmt=plistlib.FMT_BINARY))",
        {(dir.path() / "FMT_XML.plist").string(), (dir.path() / "FMT_BINARY.plist").string()}));
    for (const char* fmt : {"FMT_XML", "FMT_BINARY"}) {
        const auto theirs = dir.path() / (std::string(fmt) + ".plist");
        // The reader detects each format itself; 1 << 20 bytes is a read limit far above these
        // small files.
        const auto value = PropertyListSerialization::propertyListWithData(
            *kivo::readFileContents(theirs.string(), 1 << 20));
        ASSERT_TRUE(value) << fmt;
        EXPECT_EQ(*value, Value(Value::Dictionary{{"name", Value("Py")},
                                                  {"big", Value(-5)},
                                                  {"r", Value(0.25)},
                                                  {"b", Value(false)},
                                                  {"data", Value(Value::Data{0, 255})},
                                                  {"a", Value(Value::Array{Value(1), Value(Value::Dictionary{{"k", Value("v")}})})}}))
            << fmt;
    }
}
