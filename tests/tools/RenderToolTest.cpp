#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "WavFiles.h"
#include "support/TestHelpers.h"

using kivo::test::readWav;
using kivo::test::writeWav;

// The tool renders through the audio unit, so its output limiter keeps a hot file under the ceiling.
TEST(RenderTool, RendersAHotFileThroughTheUnitAndItsLimiter) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/hot.wav", out = dir.str() + "/out.wav";
    std::vector<float> signal(44100);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(3.0 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 44100.0));
    ASSERT_TRUE(writeWav(in, signal, 1));
    const std::string command = std::string(KIVO_RENDER_TOOL) + " " + in + " " + out + " --block 333 kChorusDryWet=0.4 > " +
                                dir.str() + "/log.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SF_INFO info;
    const auto rendered = readWav(out, info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(rendered.size(), signal.size() * 2);
    float peak = 0.0f;
    for (float v : rendered) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);

    // With the limiter switched off the level passes.
    ASSERT_EQ(std::system((std::string(KIVO_RENDER_TOOL) + " " + in + " " + out + " kFinalLimiter=0 > /dev/null").c_str()), 0);
    const auto unlimited = readWav(out, info);
    peak = 0.0f;
    for (float v : unlimited) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 2.5f);
}

// Inputs and conditions a person runs into: each gives a message, a non-zero exit where the
// render failed, and the previous output left as it was.
TEST(RenderTool, RefusesWhatItCannotRenderAndNeverSpoilsThePreviousOutput) {
    kivo::test::TempDir dir;
    const std::string tool = KIVO_RENDER_TOOL;
    const std::string stereo = dir.str() + "/stereo.wav", out = dir.str() + "/out.wav";
    std::vector<float> signal(2 * 44100);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
    ASSERT_TRUE(writeWav(stereo, signal, 2));
    const std::string surround = dir.str() + "/surround.wav";
    ASSERT_TRUE(writeWav(surround, std::vector<float>(6 * 4410, 0.25f), 6));
    // The stereo file without its last half second, its header still announcing all of it.
    const std::string cut = dir.str() + "/cut.wav";
    const std::string whole = kivo::test::readText(stereo);
    kivo::test::writeText(cut, whole.substr(0, whole.size() - 2 * 4 * 22050));

    struct Case {
        const char* name;
        std::string arguments;
        std::string prefix;  // a shell prefix (a file size limit)
        int exit;
        std::string message;
        bool replacesOutput;
    };
    const Case cases[] = {
        {"5.1 input", surround + " " + out, "", 1, "has 6 channels; only mono and stereo files can be rendered", false},
        {"block with letters", stereo + " " + out + " --block 12abc", "", 2, "block size must be a whole number", false},
        {"block of zero", stereo + " " + out + " --block 0", "", 2, "block size must be a whole number", false},
        {"write beyond the size limit", stereo + " " + out, "ulimit -f 64; ", 1, "writing " + out + " failed", false},
        {"cut-off input", cut + " " + out, "", 0, "ends after 22050 of the 44100 frames its header announces", true},
    };
    for (const auto& c : cases) {
        kivo::test::writeText(out, "previous output");
        const std::string log = dir.str() + "/log.txt";
        const std::string command = "(" + c.prefix + tool + " " + c.arguments + ") > /dev/null 2> " + log;
        const int status = std::system(("/bin/sh -c '" + command + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.name;
        EXPECT_NE(kivo::test::readText(log).find(c.message), std::string::npos) << c.name << ": " << kivo::test::readText(log);
        if (c.replacesOutput) {
            SF_INFO info;
            EXPECT_EQ(readWav(out, info).size(), 2u * 22050) << c.name;
        } else {
            EXPECT_EQ(kivo::test::readText(out), "previous output") << c.name;
        }
        // No temporary file is left behind.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 5u) << c.name;
    }
}
