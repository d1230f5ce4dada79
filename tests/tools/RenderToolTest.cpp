#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "WavFiles.h"
#include "support/TestHelpers.h"

using kivo::test::readWav;
using kivo::test::writeWav;

namespace {

// 4410 frames of a mono float WAV whose header declares `rate`, which the library may refuse to write.
void writeWavDeclaring(const std::string& path, uint32_t rate) {
    std::string bytes;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) bytes += static_cast<char>(v >> (8 * i)); };
    const uint32_t frames = 4410;
    bytes += "RIFF";
    u32(36 + 4 * frames);
    bytes += "WAVEfmt ";
    u32(16), u16(3), u16(1), u32(rate), u32(rate * 4u), u16(4), u16(32);
    bytes += "data";
    u32(4 * frames);
    for (uint32_t i = 0; i < frames; ++i) {
        const float v = 0.25f * std::sin(0.05f * static_cast<float>(i));
        uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(b);
    }
    kivo::test::writeText(path, bytes);
}

// 4410 frames of a mono 16-bit AIFF whose rate is the 80-bit extended number `exponent`, `mantissa`.
void writeAiffDeclaring(const std::string& path, uint16_t exponent, uint64_t mantissa) {
    std::string bytes;
    auto be = [&](uint64_t v, int n) { for (int i = n - 1; i >= 0; --i) bytes += static_cast<char>(v >> (8 * i)); };
    const uint32_t frames = 4410;
    bytes += "FORM";
    be(4 + 8 + 18 + 8 + 8 + 2 * frames, 4);
    bytes += "AIFFCOMM";
    be(18, 4), be(1, 2), be(frames, 4), be(16, 2), be(exponent, 2), be(mantissa, 8);
    bytes += "SSND";
    be(8 + 2 * frames, 4), be(0, 4), be(0, 4);
    for (uint32_t i = 0; i < frames; ++i) be(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(0.05 * i))), 2);
    kivo::test::writeText(path, bytes);
}

}  // namespace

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

// Every path renders at the rates the effect is built for and refuses any other before it writes:
// the wavelet resynthesis once ran for hours on a short file that declared a high rate.
TEST(RenderTool, EveryPathTakesOnlyTheRatesTheEffectIsBuiltFor) {
    kivo::test::TempDir dir;
    const std::string d = dir.str(), in = d + "/in", out = d + "/out.wav", log = d + "/log.txt";
    const struct {
        const char* name;
        uint32_t rate;           // a WAV file's, or 0 for an AIFF file's extended number
        uint16_t exponent = 0;
        uint64_t mantissa = 0;
        const char* line = nullptr;  // the refusal, or none: renders
    } rows[] = {
        {"1 Hz", 1, 0, 0, "sample rate 1 is outside 1000..192000"},
        {"999 Hz", 999, 0, 0, "sample rate 999 is outside 1000..192000"},
        {"1000 Hz", 1000},
        {"192000 Hz", 192000},
        {"192001 Hz", 192001, 0, 0, "sample rate 192001 is outside 1000..192000"},
        {"1 MHz", 1000000, 0, 0, "sample rate 1000000 is outside 1000..192000"},
        {"2^31 - 1 Hz", 2147483647, 0, 0, "sample rate 2147483647 is outside 1000..192000"},
        // The library reads these as large finite rates.
        {"AIFF at infinity", 0, 0x7FFF, 1ull << 63, "is outside 1000..192000"},
        {"AIFF at 2^63 Hz", 0, 16383 + 63, 1ull << 63, "is outside 1000..192000"},
    };
    for (const auto& row : rows) {
        const std::string file = in + (row.rate ? ".wav" : ".aiff");
        std::filesystem::remove(in + ".wav"), std::filesystem::remove(in + ".aiff");
        if (row.rate)
            writeWavDeclaring(file, row.rate);
        else
            writeAiffDeclaring(file, row.exponent, row.mantissa);
        for (const char* path : {"", "--spectral wavelet ", "--spectral pitch=1.5 "}) {
            SCOPED_TRACE(std::string(row.name) + ", " + (*path ? path : "the unit"));
            std::filesystem::remove(out);
            // A generous CPU limit ends a render that would take hours.
            const std::string command =
                "(ulimit -t 60; " + std::string(KIVO_RENDER_TOOL) + " " + path + file + " " + out + ") > " + log + " 2>&1";
            const int status = std::system(("/bin/sh -c '" + command + "'").c_str());
            ASSERT_TRUE(WIFEXITED(status));
            const std::string said = kivo::test::readText(log);
            if (row.line) {
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_NE(said.find(row.line), std::string::npos) << said;
                EXPECT_FALSE(std::filesystem::exists(out));
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 0) << said;
                SF_INFO info;
                readWav(out, info);
                EXPECT_EQ(info.frames, 4410);
                EXPECT_EQ(info.samplerate, static_cast<int>(row.rate));
            }
            size_t files = 0;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
            EXPECT_EQ(files, row.line ? 2u : 3u) << "no temporary file is left";
        }
    }
}
