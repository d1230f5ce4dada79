#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "WavFiles.h"
#include "support/TestHelpers.h"

namespace {

int run(const std::string& arguments, const std::string& log) {
    return std::system((std::string(KIVO_RENDER_TOOL) + " --spectral " + arguments + " > " + log + " 2>&1").c_str());
}

}  // namespace

// Every kind runs on a short chord and gives a finite, audible result of the input's shape.
TEST(RenderToolSpectral, EveryKindRendersAFiniteAudibleFile) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/in.wav", log = dir.str() + "/log.txt";
    const int rate = 44100, frames = 3 * 8192;
    std::vector<float> signal(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        signal[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                           0.3 * std::sin(2 * std::numbers::pi * 440.0 * t));
        signal[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 330.0 * t));
    }
    ASSERT_TRUE(kivo::test::writeWav(in, signal, 2, rate));
    for (const char* kind : {"pitch=1.5", "chromatic=55:70", "chromatic-pitch=0.75", "wavelet", "crossmod"}) {
        const std::string out = dir.str() + "/out.wav";
        std::filesystem::remove(out);
        ASSERT_EQ(run(std::string(kind) + " " + in + " " + out, log), 0) << kind << "\n" << kivo::test::readText(log);
        SF_INFO info;
        const auto rendered = kivo::test::readWav(out, info);
        EXPECT_EQ(info.samplerate, rate) << kind;
        EXPECT_EQ(info.channels, 2) << kind;
        ASSERT_EQ(rendered.size(), signal.size()) << kind;
        double left = 0.0, right = 0.0;
        for (size_t i = 0; i < rendered.size(); ++i) {
            ASSERT_TRUE(std::isfinite(rendered[i])) << kind << " at " << i;
            (i % 2 ? right : left) += static_cast<double>(rendered[i]) * rendered[i];
        }
        EXPECT_GT(left, 1e-3) << kind;
        EXPECT_GT(right, 1e-3) << kind;
        // Nothing but the finished file is left in the folder.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 3) << kind;
    }
}

// Input samples that are not finite enter as 0: a file with a NaN and an infinity renders
// exactly as the same file with zeros there, for every kind. A huge finite sample may overflow
// the frames around it, but nothing that is not finite is written, and the frames after them
// sound as the file without it.
TEST(RenderToolSpectral, NonFiniteInputSamplesEnterAsZero) {
    kivo::test::TempDir dir;
    const std::string spoilt = dir.str() + "/spoilt.wav", zeroed = dir.str() + "/zeroed.wav", log = dir.str() + "/log.txt";
    const int rate = 48000;
    // Half a second: the spoilt samples reach the output (4096 samples late) well before its end.
    std::vector<float> signal(rate / 2);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
    signal[6000] = signal[12000] = 0.0f;
    ASSERT_TRUE(kivo::test::writeWav(zeroed, signal, 1, rate));
    const struct {
        const char* name;
        float first, second;  // the samples at 6000 and 12000
        bool exact;           // renders exactly as the zeroed file
    } rows[] = {
        {"NaN and infinity", std::nanf(""), INFINITY, true},
        {"3e38", 3e38f, 0.0f, false},
    };
    const char* const kinds[] = {"pitch=1.5", "chromatic=55:70", "chromatic-pitch=1.5", "wavelet", "crossmod"};
    // The zeroed file's render of each kind, which every row compares with.
    for (const char* kind : kinds)
        ASSERT_EQ(run(std::string(kind) + " " + zeroed + " " + dir.str() + "/zeroed-" + kind + ".wav", log), 0) << kind;
    for (const auto& row : rows) {
        signal[6000] = row.first;
        signal[12000] = row.second;
        ASSERT_TRUE(kivo::test::writeWav(spoilt, signal, 1, rate));
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(row.name) + ", " + kind);
            const std::string fromSpoilt = dir.str() + "/a.wav", fromZeroed = dir.str() + "/zeroed-" + kind + ".wav";
            ASSERT_EQ(run(std::string(kind) + " " + spoilt + " " + fromSpoilt, log), 0);
            SF_INFO info;
            const auto a = kivo::test::readWav(fromSpoilt, info), b = kivo::test::readWav(fromZeroed, info);
            ASSERT_EQ(a.size(), signal.size());
            ASSERT_EQ(b.size(), signal.size());
            size_t nonFinite = 0;
            for (float v : a) nonFinite += !std::isfinite(v);
            EXPECT_EQ(nonFinite, 0u);
            if (row.exact) {
                EXPECT_TRUE(a == b);
                continue;
            }
            // Four frames after the sample (its lag, the frame it entered, and the eight hops for
            // which the cross-modulator keeps its band levels) the state is clean again.
            float worst = 0.0f;
            for (size_t i = 6000 + 4 * 4096; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
            EXPECT_LT(worst, 1e-3f);
        }
    }
}

TEST(RenderToolSpectral, RefusesBadKindsAndFilesWithoutWriting) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/in.wav", out = dir.str() + "/out.wav", log = dir.str() + "/log.txt";
    ASSERT_TRUE(kivo::test::writeWav(in, std::vector<float>(2048, 0.1f), 2, 48000));
    for (const char* kind : {"pitch=0", "pitch=-2", "pitch=abc", "pitch=nan", "pitch=", "chromatic=70:55",
                             "chromatic=1:200", "chromatic=12", "echo", "wavelet=2"}) {
        EXPECT_EQ(WEXITSTATUS(run(std::string(kind) + " " + in + " " + out, log)), 2) << kind;
        EXPECT_FALSE(std::filesystem::exists(out)) << kind;
    }
    EXPECT_EQ(WEXITSTATUS(run("wavelet " + dir.str() + "/missing.wav " + out, log)), 1);
    EXPECT_EQ(WEXITSTATUS(run("wavelet " + in + " " + dir.str() + "/no/such/folder/out.wav", log)), 1);
    EXPECT_EQ(WEXITSTATUS(run("wavelet " + in, log)), 2);
    EXPECT_NE(kivo::test::readText(log).find("output has the input's length and lags it by the frame size"),
              std::string::npos);
    EXPECT_NE(kivo::test::readText(log).find("pitch=1 passes the input through unchanged, without the lag"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out));
}
