/*
 * Checks SVFilter's coefficients, its output types and its frequency changes at 48 kHz by building
 * filters, running noise or sines through process() in place, and comparing the outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FilterMeasure.h"
#include "engine/DSP/SVFilter.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

TEST(SVFilter, Coefficients) {
    kivo::test::EngineTiming timing(256, 48000);
    SVFilter f(0, 1000.0f, 1.0f, 0);
    // 1000 Hz at 48 kHz gives f = 0.083333, and q 1.0 gives 0.5 with q_sqrt as its root. A last
    // constructor argument of 1 raises q to 0.707107, and 20000 Hz clamps f to 0.99999.
    EXPECT_NEAR(f.getCoefficients().f, 0.083333, 1e-6);
    EXPECT_NEAR(f.getCoefficients().q, 0.5, 1e-6);
    EXPECT_NEAR(f.getCoefficients().q_sqrt, 0.707107, 1e-6);
    EXPECT_NEAR(SVFilter(0, 1000.0f, 1.0f, 1).getCoefficients().q, 0.707107, 1e-6);
    EXPECT_EQ(SVFilter(0, 20000.0f, 1.0f, 0).getCoefficients().f, 0.99999f);
    EXPECT_NEAR(SVFilter(0, 1000.0f, 0.0f, 0).getCoefficients().q, 1.0, 1e-7);
    // An output number outside 0..3 is taken as the low-pass and stored.
    SVFilter odd(7, 1000.0f, 1.0f, 0);
    EXPECT_EQ(odd.getType(), 0);
    odd.setType(-2);
    EXPECT_EQ(odd.getType(), 0);
    // Stage counts above 4 are held at 4.
    f.setStages(9);
    EXPECT_EQ(f.getStages(), 4);
}

TEST(SVFilter, NotchIsHighPlusLow) {
    kivo::test::EngineTiming timing(256, 48000);
    const auto in = kivo::test::noise(256, 5);
    std::vector<float> out[4];
    for (int type = 0; type < 4; ++type) {
        SVFilter f(static_cast<unsigned char>(type), 2000.0f, 3.0f, 0);
        out[type] = in;
        f.process(out[type].data());
    }
    // The equality is exact: the notch output (3) is the sum of the high-pass (1) and low-pass (0)
    // outputs of filters with the same settings on the same input.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[3][i], out[1][i] + out[0][i]) << i;
}

TEST(SVFilter, LowPassAttenuatesHighSines) {
    kivo::test::EngineTiming timing(512, 48000);
    SVFilter f(0, 500.0f, 1.0f, 0);
    EXPECT_LT(kivo::test::measuredGainDb([&](float* b) { f.process(b); }, 10000.0), -20.0);
}

TEST(SVFilter, JumpAfterConstructionCrossfades) {
    kivo::test::EngineTiming timing(256, 48000);
    SVFilter f(0, 1000.0f, 1.0f, 0);
    // A frequency change right after construction sets a pending crossfade, which the next
    // process() uses up while the output stays finite.
    f.setFrequency(4000.5f);
    EXPECT_TRUE(f.crossfadePending());
    std::vector<float> x = kivo::test::noise(256, 1);
    f.process(x.data());
    EXPECT_FALSE(f.crossfadePending());
    for (float v : x) ASSERT_TRUE(std::isfinite(v));
}
