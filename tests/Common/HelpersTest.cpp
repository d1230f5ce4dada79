/*
 * Tests shared helpers. ensureDirectoryExists creates folders and logs failures. getPaths takes
 * the documents and resources locations from environment variables. stringValue turns a 32-bit
 * four-character code into text. The tests also cover uniqueName, the fixed capitals list and the
 * MIDI constants. drainMainQueue returns what was logged, so tests drain it before a call and then
 * compare exactly what that call wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Common/FolderHelpers.h"
#include "Common/MIDIConstants.h"
#include "Common/TextHelpers.h"
#include "support/TestHelpers.h"

using kivo::test::drainMainQueue;
using kivo::test::ScopedEnv;
using kivo::test::TempDir;

namespace {
std::size_t codePoints(const std::string& utf8) {
    std::size_t n = 0;
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a new code point.
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

TEST(EnsureDirectoryExists, CreatesMissingFoldersAndReportsWhatIsInTheWay) {
    TempDir dir;
    // Drains anything queued earlier so that only this test's logging is compared.
    drainMainQueue();

    // Missing three levels deep: made with all parents, nothing logged.
    const URL deep = URL::fileURLWithPath(dir.str() + "/Presets/User/Deep", true);
    EXPECT_TRUE(ensureDirectoryExists(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep.path()));
    // Existing folder: true, nothing logged.
    EXPECT_TRUE(ensureDirectoryExists(deep));
    EXPECT_EQ(drainMainQueue(), "");

    // A regular file where the folder should be: false, the file untouched, one ERROR line.
    const std::string filePath = dir.str() + "/Presets/User/file";
    std::ofstream(filePath) << "keep";
    // The log ends with the system's error text for the failed create, here "File exists".
    EXPECT_FALSE(ensureDirectoryExists(URL::fileURLWithPath(filePath)));
    EXPECT_EQ(drainMainQueue(), "ensureDirectoryExists() : ERROR: Creating required directory '" + filePath +
                                    "' failed: File exists\n");
    std::ifstream in(filePath);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");

    // Creation that fails (a path under a regular file): false and the system's description.
    const std::string under = filePath + "/sub/dir";
    EXPECT_FALSE(ensureDirectoryExists(URL::fileURLWithPath(under)));
    EXPECT_EQ(drainMainQueue(), "ensureDirectoryExists() : ERROR: Creating required directory '" + under +
                                    "' failed: Not a directory\n");
}

TEST(GetPaths, SetsAndLogsDocumentsThenResources) {
    TempDir dir;
    drainMainQueue();
    {
        // KIVO_DOCUMENTS and KIVO_RESOURCES set the two paths directly. The shared audio and MIDI
        // URLs stay unset.
        ScopedEnv documents("KIVO_DOCUMENTS", dir.str() + "/Documents");
        ScopedEnv resources("KIVO_RESOURCES", dir.str() + "/resources");
        getPaths();
        EXPECT_EQ(drainMainQueue(),
                  "AudioUnitViewController::getPaths() : Audio Unit's documents path is: " + dir.str() +
                      "/Documents\nAudioUnitViewController::getPaths() : Audio Unit's resources path is: " + dir.str() +
                      "/resources\n");
        EXPECT_EQ(documentsURL()->path(), dir.str() + "/Documents");
        EXPECT_EQ(resourcesURL()->path(), dir.str() + "/resources");
        EXPECT_FALSE(sharedURLAudio().has_value());
        EXPECT_FALSE(sharedURLMIDI().has_value());
    }
    {
        ScopedEnv documents("KIVO_DOCUMENTS", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        // With KIVO_DOCUMENTS, XDG_DATA_HOME and HOME all unset, there is no source for the
        // documents path. Only the first logged line, the error, is checked.
        getPaths();
        const std::string out = drainMainQueue();
        EXPECT_EQ(out.substr(0, out.find('\n') + 1),
                  "AudioUnitViewController::getPaths() : ERROR: Audio Unit's documents path is nil.\n");
        EXPECT_FALSE(documentsURL().has_value());
    }
}

TEST(StringValue, ShowsFourCharacterCodesInWritingOrder) {
    // The most significant byte becomes the first character, so each code reads in the order it is
    // written.
    EXPECT_EQ(stringValue(0x61756D66), "aumf");
    EXPECT_EQ(stringValue(0x6B5A6C78), "kZlx");
    EXPECT_EQ(stringValue(0x564C4D52), "VLMR");
    // Zero gives four NUL characters, not an empty string.
    EXPECT_EQ(stringValue(0), std::string(4, '\0'));
    // Bytes above 127 go through the Mac OS Roman table: 0xA5 bullet, 0x8A a-umlaut, 0xDB euro, 0xFF caron.
    const std::string high = stringValue(0xA58ADBFF);
    EXPECT_EQ(high, "\u2022\u00E4\u20AC\u02C7");
    // Each high byte maps to one code point, even though it takes several UTF-8 bytes.
    EXPECT_EQ(codePoints(high), 4u);
}

TEST(UniqueName, FreshEachTimeWithOrWithoutPrefix) {
    const std::string a = uniqueName("take");
    const std::string b = uniqueName("take");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("take-", 0), 0u);
    EXPECT_EQ(b.rfind("take-", 0), 0u);
    // With nullopt no prefix and no dash are added. An empty string still adds the dash.
    EXPECT_NE(uniqueName(std::nullopt).front(), '-');
    EXPECT_EQ(uniqueName(std::string()).front(), '-');
}

TEST(Capitals, HoldsTheFixedList) {
    const auto& list = capitals();
    ASSERT_EQ(list.size(), 197u);
    EXPECT_EQ(list.front(), "Kabul");
    EXPECT_EQ(list.back(), "Harare");
    EXPECT_EQ(list[44], "Copenagen");
    EXPECT_EQ(list[29], "Yaoundé");
    // The accented letter must be the single precomposed code point, not e followed by a combining
    // accent.
    EXPECT_EQ(list[29], "Yaound\u00E9");  // precomposed
    // All 197 entries are distinct.
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), 197u);
}

TEST(MIDIConstants, HoldTheirValues) {
    struct Row {
        std::uint8_t value;
        int expected;
    };
    // Some names share a value, such as STATUS_META with STATUS_RESERVED4, so the table checks
    // values only, not uniqueness.
    const Row rows[] = {
        {STATUS_NOTEOFF, 0x80}, {STATUS_NOTEON, 0x90}, {STATUS_PPRESSURE, 0xA0}, {STATUS_CONTROLLER, 0xB0},
        {STATUS_PROGRAM, 0xC0}, {STATUS_CPRESSURE, 0xD0}, {STATUS_PITCHBEND, 0xE0}, {STATUS_SYSEX, 0xF0},
        {STATUS_TIMECODE, 0xF1}, {STATUS_SONGPOSITION, 0xF2}, {STATUS_SONGSELECT, 0xF3}, {STATUS_RESERVED1, 0xF4},
        {STATUS_RESERVED2, 0xF5}, {STATUS_TUNEREQUEST, 0xF6}, {STATUS_EOX, 0xF7}, {STATUS_TIMINGCLOCK, 0xF8},
        {STATUS_RESERVED3, 0xF9}, {STATUS_START, 0xFA}, {STATUS_CONTINUE, 0xFB}, {STATUS_STOP, 0xFC},
        {STATUS_RESERVED4, 0xFD}, {STATUS_ACTIVESENSING, 0xFE}, {STATUS_RESET, 0xFF}, {STATUS_META, 0xFD},
        {CONTROLLER_BANKSELECT_MSB, 0}, {CONTROLLER_MODWHEEL, 1}, {CONTROLLER_003, 3}, {CONTROLLER_DATA_MSB, 6},
        {CONTROLLER_VOLUME, 7}, {CONTROLLER_008, 8}, {CONTROLLER_009, 9}, {CONTROLLER_PAN, 10},
        {CONTROLLER_EXPRESSION, 11}, {CONTROLLER_016, 16}, {CONTROLLER_017, 17}, {CONTROLLER_018, 18},
        {CONTROLLER_019, 19}, {CONTROLLER_020, 20}, {CONTROLLER_021, 21}, {CONTROLLER_022, 22},
        {CONTROLLER_023, 23}, {CONTROLLER_024, 24}, {CONTROLLER_025, 25}, {CONTROLLER_026, 26},
        {CONTROLLER_027, 27}, {CONTROLLER_028, 28}, {CONTROLLER_029, 29}, {CONTROLLER_030, 30},
        {CONTROLLER_031, 31}, {CONTROLLER_BANKSELECT_LSB, 32}, {CONTROLLER_SUSTAIN, 64}, {CONTROLLER_PORTA, 65},
        {CONTROLLER_HOLD2, 69}, {CONTROLLER_RESONANCE, 71}, {CONTROLLER_RELEASE, 72}, {CONTROLLER_ATTACK, 73},
        {CONTROLLER_CUTOFF, 74}, {CONTROLLER_DECAY, 75}, {CONTROLLER_SUSTAIN2, 76}, {CONTROLLER_102, 102},
        {CONTROLLER_103, 103}, {CONTROLLER_104, 104}, {CONTROLLER_105, 105}, {CONTROLLER_106, 106},
        {CONTROLLER_107, 107}, {CONTROLLER_108, 108}, {CONTROLLER_109, 109}, {CONTROLLER_110, 110},
        {CONTROLLER_111, 111}, {CONTROLLER_112, 112}, {CONTROLLER_SOUNDS_OFF, 120},
        {CONTROLLER_RESET_CONTROLLERS, 121}, {CONTROLLER_NOTES_OFF, 123}, {META_SEQUENCENUMBER, 0},
        {META_TEXT, 1}, {META_COPYRIGHT, 2}, {META_TRACKNAME, 3}, {META_INSTRUMENTNAME, 4}, {META_LYRICS, 5},
        {META_MARKER, 6}, {META_CUEPOINT, 7}, {META_PROGRAMNAME, 8}, {META_DEVICENAME, 9},
        {META_CHANNELPREFIX, 0x20}, {META_MIDIPORT, 0x21}, {META_EOT, 0x2F}, {META_SETTEMPO, 0x51},
        {META_SMTPOFFSET, 0x54}, {META_TIMESIGNATURE, 0x58}, {META_KEYSIGNATURE, 0x59}, {META_SPECIFIC, 0x7F},
        {META_SYSEX, 0xF0}, {META_UNKNOWN, 0xFF}, {META_EXTENDEDNOTE, 0xF1}, {META_AUPARAMETER, 0xF2},
        {META_AUPRESET, 0xF3},
    };
    // Rows have no names, so a failure reports its row index.
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].value, rows[i].expected) << "row " << i;
    // A note-on for channel 16 carries STATUS_NOTEON only in its high four bits.
    const std::uint8_t noteOnChannel16 = STATUS_NOTEON | 0x0F;
    EXPECT_EQ(noteOnChannel16, 0x9F);
    EXPECT_EQ(noteOnChannel16 & 0xF0, STATUS_NOTEON);
    EXPECT_NE(noteOnChannel16, STATUS_NOTEON);
}
