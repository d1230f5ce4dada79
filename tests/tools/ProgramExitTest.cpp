// Every program, run as a user runs it: --help and -h answer on standard output with status 0,
// a wrong argument is named in the error with status 2, an option is never taken as a file
// name, and an action that did not happen ends with a non-zero status and the line that says why.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestHelpers.h"

namespace {

const char* const kPrograms[] = {"kivo-render",    "kivo-wrap",     "kivo-play",       "kivo-midi-play",
                                 "kivo-uicheck",   "kivo-presets",  "kivo-panel",      "kivo-snapshot",
                                 "kivo-knobstrip", "kivo-help-page", "kivo-demo-files", "Kivo_Zell_Chorus",
                                 "kivo-page-check"};

std::string program(const std::string& name) { return std::string(KIVO_BUILD_DIR) + "/" + name; }

// One note, a quarter at 480 ticks per quarter.
const std::string kSong("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\x0D\0\x90\x3C\x64\x83\x60\x80\x3C\0\0\xFF\x2F\0", 35);

}  // namespace

TEST(ProgramExit, StatusAndLineOfEveryProgram) {
    kivo::test::TempDir dir;
    const std::string d = dir.str();
    const std::filesystem::path cwd = dir.path() / "cwd";
    ASSERT_EQ(std::system((program("kivo-render") + " --demo " + d + "/in.wav > /dev/null").c_str()), 0);
    kivo::test::writeText(dir.path() / "in.mid", kSong);
    ASSERT_EQ(std::system((program("kivo-wrap") + " --save-state " + d + "/good.plist > /dev/null").c_str()), 0);
    // A state of this unit whose first value is a text: the unit refuses it, its components match.
    std::string refused = kivo::test::readText(dir.path() / "good.plist");
    const auto real = refused.find("<real>");
    ASSERT_NE(real, std::string::npos);
    refused.replace(real, refused.find("</real>") + 7 - real, "<string>loud</string>");
    kivo::test::writeText(dir.path() / "refused.plist", refused);

    // No display: neither DISPLAY nor a video driver.
    const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
    struct Case {
        std::string command;
        int exit;
        std::string line;         // expected in standard error, or in standard output with "out:"
        std::string absent = "";  // a line that must not appear in either
    };
    std::vector<Case> cases = {
        {headless + program("Kivo_Zell_Chorus"), 1, "UIApplicationMain: No display: set DISPLAY or SDL_VIDEODRIVER."},
        {program("kivo-wrap") + " --save-state " + d + "/missing/state.plist", 1,
         "out:AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden."},
        {program("kivo-wrap") + " --save-state " + d + "/in.wav/state.plist", 1,
         "out:AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden."},
        {program("kivo-wrap") + " 99=1", 1,
         "out:AudioUnitBase::setParameter(): ERROR: The parameter address 99 is not there in kivo-wrap."},
        {program("kivo-wrap") + " --load-state " + d + "/refused.plist", 1,
         "out:KivoPreset::makeFrom() : ERROR: The state is not a valid patch: \"group 0\": \"param 0\": \"value\" is "
         "not a number.",
         "does not match"},
        {program("kivo-wrap") + " --save-state", 2, "kivo-wrap: missing value for --save-state"},
        {program("kivo-render") + " --effect 3/99 " + d + "/in.wav " + d + "/out.wav", 2,
         "kivo-render: effect 3 (Chorus) has no preset 99; its presets are 0 to 9"},
        {program("kivo-render") + " " + d + "/in.wav " + d + "/out.wav --block 0", 2,
         "kivo-render: bad value for --block: 0 (block size must be a whole number from 1 to 16384)"},
        {program("kivo-render") + " " + d + "/in.wav -out.wav", 2, "kivo-render: unknown option '-out.wav'"},
        {program("kivo-midi-play") + " " + d + "/in.mid " + d + "/out.mid --tempo-factor 0", 2,
         "kivo-midi-play: bad value for --tempo-factor: 0 (the player's range is 0.1 to 10)"},
        {program("kivo-midi-play") + " " + d + "/in.mid " + d + "/out.mid --tempo-factor 11", 2,
         "kivo-midi-play: bad value for --tempo-factor: 11 (the player's range is 0.1 to 10)"},
        {program("kivo-play") + " --seconds 0", 2, "kivo-play: bad value for --seconds: 0 (0.1 to 86400)"},
        {program("kivo-page-check") + " --pdf --page 0 100 100", 2,
         "kivo-page-check: --page needs a page number from 1, not '0'"},
        {program("kivo-page-check") + " --page 1 100 100", 2, "kivo-page-check: --page needs --pdf"},
        {program("kivo-snapshot") + " " + d + "/missing/shot.png", 1, "kivo-snapshot: cannot write " + d + "/missing/shot.png: ",
         "shot.png: cannot write"},
    };
    for (const char* name : kPrograms) {
        const std::string tool = headless + program(name);
        cases.push_back({tool + " --help", 0, "out:usage: " + std::string(name)});
        cases.push_back({tool + " -h", 0, "out:usage: " + std::string(name)});
        cases.push_back({tool + " --bogus", 2, std::string(name) + ": unknown option '--bogus'"});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::filesystem::remove_all(cwd);
        std::filesystem::create_directory(cwd);
        const int status = std::system(("cd '" + cwd.string() + "' && " + c.command + " > " + d + "/out.txt 2> " + d +
                                        "/err.txt < /dev/null").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        const std::string out = kivo::test::readText(dir.path() / "out.txt");
        const std::string err = kivo::test::readText(dir.path() / "err.txt");
        const bool onOutput = c.line.rfind("out:", 0) == 0;
        const std::string line = onOutput ? c.line.substr(4) : c.line;
        EXPECT_NE((onOutput ? out : err).find(line), std::string::npos) << "out: " << out << "\nerr: " << err;
        if (!c.absent.empty()) {
            EXPECT_EQ((out + err).find(c.absent), std::string::npos) << out << err;
        }
        // Nothing is written in the working folder: no file named after an option.
        EXPECT_TRUE(std::filesystem::is_empty(cwd));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.wav"));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.mid"));
    }
}
