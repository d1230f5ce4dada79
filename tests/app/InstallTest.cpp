// The installed package: this build installed into a fresh prefix gives programs that start with
// no library path set and find their libraries, resources, demo loops and the plug-in module in
// the installed folders; the installed application plays the demo through the effect, and its help
// screen finds the page check program beside the installed web library, which reads PDFs too.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "WebKit/PageCheck.h"
#include "support/PdfDocuments.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Runs a shell command in `dir` with no library path and none of the search variables set, its
// output into out.txt and err.txt; the exit status, -1 when it did not end normally.
int runWithoutSearchPaths(const TempDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.str() + "' && env -u LD_LIBRARY_PATH -u KIVO_PLUGIN_PATH -u KIVO_RESOURCES " +
                             command + " > out.txt 2> err.txt";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A one-page PDF, 200 × 100 points, painted red.
std::string redPdf() {
    return pdfDocument(200, 100, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
    });
}

std::string outputOf(const TempDir& dir) {
    return readText(dir.path() / "out.txt") + readText(dir.path() / "err.txt");
}

}  // namespace

TEST(Install, InstalledProgramsFindLibrariesResourcesAndModuleAndTheApplicationPlays) {
    TempDir dir;
    const std::filesystem::path prefix = dir.path() / "prefix";
    ASSERT_EQ(runWithoutSearchPaths(dir, "'" KIVO_CMAKE_COMMAND "' --install '" KIVO_BINARY_DIR "' --prefix '" +
                                             prefix.string() + "'"),
              0)
        << outputOf(dir);

    std::vector<std::string> installed{"bin/Kivo_Zell_Chorus", "bin/kivo-panel", "bin/kivo-snapshot", "bin/kivo-help-page",
                                       "bin/resources/Info.plist", "bin/resources/help.html",
                                       "bin/resources/knob1.png", "bin/resources/knob2.png",
                                       "lib/kivo-zell-chorus/libkivo_platform.so",
                                       "lib/kivo-zell-chorus/libkivo_platform_ui.so",
                                       "lib/kivo-zell-chorus/libkivo_platform_web.so",
                                       "lib/kivo-zell-chorus/kivo-page-check",
                                       "lib/kivo-zell-chorus/plugins/Kivo_Zell_Chorus_Extension.so",
                                       "lib/kivo-zell-chorus/plugins/Kivo_Zell_Chorus_Extension.plist"};
    for (int n = 1; n <= 80; ++n) installed.push_back("bin/resources/" + std::to_string(n) + ".flac");
    std::string missing;
    for (const auto& file : installed)
        if (!std::filesystem::is_regular_file(prefix / file)) missing += " " + file;
    EXPECT_EQ(missing, "") << "not installed";

    // The installed snapshot tool draws what the built one draws: it found its libraries and the
    // knob strips.
    const std::string bin = (prefix / "bin").string();
    EXPECT_EQ(runWithoutSearchPaths(dir, "'" + bin + "/kivo-snapshot' installed.png"), 0) << outputOf(dir);
    ASSERT_EQ(runWithoutSearchPaths(dir, "'" KIVO_SNAPSHOT_TOOL "' built.png"), 0) << outputOf(dir);
    const std::string drawn = readText(dir.path() / "installed.png");
    EXPECT_FALSE(drawn.empty());
    EXPECT_TRUE(drawn == readText(dir.path() / "built.png")) << "the installed snapshot differs from the built one";

    // The installed panel starts and reaches its own check for a display.
    EXPECT_EQ(runWithoutSearchPaths(dir, "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + bin + "/kivo-panel'"), 1)
        << outputOf(dir);
    EXPECT_NE(outputOf(dir).find("No display: set DISPLAY or SDL_VIDEODRIVER."), std::string::npos) << outputOf(dir);

    // The installed help screen shows the resource page once the check program beside its web
    // library has read it; without that program it shows the error page that says so.
    const std::string help = "SDL_VIDEODRIVER=dummy '" + bin + "/kivo-help-page' ";
    EXPECT_EQ(runWithoutSearchPaths(dir, help + "help.png"), 0) << outputOf(dir);
    writeText(dir.path() / "red.pdf", redPdf());
    EXPECT_EQ(runWithoutSearchPaths(dir, help + "pdf.png file://" + dir.str() + "/red.pdf"), 0) << outputOf(dir);
    const std::filesystem::path check = prefix / "lib/kivo-zell-chorus" / kivo::web::PageCheckLimits::kProgram;
    std::filesystem::rename(check, dir.path() / "away");
    EXPECT_EQ(runWithoutSearchPaths(dir, help + "missing.png"), 1) << outputOf(dir);
    EXPECT_NE(outputOf(dir).find(kivo::web::PageCheckLimits::kNoProgram), std::string::npos) << outputOf(dir);
    std::filesystem::rename(dir.path() / "away", check);

    // The installed application finds the module and the demo loops and plays one through the effect.
    writeText(dir.path() / "script.txt", "run 1\ntap Unit\ntap Play\nrun 2\ntap Stop\nquit\n");
    std::filesystem::create_directories(dir.path() / "Documents");
    const int status = runWithoutSearchPaths(
        dir, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw "
             "LSAN_OPTIONS=suppressions='" KIVO_SOURCE_DIR "/tests/lsan-disk-audio.supp' KIVO_DOCUMENTS='" +
                 dir.str() + "/Documents' KIVO_URL_OPEN_LOG=urls.txt KIVO_UI_SCRIPT=script.txt '" + bin +
                 "/Kivo_Zell_Chorus'");
    const std::string out = readText(dir.path() / "out.txt");
    ASSERT_EQ(status, 0) << out << readText(dir.path() / "err.txt");
    for (const std::string& line : {"ViewController: The app's resources path is: " + bin + "/resources",
                                   std::string("AUExtensionManager: Performed audio unit connection."),
                                   "AUEnginePlayer: Audio file at '" + bin + "/resources/"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("was not found inside the resource folder"), std::string::npos) << out;

    const std::string raw = readText(dir.path() / "audio.raw");
    ASSERT_GT(raw.size(), 48000u * 2 * sizeof(float)) << out;
    double peak = 0.0, sumOfSquares = 0.0;
    const std::size_t samples = raw.size() / sizeof(float);
    for (std::size_t i = 0; i < samples; ++i) {
        float sample;
        std::memcpy(&sample, raw.data() + i * sizeof sample, sizeof sample);
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
        sumOfSquares += static_cast<double>(sample) * sample;
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_GT(std::sqrt(sumOfSquares / samples), 0.001);
}
