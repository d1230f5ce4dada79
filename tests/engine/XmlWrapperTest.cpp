/*
 * Tests XMLwrapper end to end: building a tree with beginBranch, the addParameter calls and
 * endBranch, serialising it with getXMLdata, saving and loading plain and gzip files, and reading
 * values back through enterBranch and the getParameter calls. writeSample and readBack form a
 * pair: one writes a fixed branch and the other walks the same layout, giving the string
 * kSampleValues. The read tests also check the numbered trace lines printed to stdout, the error
 * codes for bad input, and that a wrapper stays usable after a failure. File tests run inside a
 * fresh MiscTempFolder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <zlib.h>

#include "engine/Misc/XMLwrapper.h"
#include "MiscTempFolder.h"
#include "StrictXml.h"

namespace {

// getXMLdata hands back a buffer to be released with std::free; this deleter lets Text free it
// even when an ASSERT leaves the test early.
struct FreeText {
    void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// Takes ownership of the serialised text and copies it; a null result becomes an empty string, as
// happens when the wrapper holds no tree.
std::string serialise(XMLwrapper& xml) {
    Text text(xml.getXMLdata());
    return text ? std::string(text.get()) : std::string();
}

// A document with one branch of every parameter kind.
void writeSample(XMLwrapper& xml) {
    // SAMPLE holds one parameter of each kind plus a nested VOICE with id 3; the title carries
    // every markup character to test escaping, and the empty string tests an element with no text.
    xml.beginBranch("SAMPLE");
    xml.addParameter_Int("volume", 100);
    xml.addParameter_Int("negative", -5);
    xml.addParameter_Real("tenth", 0.1f);
    xml.addParameter_Real("precise", 1234.5678f);
    xml.addParameter_Bool("on", 1);
    xml.addParameter_Bool("off", 0);
    xml.addParameter_String("title", "Chorus <one> & \"two\"");
    xml.addParameter_String("empty", "");
    xml.beginBranch("VOICE", 3);
    xml.addParameter_Int("pan", 64);
    xml.endBranch();
    xml.endBranch();
}

// Enters SAMPLE and VOICE and exits both, so the wrapper ends back at the root and the same
// wrapper can be read again later.
std::string readBack(XMLwrapper& xml) {
    std::string seen;
    EXPECT_TRUE(xml.enterBranch("SAMPLE"));
    seen += std::to_string(xml.getParameter_Int("volume", 0)) + ";";
    // Read through the ranged call with -10..10, so -5 lies inside the range and comes back
    // unchanged.
    seen += std::to_string(xml.getParameter("negative", 0, -10, 10)) + ";";
    EXPECT_EQ(xml.getParameter_Real("tenth", 0.0f), 0.1f);
    EXPECT_EQ(xml.getParameter_Real("precise", 0.0f), 1234.57f);  // six significant digits
    // The defaults are the opposite of the stored values, so "10" only appears when both booleans
    // are really read.
    seen += std::to_string(xml.getParameter_Bool("on", 0)) + std::to_string(xml.getParameter_Bool("off", 1)) + ";";
    char buffer[64];
    xml.getParameter_String("title", buffer, sizeof buffer);
    seen += std::string(buffer) + ";";
    xml.getParameter_String("empty", buffer, sizeof buffer);
    seen += std::string(buffer) + ";";
    EXPECT_TRUE(xml.enterBranch("VOICE", 3));
    // Expects the id of the entered VOICE branch, 3.
    seen += std::to_string(xml.getBranchID(0, 0)) + ";";
    seen += std::to_string(xml.getParameter_Int("pan", 0));
    xml.exitBranch();
    xml.exitBranch();
    return seen;
}

// Traced from writeSample: volume, negative, "1" and "0" from on and off, the title with its
// escapes undone, nothing for the empty string, then VOICE's id 3 and pan 64.
const char kSampleValues[] = "100;-5;10;Chorus <one> & \"two\";;3;64";

// The exact text of a new wrapper with nothing added: the INFORMATION and BASE_PARAMETERS branches
// come first, so any change to the fixed parameters or their layout breaks this comparison.
const char kFreshDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE Harvane-data>\n"
    "<Harvane-data version-major=\"1\" version-minor=\"1\"\nHarvane-author=\"Velmaro\">\n"  // wrapped by Mini-XML
    "<INFORMATION>\n"
    "<par_bool name=\"pad_engine_used\" value=\"no\" />\n"
    "</INFORMATION>\n"
    "<BASE_PARAMETERS>\n"
    "<par name=\"max_midi_parts\" value=\"16\" />\n"
    "<par name=\"max_kit_items_per_instrument\" value=\"16\" />\n"
    "<par name=\"max_system_effects\" value=\"4\" />\n"
    "<par name=\"max_insertion_effects\" value=\"8\" />\n"
    "<par name=\"max_instrument_effects\" value=\"3\" />\n"
    "<par name=\"max_additive_voices\" value=\"8\" />\n"
    "</BASE_PARAMETERS>\n"
    "</Harvane-data>\n";

// A stored document around the given content of the root.
std::string document(const std::string& content) {
    // Builds a root with version attributes but no DOCTYPE or author, for hand-made inputs to
    // putXMLdata and to files.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Harvane-data version-major=\"1\" version-minor=\"1\">" +
           content + "</Harvane-data>\n";
}

// Compresses through zlib at level 9 ("wb9"), apart from the wrapper's own writer, so the load
// tests also read gzip made elsewhere; a failing ASSERT here only returns from this helper.
void writeGzip(const std::string& file, const std::string& content) {
    gzFile gz = gzopen(file.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
    gzclose(gz);
}

class XmlWrapperFiles : public ::testing::Test {
protected:
    MiscTempFolder folder;
};

}  // namespace

TEST(XmlWrapper, FreshDocumentHasItsFixedStructure) {
    XMLwrapper xml;
    EXPECT_EQ(serialise(xml), kFreshDocument);
    // Each serialisation adds one more information entry.
    const std::string second = serialise(xml);
    // The search resumes one character after each hit, so each occurrence is counted once.
    size_t entries = 0;
    for (size_t at = second.find("pad_engine_used"); at != std::string::npos;
         at = second.find("pad_engine_used", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

// Only the tail is compared, because the fixed INFORMATION and BASE_PARAMETERS branches come
// before the user's branches.
TEST(XmlWrapper, WrittenValuesKeepTheirForms) {
    XMLwrapper xml;
    writeSample(xml);
    const std::string text = serialise(xml);
    const char* expected =
        "<SAMPLE>\n"
        "<par name=\"volume\" value=\"100\" />\n"
        "<par name=\"negative\" value=\"-5\" />\n"
        "<par_real name=\"tenth\" value=\"0.1\" />\n"
        "<par_real name=\"precise\" value=\"1234.57\" />\n"
        "<par_bool name=\"on\" value=\"yes\" />\n"
        "<par_bool name=\"off\" value=\"no\" />\n"
        "<string name=\"title\">Chorus &lt;one&gt; &amp; &quot;two&quot;</string>\n"
        "<string name=\"empty\"></string>\n"
        "<VOICE id=\"3\">\n"
        "<par name=\"pan\" value=\"64\" />\n"
        "</VOICE>\n"
        "</SAMPLE>\n"
        "</Harvane-data>\n";
    // Checked first because substr throws when its start lies past the end, and size minus strlen
    // would wrap around as size_t.
    ASSERT_GE(text.size(), std::strlen(expected));
    EXPECT_EQ(text.substr(text.size() - std::strlen(expected)), expected);
}

TEST_F(XmlWrapperFiles, SavedDocumentIsPlainStrictXmlAndReadsBackIdentically) {
    XMLwrapper xml;
    writeSample(xml);
    const std::string file = folder.file("sample.xml");
    ASSERT_EQ(xml.saveXMLfile(file.c_str()), 0);
    const std::string stored = MiscTempFolder::read(file);
    // rfind anchored at 0 returns 0 only when the text starts with the declaration.
    EXPECT_EQ(stored.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << "declaration opens line 1";
    // An empty result means xmllint accepted the file.
    EXPECT_EQ(strictParse(file), "");

    XMLwrapper reader;
    ASSERT_EQ(reader.loadXMLfile(file.c_str()), 0);
    EXPECT_EQ(reader.version.Major, 1);
    EXPECT_EQ(reader.version.Minor, 1);
    EXPECT_EQ(readBack(reader), kSampleValues);
}

TEST_F(XmlWrapperFiles, GzipAndPlainFilesReadTheSame) {
    XMLwrapper xml;
    writeSample(xml);
    Text text(xml.getXMLdata());
    const std::string plain = folder.file("plain.xml");
    const std::string packed = folder.file("packed.xml");
    const std::string written = folder.file("written.xml");
    // Three copies of the same text: dosavefile with 0, zlib's own gzip, and dosavefile with 5,
    // which must begin with the gzip magic bytes 1f 8b.
    ASSERT_EQ(xml.dosavefile(plain.c_str(), 0, text.get()), 0);
    writeGzip(packed, text.get());
    ASSERT_EQ(xml.dosavefile(written.c_str(), 5, text.get()), 0);  // the gzip writer
    EXPECT_NE(MiscTempFolder::read(packed), MiscTempFolder::read(plain));
    EXPECT_EQ(MiscTempFolder::read(written).substr(0, 2), "\x1f\x8b");

    // Each file gets a fresh reader, so no state carries over from one load to the next.
    for (const std::string& file : {plain, packed, written}) {
        XMLwrapper reader;
        ASSERT_EQ(reader.loadXMLfile(file.c_str()), 0) << file;
        EXPECT_EQ(readBack(reader), kSampleValues) << file;
    }
    // Only the written files are in the folder: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 3);
}

// putXMLdata parses the text directly, with no file; stdout is captured only to silence the trace
// lines and is dropped at the end.
TEST(XmlWrapper, StoredValuesAreReadWithDefaultsAndClamping) {
    XMLwrapper xml;
    ASSERT_TRUE(xml.putXMLdata(document("<V>"
                                        "<par name=\"big\" value=\"300\"/>"
                                        "<par name=\"small\" value=\"-300\"/>"
                                        "<par name=\"word\" value=\"abc\"/>"
                                        "<par name=\"huge\" value=\"99999999999999999999\"/>"
                                        "<par name=\"novalue\"/>"
                                        "<par_real name=\"r\" value=\"7.5\"/>"
                                        "<par_real name=\"nan\" value=\"nan\"/>"
                                        "<par_real name=\"inf\" value=\"1e999\"/>"
                                        "<par_bool name=\"yes\" value=\"yes\"/>"
                                        "<par_bool name=\"Yes\" value=\"Yes\"/>"
                                        "<par_bool name=\"no\" value=\"no\"/>"
                                        "<par_bool name=\"one\" value=\"1\"/>"
                                        "<par_bool name=\"true\" value=\"true\"/>"
                                        "<par_bool name=\"novalue\"/>"
                                        "<string name=\"long\">abcdef</string>"
                                        "<string name=\"nested\"><x/></string>"
                                        "<string name=\"blank\"></string>"
                                        "</V>")
                                   .c_str()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(xml.enterBranch("V"));
    const struct {
        const char* name;
        int defaultValue, min, max, expected;
    } ints[] = {
        {"big", 0, 0, 127, 127},      {"small", 0, 0, 127, 0},        {"word", 50, 10, 127, 10},
        {"huge", 0, 0, 1000, 1000},   {"missing", 200, 0, 127, 200}, {"novalue", -7, 0, 127, -7},
    };
    for (const auto& c : ints) EXPECT_EQ(xml.getParameter(c.name, c.defaultValue, c.min, c.max), c.expected) << c.name;
    // Without a range, getParameter_Int still caps 300 at 127.
    EXPECT_EQ(xml.getParameter_Int("big", 0), 127);

    EXPECT_EQ(xml.getParameter_Real("r", 0.0f), 7.5f);
    // Unlike the int defaults, the real default 5.0 is clamped to the max 1.0.
    EXPECT_EQ(xml.getParameter_Real("missing", 5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(xml.getParameter_Real("r", 0.0f, 0.0f, 1.0f), 1.0f);
    // A stored "nan" gives the default, with or without a range, while 1e999 overflows and is
    // clamped to the max 1.0.
    EXPECT_EQ(xml.getParameter_Real("nan", 0.25f), 0.25f);
    EXPECT_EQ(xml.getParameter_Real("nan", 0.25f, 0.0f, 1.0f), 0.25f);
    EXPECT_EQ(xml.getParameter_Real("inf", 0.0f, -1.0f, 1.0f), 1.0f);

    const struct {
        const char* name;
        int defaultValue, expected;
    } bools[] = {{"yes", 0, 1}, {"Yes", 0, 1}, {"no", 1, 0},     {"one", 0, 0},
                 {"true", 0, 0}, {"novalue", 5, 5}, {"missing", 3, 3}};
    for (const auto& c : bools) EXPECT_EQ(xml.getParameter_Bool(c.name, c.defaultValue), c.expected) << c.name;

    char small[4] = {'x', 'x', 'x', 'x'};
    // A 4-byte buffer takes three characters and the terminator, so "abcdef" becomes "abc".
    xml.getParameter_String("long", small, sizeof small);
    EXPECT_STREQ(small, "abc");
    char buffer[16];
    for (const char* name : {"nested", "blank", "missing"}) {
        // The buffer is filled with 'x' first, so a missing terminator would show; an element
        // child, empty text and a missing name all give "".
        std::memset(buffer, 'x', sizeof buffer);
        xml.getParameter_String(name, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "") << name;
    }
    testing::internal::GetCapturedStdout();
}

// Each lookup prints a numbered line, indented one tab per entered branch. p's 9 is shown after
// clamping to 5; the ranged real call at (10) and (11) prints two lines; failed enterBranch calls
// push nothing, so one exitBranch returns to the root and the final A line has no tab.
TEST(XmlWrapper, TraceLines) {
    XMLwrapper xml;
    ASSERT_TRUE(xml.putXMLdata(document("<A><par name=\"p\" value=\"9\"/><par name=\"q\"/>"
                                        "<par_bool name=\"b\" value=\"yes\"/><par_bool name=\"c\"/>"
                                        "<par_real name=\"r\" value=\"0.5\"/>"
                                        "<string name=\"s\">hi</string><string name=\"n\"><x/></string>"
                                        "<string name=\"e\"></string>"
                                        "<B id=\"2\"/></A>")
                                   .c_str()));
    testing::internal::CaptureStdout();
    xml.enterBranch("A");
    xml.getParameter("p", 1, 0, 5);
    xml.getParameter("q", 1, 0, 5);
    xml.getParameter("z", 1, 0, 5);
    xml.getParameter_Bool("b", 0);
    xml.getParameter_Bool("c", 0);
    xml.getParameter_Bool("z", 0);
    xml.getParameter_Real("r", 1.0f);
    xml.getParameter_Real("z", 1.0f);
    xml.getParameter_Real("r", 1.0f, 0.0f, 0.25f);
    char buffer[8];
    xml.getParameter_String("s", buffer, sizeof buffer);
    xml.getParameter_String("n", buffer, sizeof buffer);
    xml.getParameter_String("e", buffer, sizeof buffer);
    xml.getParameter_String("z", buffer, sizeof buffer);
    xml.enterBranch("B", 2);
    xml.exitBranch();
    xml.enterBranch("B", 3);
    xml.enterBranch("C");
    xml.exitBranch();
    xml.enterBranch("A");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "(1) name: A\n"
              "\t(2) name: p, default: 1, min: 0, max: 5, value: 5\n"
              "\t(3) name: q, default: 1, min: 0, max: 5, (no value)\n"
              "\t(4) name: z, default: 1, min: 0, max: 5, (not defined)\n"
              "\t(5) name: b, default: 0, value: 1\n"
              "\t(6) name: c, default: 0, value: (no value)\n"
              "\t(7) name: z, default: 0 (not defined)\n"
              "\t(8) name: r, default: 1.000000, value: 0.500000\n"
              "\t(9) name: z, default: 1.000000\n"
              "\t(10) name: r, default: 1.000000, value: 0.500000\n"
              "\t(11) name: r, default: 1.000000, min: 0.000000, max: 0.250000, value: 0.250000\n"
              "\t(12) name: s, param: hi\n"
              "\t(13) name: n, param: (no opaque child type)\n"
              "\t(14) name: e, param: (no child node)\n"
              "\t(15) name: z, param: (not defined)\n"
              "\t(16) name: B, id: 2\n"
              "\t(17) name: B, id: 3, (not defined)\n"
              "\t(18) name: C (not defined)\n"
              "(19) name: A\n");
}

// endBranch on an empty stack only prints a message; a lookup with no branch entered searches the
// root, where max_midi_parts (which lives in BASE_PARAMETERS) is not found.
TEST(XmlWrapper, ParentStackMisuseIsReported) {
    XMLwrapper xml;
    testing::internal::CaptureStdout();
    xml.endBranch();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BUG!: XMLwrapper::pop() - empty parentstack\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(xml.getParameter("max_midi_parts", 0, 0, 127), 0);  // searched at the root
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BUG!: XMLwrapper::peek() - empty parentstack\n"
              "(1) name: max_midi_parts, default: 0, min: 0, max: 127, (not defined)\n");

    XMLwrapper deep;
    testing::internal::CaptureStdout();
    // 99 nested branches fit silently; the 100th reports a full stack, yet the tree still
    // serialises.
    for (int i = 1; i <= 99; ++i) deep.beginBranch("B");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    deep.beginBranch("B");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BUG!: XMLwrapper::push() - full parentstack\n");
    EXPECT_FALSE(serialise(deep).empty());
}

// Quotes and markup in names and text must come back as plain characters after a round trip: the
// injected "evil" element is never found and keeps its default -1, and the quoted name still maps
// to its value 1.
TEST(XmlWrapper, MarkupInNamesAndTextCannotInjectElements) {
    XMLwrapper xml;
    xml.beginBranch("B");
    xml.addParameter_String("n\"<a>", "</string><par name=\"evil\" value=\"1\"/><string>");
    xml.addParameter_Int("quote\" value=\"9", 1);
    xml.endBranch();
    Text text(xml.getXMLdata());

    XMLwrapper reader;
    ASSERT_TRUE(reader.putXMLdata(text.get()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.enterBranch("B"));
    EXPECT_EQ(reader.getParameter("evil", -1, -1, 127), -1);
    char buffer[128];
    reader.getParameter_String("n\"<a>", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "</string><par name=\"evil\" value=\"1\"/><string>");
    EXPECT_EQ(reader.getParameter("quote\" value=\"9", 0, 0, 127), 1);
    testing::internal::GetCapturedStdout();
}

TEST_F(XmlWrapperFiles, BadFilesGiveTheLoadErrorCodesAndLeaveTheWrapperUsable) {
    XMLwrapper good;
    writeSample(good);
    Text text(good.getXMLdata());
    const std::string full(text.get());

    // Cases for each load error: -1 where the file cannot be opened or decompressed, -2 where the
    // text does not parse, -3 where it parses but the root is some other element.
    folder.write("notxml.xml", "hello, world");
    folder.write("truncated.xml", full.substr(0, full.size() / 2));
    folder.write("noroot.xml", "<?xml version=\"1.0\"?>\n<other><par name=\"a\" value=\"1\"/></other>\n");
    folder.write("empty.xml", "");
    folder.write("binary.xml", std::string("\x00\x01\x02<\xff\xfe", 6));
    writeGzip(folder.file("packed.xml"), full);
    const std::string packed = MiscTempFolder::read(folder.file("packed.xml"));
    std::string corrupt = packed;
    // Flips bits in a middle byte of the gzip stream so that decompression fails.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x5a);
    folder.write("corrupt.gz", corrupt);
    folder.write("cut.gz", packed.substr(0, packed.size() - 6));  // no complete trailer
    folder.write("header.gz", packed.substr(0, 12));

    const struct {
        std::string file;
        int expected;
    } cases[] = {
        {folder.file("missing.xml"), -1},   {folder.path.string(), -1},          {folder.file("notxml.xml"), -2},
        {folder.file("truncated.xml"), -2}, {folder.file("noroot.xml"), -3},     {folder.file("empty.xml"), -2},
        {folder.file("binary.xml"), -2},    {folder.file("corrupt.gz"), -1},     {folder.file("cut.gz"), -1},
        {folder.file("header.gz"), -1},
    };
    // One wrapper is reused across every failure, and putXMLdata plus readBack after each case
    // shows the failure left nothing behind.
    XMLwrapper xml;
    for (const auto& c : cases) {
        EXPECT_EQ(xml.loadXMLfile(c.file.c_str()), c.expected) << c.file;
        // The same wrapper reads a good document afterwards.
        ASSERT_TRUE(xml.putXMLdata(full.c_str())) << c.file;
        EXPECT_EQ(readBack(xml), kSampleValues) << c.file;
    }
    // putXMLdata rejects null, mismatched or unclosed tags, a wrong root, text before the root and
    // a lone declaration, yet accepts an empty Harvane-data root.
    EXPECT_FALSE(xml.putXMLdata(nullptr));
    EXPECT_FALSE(xml.putXMLdata("<a><b></a>"));
    EXPECT_FALSE(xml.putXMLdata("<Harvane-data><x></Harvane-data>"));
    EXPECT_FALSE(xml.putXMLdata("<a/>"));
    EXPECT_FALSE(xml.putXMLdata("hello <Harvane-data/>"));
    EXPECT_FALSE(xml.putXMLdata("<?xml version=\"1.0\"?>"));
    EXPECT_TRUE(xml.putXMLdata("<Harvane-data/>"));
}

// Files that are no regular file, or hold more than the 10 MB limit, are refused at once;
// compressed content past the limit falls back to the stored bytes, which are no document.
TEST_F(XmlWrapperFiles, LargeAndSpecialFilesAreRefusedWithoutReadingThem) {
    // 11,000,000 bytes of padding exceed the limit only after decompression, so big.gz parses the
    // stored bytes and gives -2, while the 20 MiB (20u << 20) plain file is refused with -1.
    const std::string padding(11000000, ' ');
    folder.write("big.xml", document(std::string(20u << 20, ' ')));
    writeGzip(folder.file("big.gz"), document(padding));
    // A FIFO with no writer would block an open for reading, and /dev/zero never ends, so neither
    // must be read.
    ASSERT_EQ(::mkfifo(folder.file("fifo.xml").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder.path / "zero.xml");
    // Two gzip members read as one text.
    const std::string whole = document("<par name=\"a\" value=\"1\" />");
    writeGzip(folder.file("members.gz"), whole.substr(0, whole.size() / 2));
    {
        // Opening with "ab9" appends a second gzip member, which splits the document in two.
        gzFile gz = gzopen(folder.file("members.gz").c_str(), "ab9");
        ASSERT_NE(gz, nullptr);
        const std::string rest = whole.substr(whole.size() / 2);
        gzwrite(gz, rest.data(), static_cast<unsigned>(rest.size()));
        gzclose(gz);
    }

    const struct {
        const char* name;
        int expected;
    } cases[] = {{"big.xml", -1}, {"fifo.xml", -1}, {"zero.xml", -1}, {"big.gz", -2}, {"members.gz", 0}};
    for (const auto& c : cases) {
        const std::string file = folder.file(c.name);
        // Each load runs on its own thread so a blocked reader cannot hang the test; file is
        // captured by reference and stays valid because the inner loop waits until the reader
        // returns.
        auto pending = std::async(std::launch::async, [&file] {
            XMLwrapper xml;
            return xml.loadXMLfile(file.c_str());
        });
        // A blocked reader never returns; one that works may be slow on a loaded machine.
        if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Give every reader stuck on the FIFO a writer, so that the test can end.
            while (pending.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                if (const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
            ADD_FAILURE() << c.name << " blocked the reader";
            continue;
        }
        EXPECT_EQ(pending.get(), c.expected) << c.name;
    }
}

TEST_F(XmlWrapperFiles, SavingFailsCleanlyWhereNoFileCanBeMade) {
    // A regular file named "file" makes "file/under.xml" impossible to create; the folder itself
    // is also used as a target, and dosavefile gets a missing folder.
    folder.write("file", "x");
    XMLwrapper xml;
    EXPECT_EQ(xml.saveXMLfile(folder.file("file/under.xml").c_str()), -1);
    EXPECT_EQ(xml.saveXMLfile(folder.path.string().c_str()), -1);
    EXPECT_EQ(xml.dosavefile(folder.file("nofolder/x.xml").c_str(), 3, "text"), -1);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

// checkFileInformation returns 1 when it finds INFORMATION and reads pad_engine_used from it, 0
// when the branch is absent or malformed, and -1 for a missing file; it leaves no tree, so
// getXMLdata gives null and saveXMLfile -2.
TEST_F(XmlWrapperFiles, FileInformation) {
    XMLwrapper writer;
    const std::string file = folder.file("doc.xml");
    ASSERT_EQ(writer.saveXMLfile(file.c_str()), 0);
    folder.write("yes.xml", document("<INFORMATION><par_bool name=\"pad_engine_used\" value=\"yes\"/></INFORMATION>"));
    folder.write("none.xml", document("<BASE_PARAMETERS/>"));
    folder.write("reversed.xml", document("</INFORMATION><INFORMATION>"));
    folder.write("broken.xml", document("<INFORMATION><par_bool </INFORMATION>"));

    XMLwrapper xml;
    EXPECT_EQ(xml.checkFileInformation(file.c_str()), 1);
    EXPECT_FALSE(xml.getPadEngineUsed());
    EXPECT_EQ(xml.getTree(), nullptr);
    EXPECT_EQ(xml.checkFileInformation(folder.file("yes.xml").c_str()), 1);
    EXPECT_TRUE(xml.getPadEngineUsed());
    EXPECT_EQ(xml.checkFileInformation(folder.file("none.xml").c_str()), 0);
    EXPECT_FALSE(xml.getPadEngineUsed());
    EXPECT_EQ(xml.checkFileInformation(folder.file("reversed.xml").c_str()), 0);
    EXPECT_EQ(xml.checkFileInformation(folder.file("broken.xml").c_str()), 0);
    EXPECT_EQ(xml.checkFileInformation(folder.file("missing.xml").c_str()), -1);
    EXPECT_EQ(xml.getTree(), nullptr);
    EXPECT_EQ(xml.getXMLdata(), nullptr);
    EXPECT_EQ(xml.saveXMLfile(folder.file("none-out.xml").c_str()), -2);
}
