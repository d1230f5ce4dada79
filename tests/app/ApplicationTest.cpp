// The container application end to end: started headless with a UI script, it finds the effect
// through its manifest, embeds the panel, plays a demo file through the effect to the (disk)
// sound card until Stop, and opens the maker's site.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <atomic>
#include <fstream>
#include <thread>

#include "support/Python.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Runs the application with the given script; the exit status, -1 when it did not end normally.
// With `after`, the script reaches the application through a pipe only once that line is in its
// output: a loaded machine may take seconds to find and open the effect, and the script's first
// taps must come after that.
int runApplication(const TempDir& dir, const std::string& script, const char* after = nullptr) {
    const auto scriptPath = dir.path() / "script.txt";
    std::filesystem::remove(scriptPath);
    std::thread feeder;
    std::atomic<bool> ended{false};
    if (after) {
        // Held open for reading and writing: the application's open does not wait, and a write
        // after the application ended raises no SIGPIPE.
        int pipe = -1;
        if (::mkfifo(scriptPath.c_str(), 0600) != 0 || (pipe = ::open(scriptPath.c_str(), O_RDWR | O_CLOEXEC)) < 0) return -1;
        feeder = std::thread([&dir, &ended, pipe, script, after] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!ended && readText(dir.path() / "out.txt").find(after) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            [[maybe_unused]] const auto written = ::write(pipe, script.data(), script.size());
            ::close(pipe);
        });
    } else {
        writeText(scriptPath, script);
    }
    std::filesystem::create_directories(dir.path() / "Documents");
    const std::string command =
        "cd '" + dir.str() + "' && env -u KIVO_PLUGIN_PATH -u KIVO_RESOURCES SDL_VIDEODRIVER=dummy "
        "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw "
        "LSAN_OPTIONS=suppressions='" KIVO_SOURCE_DIR "/tests/lsan-disk-audio.supp' "
        "KIVO_DOCUMENTS='" + dir.str() + "/Documents' KIVO_URL_OPEN_LOG=urls.txt KIVO_UI_SCRIPT=script.txt "
        "'" KIVO_APP_BINARY "' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    ended = true;
    if (feeder.joinable()) feeder.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines the sound card's output up with each reference WAV file (float or 16-bit) by
// cross-correlation and prints, per reference, the correlation of the overlapping part. The
// output's end, from the moment Stop silenced the player (and the effect's tail), is left out.
constexpr const char* kOutputCorrelation = R"(
import struct, sys
import numpy as np
def wav(path):
    data = open(path, 'rb').read()
    pos, fmt, body = 12, None, b''
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if tag == b'fmt ': fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        if tag == b'data': body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    float32 = fmt[0] == 3 or (fmt[0] == 0xFFFE and fmt[5] == 32)
    samples = np.frombuffer(body, '<f4') if float32 else np.frombuffer(body, '<i2') / 32768.0
    return samples.reshape(-1, fmt[1]).astype(np.float64)
out = np.frombuffer(open(sys.argv[1], 'rb').read(), '<f4').reshape(-1, 2).astype(np.float64)
sounding = np.nonzero(np.abs(out).max(axis=1) > 1e-6)[0]
out = out[:max(0, sounding[-1] + 1 - 4800)] if len(sounding) else out
for path in sys.argv[2:]:
    ref = wav(path)
    n = min(len(out), len(ref))
    spectrum = np.fft.irfft(np.fft.rfft(out[:n, 0], 2 * n) * np.conj(np.fft.rfft(ref[:n, 0], 2 * n)))
    lag = int(np.argmax(spectrum[:n]))
    m = min(len(out) - lag, len(ref))
    print('%.6f' % np.corrcoef(out[lag:lag + m].ravel(), ref[:m].ravel())[0, 1])
)";

}  // namespace

