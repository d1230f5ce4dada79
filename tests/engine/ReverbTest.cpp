/*
 * Checks the Reverb effect through its parameter bytes. Each test builds a Reverb over two
 * caller-owned wet arrays under a 256-sample, 48 kHz EngineTiming, sets bytes with
 * setParameterChar, and reads back the derived lengths, gains, filters and levels. The
 * constructor's first argument picks insertion (1) or system (0) mode; the mode changes the
 * default volume, and insertion mode doubles the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/Effects/Reverb.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

TEST(Reverb, LineLengthsAndGains) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Reverb r(1, wl.data(), wr.data());
    r.setParameterChar(10, 1);
    r.setParameterChar(11, 64);
    // Room size 1.0 gives 1116 * 48000 / 44100 ≈ 1214.7, which is kept as 1214.
    EXPECT_EQ(r.getCombLength(0), 1214);
    EXPECT_EQ(r.getCombLength(8), 1214) << "comb 8 is not detuned";
    EXPECT_EQ(r.getCombLength(9), 1318);
    EXPECT_EQ(r.getCombLength(15), 1785);
    EXPECT_EQ(r.getAllpassLength(4), 244) << "all-pass 4 is not detuned";
    EXPECT_EQ(r.getAllpassLength(5), 396);
    r.setParameterChar(2, 64);
    EXPECT_NEAR(r.getCombFeedback(0), -0.97500f, 1e-5);
    EXPECT_GT(r.getCombFeedback(9), r.getCombFeedback(0)) << "a longer comb loses more per pass";

    // The room size scales every line; 0 is taken as 64.
    r.setParameterChar(11, 1);
    // Byte 1 is the smallest room, about 0.104 of full size, and the comb length still follows
    // 1116 times that factor times the rate ratio, to within one sample.
    EXPECT_NEAR(r.getRoomSize(), 0.10366f, 1e-5);
    EXPECT_NEAR(r.getCombLength(0), 1116 * r.getRoomSize() * (48000 / 44100.0), 1.0);
    r.setParameterChar(11, 0);
    EXPECT_EQ(r.getParameter_Char(11), 64);
    EXPECT_EQ(r.getRoomSize(), 1.0f);

    // Type 0 draws every length from rand().
    for (unsigned seed : {1u, 7u, 12345u}) {
        // Each seed gives a different set of random lengths, and every one of them must stay
        // within the comb and all-pass ranges checked below.
        std::srand(seed);
        r.setParameterChar(10, 0);
        for (int i = 0; i < Reverb::kCombs; ++i) {
            EXPECT_GE(r.getCombLength(i), 870) << i;
            EXPECT_LE(r.getCombLength(i), 2418) << i;
        }
        for (int i = 0; i < Reverb::kAllpasses; ++i) {
            EXPECT_GE(r.getAllpassLength(i), 544) << i;
            EXPECT_LE(r.getAllpassLength(i), 1112) << i;
        }
    }
    // An out-of-range type byte is stored as 1, which restores the fixed lengths.
    r.setParameterChar(10, 9);
    EXPECT_EQ(r.getParameter_Char(10), 1);
    EXPECT_EQ(r.getCombLength(0), 1214);

    struct Delay {
        unsigned char byte;
        int samples;
    };
    // Bytes 0 and 1 both mean no initial delay.
    for (const Delay& d : {Delay{0, 0}, Delay{1, 0}, Delay{3, 18}, Delay{127, 119952}}) {
        r.setParameterChar(3, d.byte);
        EXPECT_EQ(r.getInitialDelayLength(), d.samples) << int(d.byte);
    }
    // The feedback is the byte over 128, so 127 gives 0.9921875.
    r.setParameterChar(4, 127);
    EXPECT_EQ(r.getInitialFeedback(), 127.0f / 128.0f);
}

TEST(Reverb, ParametersPresetsAndModes) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Reverb r(1, wl.data(), wr.data());
    EXPECT_EQ(r.getParameter_Char(0), 40) << "insertion mode halves the preset's volume";
    EXPECT_NE(r.getLowpass(), nullptr);
    // The expected frequencies map the preset's bytes 85 and 5 through 25000^sqrt(x/127) + 40 and
    // 10000^sqrt(x/127) + 20. A low-pass byte of 127 and a high-pass byte of 0 then remove both
    // filters.
    EXPECT_NEAR(r.getLowpass()->getFrequency(), std::exp(std::sqrt(85 / 127.0) * std::log(25000.0)) + 40.0, 0.01);
    EXPECT_NEAR(r.getHighpass()->getFrequency(), std::exp(std::sqrt(5 / 127.0) * std::log(10000.0)) + 20.0, 1e-3);
    r.setParameterChar(7, 127);
    r.setParameterChar(8, 0);
    EXPECT_EQ(r.getLowpass(), nullptr);
    EXPECT_EQ(r.getHighpass(), nullptr);

    // Byte 10 reads back as 64, which gives no damping; byte 127 gives (63/64.1)^2 ≈ 0.966.
    r.setParameterChar(9, 10);
    EXPECT_EQ(r.getParameter_Char(9), 64);
    EXPECT_EQ(r.getDampFeedback(), 0.0f);
    r.setParameterChar(9, 127);
    EXPECT_NEAR(r.getDampFeedback(), (63 / 64.1) * (63 / 64.1), 1e-6);
    for (int unused : {5, 6, 12}) {
        r.setParameterChar(unused, 50);
        EXPECT_EQ(r.getParameter_Char(unused), 0) << unused;
    }
    // Preset 40 is stored as preset 12.
    r.setPreset(40);
    EXPECT_EQ(r.presetNumber, 12);
    EXPECT_EQ(r.getParameter_Char(2), 111);

    // Insertion volume 0 clears every line and leaves the wet arrays alone.
    auto l = kivo::test::noise(256, 1), rr = kivo::test::noise(256, 2);
    for (int b = 0; b < 8; ++b) r.process(l.data(), rr.data());
    ASSERT_FALSE(r.silent());
    // Volume 0 silences the lines at once, before any process() call.
    r.setParameterChar(0, 0);
    EXPECT_TRUE(r.silent());
    std::fill(wl.begin(), wl.end(), 0.0f);
    std::fill(wr.begin(), wr.end(), 0.0f);
    r.process(l.data(), rr.data());
    EXPECT_TRUE(r.silent());
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(wl[i] == 0.0f && wr[i] == 0.0f);

    Reverb system(0, wl.data(), wr.data());
    EXPECT_EQ(system.getParameter_Char(0), 80);
    system.setParameterChar(0, 127);
    EXPECT_EQ(system.volumeLevel, 4.0f);
    EXPECT_EQ(system.mixLevel, 1.0f);
    system.setParameterChar(0, 0);
    EXPECT_NEAR(system.volumeLevel, 0.04f, 1e-7);
}

// An impulse first leaves the shortest comb; insertion mode doubles the output.
TEST(Reverb, ImpulseResponse) {
    constexpr int kBlock = 256, kBlocks = 8;
    kivo::test::EngineTiming timing(kBlock, 48000);
    auto respond = [&](int insertion, std::vector<float>& outL, std::vector<float>& outR) {
        std::vector<float> wl(4096), wr(4096);
        Reverb r(insertion, wl.data(), wr.data());
        // Type 1 and room 64 fix the comb lengths, delay 0 adds no predelay, and the filter bytes
        // remove both filters, so the first sound comes straight from the shortest comb.
        const unsigned char settings[][2] = {{0, 100}, {1, 40}, {3, 0}, {7, 127}, {8, 0}, {9, 64}, {10, 1}, {11, 64}};
        for (const auto& s : settings) r.setParameterChar(s[0], s[1]);
        std::vector<float> left(kBlock), right(kBlock);
        left[0] = right[0] = 1.0f;
        for (int b = 0; b < kBlocks; ++b) {
            // Zeroing before each block keeps earlier output out of the copied first kBlock
            // samples.
            std::fill(wl.begin(), wl.end(), 0.0f);
            std::fill(wr.begin(), wr.end(), 0.0f);
            r.process(left.data(), right.data());
            left[0] = right[0] = 0.0f;
            outL.insert(outL.end(), wl.begin(), wl.begin() + kBlock);
            outR.insert(outR.end(), wr.begin(), wr.begin() + kBlock);
        }
    };
    std::vector<float> insL, insR, sysL, sysR;
    respond(1, insL, insR);
    respond(0, sysL, sysR);
    // Samples 0..1213 stay silent because the shortest comb is 1214 samples long.
    for (int i = 0; i < 1214; ++i) ASSERT_EQ(insL[i], 0.0f) << i;
    EXPECT_NE(insL[1214], 0.0f);
    EXPECT_NE(insR[1214], 0.0f) << "comb 8 has the same length";
    for (size_t i = 0; i < insL.size(); ++i) {
        ASSERT_EQ(insL[i], 2.0f * sysL[i]) << i;
        ASSERT_EQ(insR[i], 2.0f * sysR[i]) << i;
    }
    EXPECT_NEAR(insL[1214] / insR[1214], 40.0 / 87.0, 1e-5) << "the output panning";
}
