/*
 * Checks the configuration object through its whole life: the values the constructor sets, what
 * init fills in, the fixed layout saveConfig writes, and how readConfig clamps, rounds, keeps or
 * empties settings. Each file test writes an XML document into a per-test temporary folder through
 * the ConfigFiles fixture and then reads it back. Standard output is captured around reads and
 * discarded, so their messages stay out of the test log. Tables of pointers to int members let one
 * loop check many settings and print the name of any that fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/Misc/Config.h"
#include "MiscTempFolder.h"

namespace {

// A configuration file around the given content of its CONFIGURATION branch.
std::string configFile(const std::string& settings) {
    // The settings text is pasted in unescaped, so callers pass ready-made XML elements rather
    // than plain values.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Harvane-data>\n"
           "<Harvane-data version-major=\"1\" version-minor=\"1\">\n<CONFIGURATION>\n" +
           settings + "\n</CONFIGURATION>\n</Harvane-data>\n";
}

// Builds one integer element in the same form saveConfig writes, e.g. par("oscil_size", 513) gives
// <par name="oscil_size" value="513" />.
std::string par(const std::string& name, int value) {
    return "<par name=\"" + name + "\" value=\"" + std::to_string(value) + "\" />";
}

// Gives each test its own temporary folder, so file names can repeat across tests without
// clashing.
class ConfigFiles : public ::testing::Test {
protected:
    // Reads a file with the given settings into the configuration.
    void read(Config& c, const std::string& settings) {
        // The file name is always the same, so a second read call in one test overwrites the first
        // file; MissingSettingsAndFolders relies on that.
        folder.write("harvaneXML.cfg", configFile(settings));
        // Capture and GetCapturedStdout must come in pairs; the captured text is thrown away and
        // only silences readConfig.
        testing::internal::CaptureStdout();
        c.readConfig(folder.file("harvaneXML.cfg").c_str());
        testing::internal::GetCapturedStdout();
    }
    MiscTempFolder folder;
};

}  // namespace

// Several settings differ between the constructor and init, e.g. sound_buffer_size 256 then 512
// and oscil_size 4096 then 512, so init sets its own values rather than repeating the
// constructor's.
TEST(Config, ConstructorAndInitValues) {
    Config c;
    const struct {
        const char* name;
        // A pointer to an int member of Settings, read through c.cfg.*k.field, so one loop covers
        // every integer setting.
        int Config::Settings::*field;
        int constructed, initialised;
    } cases[] = {
        {"sample_rate", &Config::Settings::sample_rate, 48000, 48000},
        {"sound_buffer_size", &Config::Settings::sound_buffer_size, 256, 512},
        {"oscil_size", &Config::Settings::oscil_size, 4096, 512},
        {"swap_stereo", &Config::Settings::swap_stereo, 0, 0},
        {"bank_window_auto_close", &Config::Settings::bank_window_auto_close, 0, 0},
        {"dump_notes_to_file", &Config::Settings::dump_notes_to_file, 0, 0},
        {"dump_append", &Config::Settings::dump_append, 0, 1},
        {"gzip_compression", &Config::Settings::gzip_compression, 3, 3},
        {"interpolation", &Config::Settings::interpolation, 1, 0},
        {"check_pad_synth", &Config::Settings::check_pad_synth, 0, 1},
        {"user_interface_mode", &Config::Settings::user_interface_mode, 0, 0},
        {"virtual_keyboard_layout", &Config::Settings::virtual_keyboard_layout, 1, 1},
    };
    for (const auto& k : cases) EXPECT_EQ(c.cfg.*k.field, k.constructed) << k.name;
    // Before init the text fields are null pointers: no buffers exist yet.
    EXPECT_EQ(c.cfg.dump_file, nullptr);
    EXPECT_EQ(c.cfg.bank_current, nullptr);
    // Every slot of both folder lists, up to MAX_BANK_ROOT_DIRS, starts null.
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        ASSERT_EQ(c.cfg.bankRootDirList[i], nullptr);
        ASSERT_EQ(c.cfg.presetsDirList[i], nullptr);
    }

    // After init the first three slots of each list hold the default folders and slot 3 stays
    // null.
    c.init();
    for (const auto& k : cases) EXPECT_EQ(c.cfg.*k.field, k.initialised) << k.name;
    EXPECT_STREQ(c.cfg.dump_file, "harvane_dump.txt");
    EXPECT_STREQ(c.cfg.bank_current, "/HARV/banks");
    const char* banks[] = {"./", "/banks", "banks"};
    const char* presets[] = {"./", "/presets", "presets"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(c.cfg.bankRootDirList[i], banks[i]);
        EXPECT_STREQ(c.cfg.presetsDirList[i], presets[i]);
    }
    EXPECT_EQ(c.cfg.presetsDirList[3], nullptr);

    // A set first entry keeps the list as it is.
    std::snprintf(c.cfg.presetsDirList[0], MAX_STRING_SIZE, "mine");
    c.init();
    EXPECT_STREQ(c.cfg.presetsDirList[0], "mine");
    // Clearing puts slot 0 back to null, the same as a freshly constructed object.
    c.clearpresetsdirlist();
    EXPECT_EQ(c.cfg.presetsDirList[0], nullptr);

    char name[6];
    // With a 6-byte buffer only five characters and the terminator fit, so the name comes back cut
    // to its first five characters.
    c.getConfigFileName(name, sizeof name);
    EXPECT_STREQ(name, "harva");
}

// After saving, gzip_compression reads 0, while the file itself records the level 3 set by init
// and starts with the XML declaration, so it is written as plain text.
TEST_F(ConfigFiles, SavedFileHasTheFixedOrderAndKeepsTheCompressionLevel) {
    Config c;
    c.init();
    const std::string file = folder.file("saved.cfg");
    c.saveConfig(file.c_str());
    EXPECT_EQ(c.cfg.gzip_compression, 0);

    const std::string text = MiscTempFolder::read(file);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << "written as plain text";
    const auto start = text.find("<CONFIGURATION>");
    ASSERT_NE(start, std::string::npos);
    // 16 is the length of "</CONFIGURATION>", so the cut includes the closing tag.
    const std::string branch = text.substr(start, text.find("</CONFIGURATION>") + 16 - start);
    // Interpolation is written last, after the folder lists. Each folder entry carries its slot
    // index as id, and null slots from 3 on are not written at all.
    EXPECT_EQ(branch,
              "<CONFIGURATION>\n"
              "<par name=\"sample_rate\" value=\"48000\" />\n"
              "<par name=\"sound_buffer_size\" value=\"512\" />\n"
              "<par name=\"oscil_size\" value=\"512\" />\n"
              "<par name=\"swap_stereo\" value=\"0\" />\n"
              "<par name=\"bank_window_auto_close\" value=\"0\" />\n"
              "<par name=\"dump_notes_to_file\" value=\"0\" />\n"
              "<par name=\"dump_append\" value=\"1\" />\n"
              "<string name=\"dump_file\">harvane_dump.txt</string>\n"
              "<par name=\"gzip_compression\" value=\"3\" />\n"
              "<par name=\"check_pad_synth\" value=\"1\" />\n"
              "<string name=\"bank_current\">/HARV/banks</string>\n"
              "<par name=\"user_interface_mode\" value=\"0\" />\n"
              "<par name=\"virtual_keyboard_layout\" value=\"1\" />\n"
              "<BANKROOT id=\"0\">\n<string name=\"bank_root\">./</string>\n</BANKROOT>\n"
              "<BANKROOT id=\"1\">\n<string name=\"bank_root\">/banks</string>\n</BANKROOT>\n"
              "<BANKROOT id=\"2\">\n<string name=\"bank_root\">banks</string>\n</BANKROOT>\n"
              "<PRESETSROOT id=\"0\">\n<string name=\"presets_root\">./</string>\n</PRESETSROOT>\n"
              "<PRESETSROOT id=\"1\">\n<string name=\"presets_root\">/presets</string>\n</PRESETSROOT>\n"
              "<PRESETSROOT id=\"2\">\n<string name=\"presets_root\">presets</string>\n</PRESETSROOT>\n"
              "<par name=\"interpolation\" value=\"0\" />\n"
              "</CONFIGURATION>");
}

// The dump file name holds &, < and >, so a round trip shows the writer escapes them and the
// reader restores them. Stdout stays captured across both the save and the read.
TEST_F(ConfigFiles, SaveAndReadRoundTrip) {
    Config written;
    written.init();
    written.cfg.sample_rate = 96000;
    written.cfg.oscil_size = 2048;
    written.cfg.user_interface_mode = 2;
    written.cfg.gzip_compression = 7;
    std::snprintf(written.cfg.dump_file, MAX_STRING_SIZE, "dump & <notes>.txt");
    std::snprintf(written.cfg.presetsDirList[1], MAX_STRING_SIZE, "/my presets/");
    testing::internal::CaptureStdout();
    written.saveConfig(folder.file("round.cfg").c_str());

    Config c;
    c.init();
    c.readConfig(folder.file("round.cfg").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cfg.sample_rate, 96000);
    EXPECT_EQ(c.cfg.oscil_size, 2048);
    EXPECT_EQ(c.cfg.user_interface_mode, 2);
    EXPECT_EQ(c.cfg.gzip_compression, 7);
    EXPECT_STREQ(c.cfg.dump_file, "dump & <notes>.txt");
    EXPECT_STREQ(c.cfg.presetsDirList[1], "/my presets/");
    // An entry the test never touched also survives the round trip.
    EXPECT_STREQ(c.cfg.bankRootDirList[2], "banks");
}

// Each case gets a fresh initialised configuration, so no value left by an earlier case can leak
// in. The oscil_size rows pin values on both sides of 512 and both ends of the range (100 to 256,
// 999999 to 131072). The other rows show the clamps: sample_rate 4000 to 1024000, buffer size at
// least 16, interface mode at most 2, keyboard layout at least 0, compression at most 9, and
// swap_stereo at most 1.
TEST_F(ConfigFiles, ReadValuesAreClampedAndOscilSizeRounded) {
    const struct {
        std::string setting;
        int stored;
        int Config::Settings::*field;
        int expected;
    } cases[] = {
        {"oscil_size", 513, &Config::Settings::oscil_size, 512},
        {"oscil_size", 300, &Config::Settings::oscil_size, 512},
        {"oscil_size", 1000, &Config::Settings::oscil_size, 1024},
        {"oscil_size", 100, &Config::Settings::oscil_size, 256},
        {"oscil_size", 999999, &Config::Settings::oscil_size, 131072},
        {"sample_rate", 1000, &Config::Settings::sample_rate, 4000},
        {"sample_rate", 2000000, &Config::Settings::sample_rate, 1024000},
        {"sound_buffer_size", 1, &Config::Settings::sound_buffer_size, 16},
        {"user_interface_mode", 5, &Config::Settings::user_interface_mode, 2},
        {"virtual_keyboard_layout", -3, &Config::Settings::virtual_keyboard_layout, 0},
        {"gzip_compression", 12, &Config::Settings::gzip_compression, 9},
        {"swap_stereo", 7, &Config::Settings::swap_stereo, 1},
    };
    for (const auto& k : cases) {
        Config c;
        c.init();
        read(c, par(k.setting, k.stored));
        EXPECT_EQ(c.cfg.*k.field, k.expected) << k.setting << " " << k.stored;
    }
}

// The file holds only folder entries. Absent integers keep their current values, while absent text
// fields are emptied rather than kept. Folder id 5 is stored, while id 200 leaves the bank list as
// it was, checked here at slot 3.
TEST_F(ConfigFiles, MissingSettingsAndFolders) {
    Config c;
    c.init();
    c.cfg.sample_rate = 44100;
    read(c, "<PRESETSROOT id=\"5\"><string name=\"presets_root\">/five</string></PRESETSROOT>"
            "<BANKROOT id=\"200\"><string name=\"bank_root\">/never</string></BANKROOT>");
    EXPECT_EQ(c.cfg.sample_rate, 44100);      // integers keep their values
    EXPECT_STREQ(c.cfg.dump_file, "");        // texts are emptied
    EXPECT_STREQ(c.cfg.bank_current, "");
    EXPECT_STREQ(c.cfg.presetsDirList[0], "./");  // entries missing from the file stay
    EXPECT_STREQ(c.cfg.presetsDirList[5], "/five");
    EXPECT_EQ(c.cfg.bankRootDirList[3], nullptr);

    // Texts longer than the buffers are cut.
    read(c, "<string name=\"dump_file\">" + std::string(5000, 'd') + "</string>");
    EXPECT_EQ(std::string(c.cfg.dump_file), std::string(MAX_STRING_SIZE - 1, 'd'));
}

// Three failed loads: a missing file, a valid document cut short before its closing tags, and a
// file with a different root element. The object was never initialised, so the null text fields
// show that no failed read allocated anything, and 48000 is still the constructor's sample rate.
TEST_F(ConfigFiles, FilesThatDoNotLoadChangeNothing) {
    Config c;
    c.cfg.oscil_size = 300;
    testing::internal::CaptureStdout();
    c.readConfig(folder.file("missing.cfg").c_str());
    folder.write("broken.cfg", configFile(par("sample_rate", 1)).substr(0, 120));
    c.readConfig(folder.file("broken.cfg").c_str());
    folder.write("other.cfg", "<?xml version=\"1.0\"?><other/>");
    c.readConfig(folder.file("other.cfg").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cfg.oscil_size, 300);
    EXPECT_EQ(c.cfg.sample_rate, 48000);
    EXPECT_EQ(c.cfg.dump_file, nullptr);
    EXPECT_EQ(c.cfg.presetsDirList[0], nullptr);
}

// Reading allocates the text buffers that init would have made, and a text absent from the file
// comes back empty rather than null.
TEST_F(ConfigFiles, ReadingIntoAConfigurationThatWasNeverInitialised) {
    Config c;
    read(c, par("sample_rate", 22050) + "<string name=\"dump_file\">d.txt</string>");
    EXPECT_EQ(c.cfg.sample_rate, 22050);
    ASSERT_NE(c.cfg.dump_file, nullptr);
    EXPECT_STREQ(c.cfg.dump_file, "d.txt");
    ASSERT_NE(c.cfg.bank_current, nullptr);
    EXPECT_STREQ(c.cfg.bank_current, "");
}

// The root element is right but there is no CONFIGURATION branch. The other settings and the text
// stay as they were, yet oscil_size is still moved from 300 to 512, so that rounding runs whether
// or not the branch is found.
TEST_F(ConfigFiles, WithoutConfigurationBranchOnlyOscilSizeIsRounded) {
    Config c;
    c.init();
    c.cfg.oscil_size = 300;
    c.cfg.sample_rate = 12345;
    folder.write("plain.cfg", "<?xml version=\"1.0\"?>\n<Harvane-data><OTHER/></Harvane-data>\n");
    testing::internal::CaptureStdout();
    c.readConfig(folder.file("plain.cfg").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.cfg.oscil_size, 512);
    EXPECT_EQ(c.cfg.sample_rate, 12345);
    EXPECT_STREQ(c.cfg.dump_file, "harvane_dump.txt");
}
