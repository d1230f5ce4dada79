#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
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