TEST(Application, ScriptedSessionEmbedsThePanelPlaysAndOpensTheSite) {
    TempDir dir;
    // Once the effect is connected: two seconds of sound between Play and Stop, then more in which
    // the card must hear nothing.
    const int status = runApplication(dir,
                                      "run 0.5\ntap Unit\ntap Play\nrun 2\ntap Stop\nrun 1.5\nsnapshot screen.png\n"
                                      "tap Help\nrun 0.5\ntap Close\ntap Info\ntap Close\nquit\n",
                                      "AUExtensionManager: Performed audio unit connection.");
    const std::string out = readText(dir.path() / "out.txt");
    ASSERT_EQ(status, 0) << out << readText(dir.path() / "err.txt");

    // Each thread's road in its own order: the main thread's (the screen loads, makes the manager,
    // reports its folders, then answers the taps) and the manager's search, which runs on a global
    // queue from the moment the manager is made, so its lines may come before the folder report.
    const auto inOrder = [&](std::initializer_list<const char*> lines) {
        std::size_t at = 0;
        for (const char* line : lines) {
            const auto found = out.find(line, at);
            ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << out;
            at = found;
        }
    };
    inOrder({"Info: Main view controller loaded.", "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE.",
             "ViewController: The app's documents path is: ", "ShowHelp\nnavigationAction: ", "ShowInfo\n"});
    inOrder({"NOTE: WE ARE IN AUDIO UNIT RELEASE MODE.", "AUExtensionManager: Loaded component has following properties.",
             "AUExtension (\ntype: aumf\nsubtype: kZlx\nmanufacturer: VLMR\nflags: 0x00000002\n)",
             "AUExtensionManager: Audio unit was found, making connections now ...",
             "AUExtensionManager: Performed audio unit connection.", "ViewController: Loading the audio unit's interface...",
             "WARNING: Audio unit is nil (yet?)."});
    if (HasFatalFailure()) return;
    // (The player's line about the missing file before the first Play is part of its road.)
    for (const char* failure : {"ERROR: Something is wrong", "ERROR: The audio unit is not initialized",
                                "Error: Could not instantiate", "ERROR: There were no audio units found.", "Self is nil"})
        EXPECT_EQ(out.find(failure), std::string::npos) << failure;

    // The demo loop reached the disk sound card (48 kHz, stereo float) from Play to Stop only: the
    // card writes in real time, and the time after Stop would take it well past three seconds.
    const std::string raw = readText(dir.path() / "audio.raw");
    constexpr std::size_t kCardFrameBytes = 2 * sizeof(float);
    ASSERT_GT(raw.size(), 48000u * kCardFrameBytes);
    EXPECT_LT(raw.size(), 48000u * 3 * kCardFrameBytes) << "the card kept playing after Stop";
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

    // What it heard is the chosen demo file through the effect (as the offline host renders it),
    // not the file itself.
    const std::string chosenPrefix = "AUEnginePlayer: Audio file at '";
    const auto chosen = out.find(chosenPrefix);
    ASSERT_NE(chosen, std::string::npos) << out;
    const auto pathStart = chosen + chosenPrefix.size();
    const std::string demo = out.substr(pathStart, out.find('\'', pathStart) - pathStart);
    const std::string wet = (dir.path() / "wet.wav").string(), dry = (dir.path() / "dry.wav").string();
    ASSERT_TRUE(runProgram({KIVO_RENDER_TOOL, demo, wet}).has_value()) << demo;
    ASSERT_TRUE(runProgram({"sox", demo, dry}).has_value()) << demo;
    ASSERT_TRUE(kivo::test::pythonImports({"numpy"}));
    const auto correlations = runPython(kOutputCorrelation, {(dir.path() / "audio.raw").string(), wet, dry});
    ASSERT_TRUE(correlations.has_value());
    double withEffect = 0, withoutEffect = 0;
    ASSERT_EQ(std::sscanf(correlations->c_str(), "%lf %lf", &withEffect, &withoutEffect), 2) << *correlations;
    EXPECT_GT(withEffect, 0.999);
    EXPECT_LT(withoutEffect, 0.99);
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
