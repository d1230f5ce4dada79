#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Effects/EffectKinds.h"
#include "support/TestHelpers.h"
#include "WavFiles.h"

namespace {

using kivo::test::readWav;

int run(const std::string& arguments) {
    return std::system((std::string(KIVO_RENDER_TOOL) + " " + arguments + " > /dev/null 2>&1").c_str());
}

}  // namespace

// Each effect of the table renders a short chirp into something finite, audible and changed.
TEST(RenderToolEffect, RendersThroughEveryEffect) {
    kivo::test::TempDir dir;
    const std::string in = dir.str() + "/in.wav";
    const int rate = 22050, frames = rate / 2;
    std::vector<float> signal(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        signal[2 * i] = static_cast<float>(0.5 * std::sin(6.283185307179586 * (100.0 + 4000.0 * t) * t));
        signal[2 * i + 1] = signal[2 * i] * 0.5f;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, signal.data(), frames);
    sf_close(file);

    for (const auto& kind : kivo::effectKinds()) {
        const std::string out = dir.str() + "/" + kind.name + ".wav";
        ASSERT_EQ(run("--effect " + std::to_string(kind.number) + "/" + std::to_string(kind.presets - 1) + " " + in +
                      " " + out + " --block 300"),
                  0)
            << kind.name;
        const auto rendered = readWav(out, info);
        ASSERT_EQ(info.samplerate, rate);
        ASSERT_EQ(rendered.size(), signal.size() + 2u * 2u * rate) << "two seconds of tail";
        double energy = 0.0, difference = 0.0;
        for (size_t i = 0; i < rendered.size(); ++i) {
            ASSERT_TRUE(std::isfinite(rendered[i])) << kind.name;
            energy += rendered[i] * rendered[i];
            if (i < signal.size()) difference += std::fabs(rendered[i] - signal[i]);
        }
        EXPECT_GT(energy / static_cast<double>(frames), 1e-4) << kind.name;
        EXPECT_GT(difference / static_cast<double>(frames), 1e-3) << kind.name;
        // Reverb and echo carry sound into the appended silence, well after the input ends.
        if (kind.number == 1 || kind.number == 2) {
            double tail = 0.0;
            for (size_t i = signal.size() + rate / 5 * 2; i < signal.size() + rate * 2; ++i) tail += rendered[i] * rendered[i];
            EXPECT_GT(tail / static_cast<double>(rate), 1e-5) << kind.name;
        }
    }
    // Numbers without a row, bad presets and parameter bytes are refused.
    EXPECT_NE(run("--effect 9 " + in + " " + dir.str() + "/x.wav"), 0);
    EXPECT_NE(run("--effect 8/300 " + in + " " + dir.str() + "/x.wav"), 0);
    EXPECT_NE(run("--effect 8 " + in + " " + dir.str() + "/x.wav 3=200"), 0);
    EXPECT_NE(run("--effect 8 " + in + " " + dir.str() + "/x.wav --block 5000"), 0);
    EXPECT_EQ(run("--effect 8/1 " + in + " " + dir.str() + "/x.wav 6=90 --block 4096"), 0);
}
