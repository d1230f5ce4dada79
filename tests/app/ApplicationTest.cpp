// The container application end to end: started headless with a UI script, it finds the effect
// through its manifest, embeds the panel, plays a demo file to the (disk) sound card and opens
// the maker's site.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <fstream>

#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Runs the application with the given environment additions; the exit status, -1 when it did
// not end normally.
int runApplication(const TempDir& dir, const std::string& script) {
    writeText(dir.path() / "script.txt", script);
    std::filesystem::create_directories(dir.path() / "Documents");
    const std::string command =
        "cd '" + dir.str() + "' && env -u KIVO_PLUGIN_PATH -u KIVO_RESOURCES SDL_VIDEODRIVER=dummy "
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw "
        "LSAN_OPTIONS=suppressions='" KIVO_SOURCE_DIR "/tests/lsan-disk-audio.supp' "
        "KIVO_DOCUMENTS='" + dir.str() + "/Documents' KIVO_URL_OPEN_LOG=urls.txt KIVO_UI_SCRIPT=script.txt "
        "'" KIVO_APP_BINARY "' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Application, ScriptedSessionEmbedsThePanelPlaysAndOpensTheSite) {
    TempDir dir;
    const int status = runApplication(dir,
                                      "run 2\ntap Unit\ntap Play\nrun 3\nsnapshot screen.png\ntap Stop\ntap Help\n"
                                      "run 0.5\ntap Close\ntap Info\ntap Close\nquit\n");
    const std::string out = readText(dir.path() / "out.txt");
    ASSERT_EQ(status, 0) << out << readText(dir.path() / "err.txt");

    // The manager's road, in order.
    std::size_t at = 0;
    for (const char* line : {"Info: Main view controller loaded.", "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE.",
                             "ViewController: The app's documents path is: ",
                             "AUExtensionManager: Loaded component has following properties.",
                             "AUExtension (\ntype: aumf\nsubtype: kZlx\nmanufacturer: VLMR\nflags: 0x00000002\n)",
                             "AUExtensionManager: Audio unit was found, making connections now ...",
                             "AUExtensionManager: Performed audio unit connection.",
                             "ViewController: Loading the audio unit's interface...",
                             "WARNING: Audio unit is nil (yet?).", "ShowHelp\nnavigationAction: ", "ShowInfo\n"}) {
        const auto found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << out;
        at = found;
    }
    // (The player's line about the missing file before the first Play is part of its road.)
    for (const char* failure : {"ERROR: Something is wrong", "ERROR: The audio unit is not initialized",
                                "Error: Could not instantiate", "ERROR: There were no audio units found.", "Self is nil"})
        EXPECT_EQ(out.find(failure), std::string::npos) << failure;

    // The demo loop reached the disk sound card through the effect.
    const std::string raw = readText(dir.path() / "audio.raw");
    ASSERT_GT(raw.size(), 48000u * 2 * sizeof(float));
    double peak = 0.0;
    for (std::size_t i = 0; i + sizeof(float) <= raw.size(); i += sizeof(float)) {
        float sample;
        std::memcpy(&sample, raw.data() + i, sizeof sample);
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
    }
    EXPECT_GT(peak, 0.01);

    EXPECT_EQ(readText(dir.path() / "urls.txt"), "https://velmaro.example/\n");

    // The plug-in area below the button bar shows a drawn panel: many colours, not one fill.
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir.path() / "screen.png").c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 1024);
    EXPECT_EQ(cairo_image_surface_get_height(image), 640);
    const unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::set<uint32_t> colours;
    for (int y = 80; y < 620; y += 4)
        for (int x = 8; x < 1016; x += 4) colours.insert(*reinterpret_cast<const uint32_t*>(pixels + y * stride + x * 4));
    cairo_surface_destroy(image);
    EXPECT_GT(colours.size(), 50u);
}

TEST(Application, AButtonThatIsNotShownEndsTheSessionWithStatusTwo) {
    TempDir dir;
    EXPECT_EQ(runApplication(dir, "run 0.2\ntap Stop\nquit\n"), 2);
    EXPECT_NE(readText(dir.path() / "err.txt").find("no button \"Stop\" is shown"), std::string::npos);
}

// Quitting at once, while the effect's module is still being found and opened: the application
// waits for that work before it tears down, every time.
TEST(Application, QuittingWhileTheEffectLoadsEndsCleanly) {
    TempDir dir;
    for (int run = 0; run < 30; ++run) {
        const int status = runApplication(dir, "quit\n");
        ASSERT_EQ(status, 0) << "run " << run << "\n" << readText(dir.path() / "err.txt");
    }
}
