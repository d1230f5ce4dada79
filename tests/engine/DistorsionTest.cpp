/*
 * Tests the distortion effect at three levels: the shared waveshaping function on fixed inputs, an
 * effect object's presets and parameter limits, and the two ends of its filter ranges. Tests that
 * build an effect first fix a block of 256 samples at 48000 Hz through EngineTiming. wl and wr are
 * the output buffers the effect writes on each process call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Effects/Distorsion.h"
#include "engine/EngineGlobals.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

// Each case shapes the four inputs in place. The tolerance is 2e-4 times the larger of 1 and |y|,
// so for y = 4.5 the allowed error is 9e-4.
TEST(Distorsion, ShapeFunctions) {
    struct Case {
        unsigned char type, drive;
        float y[4];  // for inputs -1.5, -0.5, 0.5, 1.5
    };
    const Case cases[] = {
        {1, 0, {-1.499999f, -0.5000001f, 0.5000001f, 1.499999f}},
        {1, 127, {-1.000213f, -0.9993623f, 0.9993623f, 1.000213f}},
        {2, 0, {-1.496592f, -0.5000407f, 0.4995418f, 1.492148f}},
        {2, 127, {-0.632753f, 0.8029197f, 0.8916773f, 0.8716155f}},
        {3, 0, {-4.5f, -1.5f, 1.5f, 4.5f}},
        {3, 127, {0, 0, 0, 0}},
        {4, 0, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {4, 127, {0.7683499f, 0.2879508f, -0.2879508f, -0.7683499f}},
        {5, 0, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {5, 127, {-1.000001f, 0, 0, 1.000001f}},
        {6, 0, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {6, 127, {0.876259f, 0.2920863f, -0.2920863f, -0.876259f}},
        {7, 0, {-1, -0.5f, 0.5f, 1}},
        {7, 127, {-1, -1, 1, 1}},
        {8, 0, {-3, -1, 1, 2}},
        {8, 127, {-3, -1, 0.0078125f, 0.0078125f}},
        {9, 0, {-2, -1, 1, 3}},
        {9, 127, {-0.0078125f, -0.0078125f, 1, 3}},
        {10, 0, {-1.5f, -0.5f, 0.5f, 1.5f}},
        {10, 127, {-0.515625f, 0, 0, 0.515625f}},
        {11, 0, {0.250075f, -0.249975f, 0.249975f, -0.250075f}},
        {11, 127, {0.250675f, -0.249775f, 0.249775f, -0.250675f}},
        {12, 0, {-3.002247f, -1.00025f, 0.9997499f, 2.997747f}},
        {12, 127, {0, 0, 0, 0}},
        {13, 0, {-3.00015f, -0.99995f, 0.99985f, 2.99925f}},
        {13, 127, {-2, -2, -1, -1}},
        // expf and the sums in 32-bit floats lose about 0.2 % to cancellation at this drive.
        {14, 0, {-1.497619f, -0.5f, 0.5f, 1.497619f}},
        {14, 127, {-0.9999092f, -0.9999092f, 0.9999092f, 0.9999092f}},
    };
    for (const Case& c : cases) {
        float x[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
        waveshapesmps(4, x, c.type, c.drive);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(x[i], c.y[i], 2e-4 * std::max(1.0f, std::fabs(c.y[i])))
                << "type " << int(c.type) << " drive " << int(c.drive) << " input " << i;
        }
    }
    // Type 0 and types above 14 leave the samples exactly as they were.
    for (unsigned char type : {0, 15, 200}) {
        float x[2] = {0.3f, -2.0f};
        waveshapesmps(2, x, type, 64);
        EXPECT_EQ(x[0], 0.3f);
        EXPECT_EQ(x[1], -2.0f);
    }
}

TEST(Distorsion, PresetsAndModes) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Distorsion d(1, wl.data(), wr.data());
    EXPECT_EQ(d.presetNumber, 0);
    for (int n = 0; n < Distorsion::kParameterCount; ++n) EXPECT_EQ(d.getParameter_Char(n), Distorsion::kPresets[0][n]);
    EXPECT_NEAR(Distorsion::inputGain(d.getDrive(), false), 1.35547, 1e-5);
    // With the second argument true the gain is negative: -0.66662 at drive 0.
    EXPECT_NEAR(Distorsion::inputGain(0, true), -0.66662, 1e-5);
    EXPECT_NEAR(Distorsion::outputLevel(d.getLevel()), 0.45034, 1e-5);
    EXPECT_NEAR(d.getLowpass(0).getFrequency(), 6703.4, 0.1);
    EXPECT_NEAR(d.getHighpass(1).getFrequency(), 21.0, 1e-4);
    EXPECT_EQ(d.volumeLevel, 1.0f);
    EXPECT_NEAR(d.getPanning(), 64.5 / 127.0, 1e-7);

    Distorsion system(0, wl.data(), wr.data());
    EXPECT_EQ(system.getParameter_Char(0), 84);
    EXPECT_NEAR(system.volumeLevel, 0.84119, 1e-5);
    EXPECT_EQ(system.mixLevel, 1.0f);
    // Preset 9 lies past the table and lands on preset 5, whose volume byte in this mode is still
    // 84.
    system.setPreset(9);
    EXPECT_EQ(system.presetNumber, 5);
    EXPECT_EQ(system.getParameter_Char(0), 84);

    // Limits of the switch bytes; numbers past 10 are ignored.
    d.setParameterChar(5, 40);
    d.setParameterChar(6, 9);
    d.setParameterChar(9, 9);
    d.setParameterChar(11, 9);
    EXPECT_EQ(d.getParameter_Char(5), 13);
    EXPECT_EQ(d.getParameter_Char(6), 1);
    EXPECT_EQ(d.getParameter_Char(9), 1);
    EXPECT_EQ(d.getParameter_Char(11), 0);
}

// Low-pass byte 127 lies above the usable top and passes; high-pass 127 silences.
TEST(Distorsion, FilterLimits) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Distorsion d(1, wl.data(), wr.data());
    // Byte 127 puts the low-pass at 25040 Hz, above the 24000 Hz Nyquist limit of 48000 Hz. The
    // coefficients then become a pass-through: c0 = 1 and all the others 0.
    d.setParameterChar(7, 127);
    EXPECT_NEAR(d.getLowpass(0).getFrequency(), 25040.0, 0.01);
    EXPECT_EQ(d.getLowpass(0).getC(0), 1.0f);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(d.getLowpass(0).getC(i), 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d.getLowpass(0).getD(i), 0.0f);

    d.setParameterChar(8, 127);
    const auto l = kivo::test::noise(256, 1), r = kivo::test::noise(256, 2);
    // The jump to 25020 Hz crossfades over one block; silence follows.
    d.process(const_cast<float*>(l.data()), const_cast<float*>(r.data()));
    for (int block = 0; block < 3; ++block) {
        d.process(const_cast<float*>(l.data()), const_cast<float*>(r.data()));
        for (int i = 0; i < 256; ++i) ASSERT_EQ(wl[i], 0.0f) << block;
    }
}
