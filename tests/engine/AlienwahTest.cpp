/*
 * Checks how Alienwah maps parameter bytes to feedback, line length, phase and volume, and how
 * presets load. It also checks that, with depth 0, an impulse in the left input echoes in the left
 * wet buffer given to the constructor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Effects/Alienwah.h"
#include "support/EngineTiming.h"

TEST(Alienwah, ParametersAndPresets) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Alienwah w(1, wl.data(), wr.data());
    EXPECT_EQ(w.getParameter_Char(0), 127);
    EXPECT_EQ(w.mixLevel, 1.0f);

    struct Case {
        unsigned char byte;
        float feedback;
    };
    // Bytes of 64 and up give positive feedback and lower bytes negative, with 64 and 63 mirrored
    // at ±0.4.
    for (const Case& c : {Case{64, 0.4f}, Case{63, -0.4f}, Case{127, 0.99138f}, Case{0, -0.99922f}, Case{80, 0.49961f}}) {
        w.setParameterChar(7, c.byte);
        EXPECT_NEAR(w.getFeedback(), c.feedback, 1e-5) << int(c.byte);
    }

    // A delay byte above 100 is stored and used as 100.
    w.setParameterChar(8, 105);
    EXPECT_EQ(w.getParameter_Char(8), 100);
    EXPECT_EQ(w.getLineLength(), 100);
    w.setParameterChar(8, 0);
    EXPECT_EQ(w.getParameter_Char(8), 0) << "the byte reads back as set";
    EXPECT_EQ(w.getLineLength(), 1) << "a delay of 0 runs a line of one entry";

    w.setParameterChar(10, 64);
    EXPECT_EQ(w.getPhase(), 0.0f);
    w.setParameterChar(10, 0);
    EXPECT_NEAR(w.getPhase(), -3.14159265f, 1e-6);

    const unsigned char delays[4] = {25, 17, 31, 47};
    for (int p = 0; p < 4; ++p) {
        w.setPreset(static_cast<unsigned char>(p));
        EXPECT_EQ(w.getParameter_Char(8), delays[p]) << p;
    }
    // Preset numbers past the last preset select preset 3.
    w.setPreset(9);
    EXPECT_EQ(w.presetNumber, 3);
    for (int n = 0; n < Alienwah::kParameterCount; ++n) EXPECT_EQ(w.getParameter_Char(n), Alienwah::kPresets[3][n]) << n;
    // Parameter 11 keeps no value and reads back as 0.
    w.setParameterChar(11, 90);
    EXPECT_EQ(w.getParameter_Char(11), 0);

    Alienwah system(0, wl.data(), wr.data());
    EXPECT_EQ(system.getParameter_Char(0), 63) << "system mode halves the preset's volume";
    EXPECT_EQ(system.mixLevel, 1.0f);
    // Half of 127 is stored as the byte 63, and volumeLevel is that byte over 127.
    EXPECT_NEAR(system.volumeLevel, 63.0f / 127.0f, 1e-7);
}

// With depth 0 the coefficient stays at (feedback, 0): an impulse comes back every line length,
// scaled by the feedback each time.
TEST(Alienwah, ImpulseRepeatsEveryLineLength) {
    constexpr int kBlock = 256;
    kivo::test::EngineTiming timing(kBlock, 48000);
    struct Case {
        unsigned char feedback, delay, panning;
    };
    for (const Case& c : {Case{105, 25, 64}, Case{20, 7, 100}, Case{127, 0, 30}}) {
        std::vector<float> wl(4096), wr(4096);
        Alienwah w(1, wl.data(), wr.data());
        w.setParameterChar(6, 0);
        w.setParameterChar(10, 64);
        w.setParameterChar(9, 0);
        w.setParameterChar(1, c.panning);
        w.setParameterChar(7, c.feedback);
        w.setParameterChar(8, c.delay);
        std::vector<float> left(kBlock), right(kBlock);
        // One silent block lets the coefficient glide to the new feedback.
        w.process(left.data(), right.data());

        const double fb = w.getFeedback(), pan = w.getPanning();
        const int length = w.getLineLength();
        // This is the height of the first echo, derived from feedback and panning. Each later echo
        // at a multiple of the line length is multiplied by the feedback once more, and the right
        // wet buffer stays silent.
        const double first = 10.0 * (fb + 0.1) * (1.0 - std::fabs(fb)) * pan;
        left[0] = 1.0f;
        for (int block = 0; block < 4; ++block) {
            w.process(left.data(), right.data());
            left[0] = 0.0f;
            for (int i = 0; i < kBlock; ++i) {
                const int t = block * kBlock + i;
                const double expected = t % length == 0 ? first * std::pow(fb, t / length) : 0.0;
                // The tolerance grows with the expected value, e.g. an echo of 1.0 allows about
                // 1e-4.
                ASSERT_NEAR(wl[i], expected, 1e-6 + 1e-4 * std::fabs(expected))
                    << "feedback " << int(c.feedback) << " delay " << int(c.delay) << " at " << t;
                ASSERT_EQ(wr[i], 0.0f);
            }
        }
    }
}
