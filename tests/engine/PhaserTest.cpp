/*
 * Checks the Phaser through its parameter bytes: defaults from preset 0, which values each
 * parameter accepts or limits, preset selection, clearing of the sections when the stage count
 * changes, and filtering at constant all-pass coefficients. Each test sets an EngineTiming first.
 * The Phaser writes into the wl and wr buffers it is given while process takes the input blocks,
 * so results are read from those buffers. FixedPhaser fixes the other parameters so that the phase
 * and depth bytes alone set the coefficient.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Effects/Phaser.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

TEST(Phaser, ParametersAndPresets) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Phaser p(1, wl.data(), wr.data());
    // A new Phaser holds preset 0's bytes, with 2 sections.
    for (int n = 0; n < Phaser::kParameterCount; ++n) EXPECT_EQ(p.getParameter_Char(n), Phaser::kPresets[0][n]) << n;
    EXPECT_EQ(p.getSections(), 2);

    // Byte 8 is the stage count: 1 to 11 are taken, while 0, 12 and 200 are ignored, keeping the
    // 4.
    p.setParameterChar(8, 4);
    for (unsigned char ignored : {0, 12, 200}) {
        p.setParameterChar(8, ignored);
        EXPECT_EQ(p.getParameter_Char(8), 4) << int(ignored);
    }
    p.setParameterChar(8, 11);
    // Each stage is two sections: 11 stages give 22, so preset 0's 2 sections mean 1 stage.
    EXPECT_EQ(p.getSections(), 22);
    p.setParameterChar(10, 5);
    // Byte 10 does not keep 5 but stores 1.
    EXPECT_EQ(p.getParameter_Char(10), 1);
    p.setParameterChar(7, 0);
    // Feedback is (byte - 64) / 64.1, so 0 gives -64 / 64.1, just above -1.
    EXPECT_NEAR(p.getFeedback(), -64.0 / 64.1, 1e-7);
    p.setParameterChar(12, 9);
    // Byte 12 does not keep 9 but stores 0.
    EXPECT_EQ(p.getParameter_Char(12), 0);

    // A preset number beyond the table selects preset 5, whose stage count is 3.
    p.setPreset(200);
    EXPECT_EQ(p.presetNumber, 5);
    EXPECT_EQ(p.getParameter_Char(8), 3);

    Phaser system(0, wl.data(), wr.data());
    system.setPreset(3);
    // Preset 3 gives volume byte 39 with 0 as first argument too, and the mix level is then 1.
    EXPECT_EQ(system.getParameter_Char(0), 39) << "the preset's volume in both modes";
    EXPECT_EQ(system.mixLevel, 1.0f);
}

TEST(Phaser, ChangingTheStageCountClearsTheSections) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Phaser p(1, wl.data(), wr.data());
    // Strong feedback, so one block leaves feedback and section state non-zero.
    p.setParameterChar(7, 120);
    auto l = kivo::test::noise(256, 1), r = kivo::test::noise(256, 2);
    p.process(l.data(), r.data());
    ASSERT_NE(p.getFeedbackLeft(), 0.0f);
    ASSERT_NE(p.getStateLeft(0), 0.0f);
    // A new stage count zeroes the left feedback and every section state, checked over all 12
    // sections of 6 stages.
    p.setParameterChar(8, 6);
    EXPECT_EQ(p.getFeedbackLeft(), 0.0f);
    for (int j = 0; j < p.getSections(); ++j) EXPECT_EQ(p.getStateLeft(j), 0.0f) << j;
}

namespace {

// A phaser with no feedback or cross-mix and a constant coefficient set by phase and depth.
struct FixedPhaser {
    FixedPhaser(unsigned char phase, unsigned char depth, unsigned char stages) : p(1, wl.data(), wr.data()) {
        // Feedback byte 64 gives (64 - 64) / 64.1 = 0.
        p.setParameterChar(7, 64);
        p.setParameterChar(9, 0);
        p.setParameterChar(10, 0);
        p.setParameterChar(6, depth);
        p.setParameterChar(11, phase);
        p.setParameterChar(8, stages);
        // Panning byte 90; the checks read the resulting gain through getPanning instead of
        // computing it.
        p.setParameterChar(1, 90);
    }
    // Declared before p, so the buffers exist when p's constructor takes their data pointers;
    // members are built in declaration order.
    std::vector<float> wl = std::vector<float>(4096), wr = std::vector<float>(4096);
    Phaser p;
};

}  // namespace

TEST(Phaser, ConstantCoefficients) {
    constexpr int kBlock = 512;
    kivo::test::EngineTiming timing(kBlock, 48000);
    // Coefficient 1: every section inverts, an even count passes the input unchanged. Within a
    // block that glides towards 1 the coefficient may round just below it.
    for (unsigned char stages : {1, 4, 11}) {
        // Phase and depth 127 give a coefficient of 1; sections are twice the stages, so 1, 4 and
        // 11 stages all give an even count.
        FixedPhaser f(127, 127, stages);
        for (int block = 0; block < 4; ++block) {
            auto l = kivo::test::noise(kBlock, 10 + block), r = kivo::test::noise(kBlock, 20 + block);
            f.p.process(l.data(), r.data());
            if (block == 0) continue;  // glides from a coefficient of 0
            for (int i = 0; i < kBlock; ++i) {
                // Left output is the input scaled by the panning gain, right by one minus it.
                ASSERT_NEAR(f.wl[i], l[i] * f.p.getPanning(), 2e-5) << int(stages) << " at " << i;
                ASSERT_NEAR(f.wr[i], r[i] * (1.0f - f.p.getPanning()), 2e-5) << int(stages) << " at " << i;
            }
        }
    }
    // A constant coefficient of 64/127: an all-pass, the energy of white noise is kept.
    FixedPhaser f(127, 64, 5);
    double in = 0.0, out = 0.0;
    // 93 blocks of 512, about one second; the first block is skipped while the coefficient glides.
    for (int block = 0; block < 48000 / kBlock; ++block) {
        auto l = kivo::test::noise(kBlock, 100 + block), r = kivo::test::noise(kBlock, 200 + block);
        f.p.process(l.data(), r.data());
        if (block == 0) continue;
        for (int i = 0; i < kBlock; ++i) {
            in += static_cast<double>(l[i]) * l[i];
            out += static_cast<double>(f.wl[i]) * f.wl[i];
        }
    }
    const double pan = f.p.getPanning();
    // Output energy over input energy times the left gain squared must be 1 within 1 %.
    EXPECT_NEAR(out / (in * pan * pan), 1.0, 0.01);
}

// At a coefficient of 1 the sections hold their state, so a constant input cannot make them drift.
TEST(Phaser, CoefficientOneStaysBoundedOnAConstantInput) {
    constexpr int kBlock = 512;
    kivo::test::EngineTiming timing(kBlock, 48000);
    struct Case {
        unsigned char phase, depth, stages;
    };
    // Two phase, depth and stage settings, each run on a constant 0.5 input.
    for (const Case c : {Case{0, 0, 1}, Case{127, 127, 5}}) {
        FixedPhaser f(c.phase, c.depth, c.stages);
        const std::vector<float> dc(kBlock, 0.5f);
        float worst = 0.0f;
        // 5625 blocks, 60 seconds at 48000 Hz.
        for (int block = 0; block < 60 * 48000 / kBlock; ++block) {
            auto l = dc, r = dc;
            f.p.process(l.data(), r.data());
            // The first two blocks are left out so the start-up glide does not count.
            if (block < 2) continue;
            for (int i = 0; i < kBlock; ++i) {
                worst = std::max(worst, std::abs(f.wl[i] - 0.5f * f.p.getPanning()));
                worst = std::max(worst, std::abs(f.wr[i] - 0.5f * (1.0f - f.p.getPanning())));
            }
        }
        // Any drift over the minute would show as an error of 1e-6 or more.
        EXPECT_LT(worst, 1e-6f) << int(c.phase) << "/" << int(c.depth);
    }
}
