// kivo-wrap: a state file that the wrapper refuses ends the tool with 1, after the wrapper's own
// line, and nothing is saved after it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestHelpers.h"

TEST(WrapToolTest, RefusedStateFileEndsTheToolWithOne) {
    kivo::test::TempDir dir;
    const std::string tool = KIVO_WRAP_TOOL;
    const std::string good = dir.str() + "/good.plist", log = dir.str() + "/log.txt";
    // Produces a state file the wrapper accepts, with parameter 7 set to 0.8, for the last case to
    // load. The run must exit 0 and leave a regular file.
    ASSERT_EQ(std::system((tool + " 7=0.8 --save-state " + good + " > /dev/null 2>&1").c_str()), 0);
    ASSERT_TRUE(std::filesystem::is_regular_file(good));
    // This file is not a property list at all, so it fails at parsing.
    kivo::test::writeText(dir.path() / "junk.plist", "junk");
    // This one parses, but its root is an array, so it fails at the later root-type check instead.
    kivo::test::writeText(dir.path() / "array.plist",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>");

    // Each case gives a state file to load, the expected exit status, and text that must appear
    // somewhere in the combined stdout and stderr. The fourth case passes the directory itself as
    // the file.
    const struct {
        std::string file;
        int exit;
        std::string line;
    } cases[] = {
        {dir.str() + "/missing.plist", 1, "AudioUnitBase::loadFullState(): ERROR: The path " + dir.str() + "/missing.plist"},
        {dir.str() + "/junk.plist", 1, "AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: "},
        {dir.str() + "/array.plist", 1, "the root is not a dictionary"},
        {dir.str(), 1, "AudioUnitBase::loadFullState(): ERROR: The file is not readable."},
        {good, 0, "kivo-wrap: created"},
    };
    for (const auto& c : cases) {
        const std::string saved = dir.str() + "/saved.plist";
        // Removing saved.plist before every run makes the existence check below reflect only this
        // run.
        std::filesystem::remove(saved);
        const int status =
            std::system((tool + " --load-state " + c.file + " --save-state " + saved + " > " + log + " 2>&1").c_str());
        // A crash or signal fails here, because WEXITSTATUS means nothing unless the process
        // exited normally.
        ASSERT_TRUE(WIFEXITED(status)) << c.file;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.file;
        const std::string text = kivo::test::readText(log);
        EXPECT_NE(text.find(c.line), std::string::npos) << c.file << ": " << text;
        // Nothing is saved after a refused load.
        EXPECT_EQ(std::filesystem::exists(saved), c.exit == 0) << c.file;
    }
}
