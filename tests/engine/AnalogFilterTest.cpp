/*
 * Tests AnalogFilter against its own coefficients and response function. Covered are coefficient
 * values and clamps, per-section Q in cascades, agreement between H and the gain measured with
 * steady sines, the one-block crossfade on large frequency jumps, and shelf cuts mirroring boosts.
 * Types are passed by number; the variables here treat 0 as a first-order low-pass, 2 and 3 as
 * low- and high-pass, 6 as a peak, and 7 and 8 as shelves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FilterMeasure.h"
#include "engine/DSP/AnalogFilter.h"
#include "support/AllocationCounter.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

namespace {

constexpr int kBlock = 256;

// Takes the block by value and returns it filtered, leaving the caller's input intact so the same
// noise can feed several filters.
std::vector<float> run(AnalogFilter& f, std::vector<float> x) {
    f.process(x.data());
    return x;
}

}  // namespace

TEST(AnalogFilter, Coefficients) {
    kivo::test::EngineTiming timing(kBlock, 48000);
    AnalogFilter lp1(0, 1000.0f, 1.0f, 0);
    // For the one-pole low-pass, d1 is exp(-2π·1000/48000) ≈ 0.877306 and c0 is 1 - d1.
    EXPECT_NEAR(lp1.getC(0), 0.122694, 1e-6);
    EXPECT_NEAR(lp1.getD(1), 0.877306, 1e-6);
    EXPECT_EQ(lp1.getOrder(), 1);

    // Above the usable top (23500 Hz): the low-pass passes, the high-pass is silent.
    const auto in = kivo::test::noise(kBlock, 1);
    AnalogFilter lp2(2, 30000.0f, 1.0f, 0), hp2(3, 30000.0f, 1.0f, 0);
    EXPECT_EQ(lp2.getC(0), 1.0f);
    // Built above the top, the first block fades in from the all-zero coefficients.
    const auto first = run(lp2, in);
    // Products are expected exactly: sample i is scaled by i/256, from 0 up to 255/256.
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(first[i], in[i] * (static_cast<float>(i) / kBlock)) << i;
    EXPECT_EQ(run(lp2, in), in);
    EXPECT_EQ(run(hp2, in), std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(run(hp2, in), std::vector<float>(kBlock, 0.0f));

    AnalogFilter f(2, 1000.0f, 1.0f, 0);
    f.setType(12);
    EXPECT_EQ(f.getType(), 0);
    EXPECT_EQ(f.getOrder(), 1);
    // setStages clamps 9 to 4, while a stage argument of 9 given to the constructor reads back as
    // 5.
    f.setStages(9);
    EXPECT_EQ(f.getStages(), 4);
    EXPECT_EQ(AnalogFilter(2, 1000.0f, 1.0f, 9).getStages(), 5);

    // Q per section: the q-th root above 1, unchanged below; q 0 works as the least section Q.
    struct Case {
        float q;
        int stages;
        float sectionQ;
    };
    // A cascade runs stages + 1 sections, each using the (stages+1)-th root of Q. So 4 over two
    // sections gives 2, 8 over three gives 2, and Q 0 behaves like 0.01.
    for (const Case c : {Case{4.0f, 1, 2.0f}, Case{0.5f, 1, 0.5f}, Case{8.0f, 2, 2.0f}, Case{0.0f, 0, 0.01f}}) {
        AnalogFilter cascade(2, 1000.0f, c.q, static_cast<unsigned char>(c.stages)), one(2, 1000.0f, c.sectionQ, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(cascade.getC(i), one.getC(i), 1e-6) << c.q;
            EXPECT_NEAR(cascade.getD(i), one.getD(i), 1e-6) << c.q;
            EXPECT_TRUE(std::isfinite(cascade.getC(i)) && std::isfinite(cascade.getD(i)));
        }
    }
    AnalogFilter peak(6, 1000.0f, 1.0f, 0);
    peak.setGain(6.0f);
    // 6 dB is stored as the linear factor 10^(6/20) ≈ 1.99526.
    EXPECT_NEAR(peak.getGain(), 1.99526, 1e-5);
    // Peak and shelves reach the set gain: at the centre, and on the shelf's plateau.
    EXPECT_NEAR(20.0 * std::log10(peak.H(1000.0f)), 6.0, 1e-3);
    AnalogFilter low(7, 1000.0f, 1.0f, 1), high(8, 1000.0f, 1.0f, 0);
    low.setGain(-12.0f);
    high.setGain(9.0f);
    EXPECT_NEAR(20.0 * std::log10(low.H(5.0f)), -12.0, 0.01);
    EXPECT_NEAR(20.0 * std::log10(high.H(23000.0f)), 9.0, 0.05);
    // With no gain set, the shelf's response stays at 1 across the band.
    for (float f : {20.0f, 1000.0f, 15000.0f}) EXPECT_NEAR(AnalogFilter(7, 1000.0f, 1.0f, 2).H(f), 1.0, 1e-5);
}

// The display response is what the filter does to steady sines.
TEST(AnalogFilter, MeasuredGainMatchesTheResponse) {
    kivo::test::EngineTiming timing(512, 48000);
    for (int type = 0; type <= 8; ++type) {
        for (int stages : {0, 2}) {
            AnalogFilter f(static_cast<unsigned char>(type), 1000.0f, 2.0f, static_cast<unsigned char>(stages));
            f.setGain(9.0f);
            for (double freq : {100.0, 1000.0, 5000.0}) {
                const double expected = 20.0 * std::log10(f.H(static_cast<float>(freq)));
                if (expected < -40.0) continue;
                // cleanup runs before each measurement, so every frequency starts from the same
                // filter state.
                f.cleanup();
                const double got = kivo::test::measuredGainDb([&](float* b) { f.process(b); }, freq);
                EXPECT_NEAR(got, expected, 0.1) << "type " << type << " stages " << stages << " at " << freq;
            }
        }
    }
}

TEST(AnalogFilter, LargeJumpsCrossfadeOverOneBlock) {
    kivo::test::EngineTiming timing(kBlock, 48000);
    const auto b0 = kivo::test::noise(kBlock, 1), b1 = kivo::test::noise(kBlock, 2), b2 = kivo::test::noise(kBlock, 3);

    AnalogFilter small(2, 1000.0f, 1.0f, 1);
    small.setFrequency(1000.0f);
    small.setFrequency(2500.0f);
    // A jump from 1000 to 2500 Hz is too small to start a crossfade.
    EXPECT_FALSE(small.crossfadePending());
    AnalogFilter fresh(2, 1000.0f, 1.0f, 1);
    fresh.setFrequency(4000.0f);
    EXPECT_FALSE(fresh.crossfadePending()) << "no crossfade right after construction";

    // f jumps 1000 -> 4000 Hz; oldF stays, newF has the new coefficients on the same history.
    AnalogFilter f(2, 1000.0f, 1.0f, 1), oldF(2, 1000.0f, 1.0f, 1), newF(2, 1000.0f, 1.0f, 1);
    f.setFrequency(1000.0f);
    // Unlike fresh, f processes a block before its jump, so the jump can start a crossfade.
    run(f, b0);
    run(oldF, b0);
    run(newF, b0);
    f.setFrequency(4000.0f);
    newF.setFrequency(4000.0f);
    EXPECT_TRUE(f.crossfadePending());
    EXPECT_FALSE(newF.crossfadePending());

    std::vector<float> x = b1;
    // The counter covers only f.process, so the crossfade block itself must not allocate.
    kivo::test::AllocationCounter allocations;
    f.process(x.data());
    EXPECT_EQ(allocations.count(), 0u);
    const auto o = run(oldF, b1), n = run(newF, b1);
    for (int i = 0; i < kBlock; ++i) {
        const float w = static_cast<float>(i) / kBlock;
        // Old and new outputs are blended with weight i/256 and matched exactly.
        ASSERT_EQ(x[i], o[i] * (1.0f - w) + n[i] * w) << i;
    }
    EXPECT_EQ(run(f, b2), run(newF, b2)) << "the crossfade happens once";
}

// A shelf cut undoes the boost of the same size: measured through the filter, the two gains
// add up to 0 dB at every frequency of the audible range.
TEST(AnalogFilter, ShelfCutMirrorsTheBoost) {
    kivo::test::EngineTiming timing(512, 48000);
    struct Case {
        int type;
        float frequency, q, decibels;
        int stages;
    };
    // The cases cover both shelves, gains up to 30 dB, Q from 0.5 to 4, and up to three sections.
    const Case cases[] = {
        {8, 600.0f, 1.0f, 15.0f, 0},  {8, 600.0f, 1.0f, 30.0f, 0}, {7, 600.0f, 1.0f, 15.0f, 0},
        {7, 2000.0f, 4.0f, 24.0f, 1}, {8, 5000.0f, 0.5f, 9.0f, 2},
    };
    for (const Case& c : cases) {
        AnalogFilter boost(static_cast<unsigned char>(c.type), c.frequency, c.q, static_cast<unsigned char>(c.stages));
        AnalogFilter cut(static_cast<unsigned char>(c.type), c.frequency, c.q, static_cast<unsigned char>(c.stages));
        boost.setGain(c.decibels);
        cut.setGain(-c.decibels);
        for (double f : {20.0, 100.0, 300.0, 600.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
            boost.cleanup();
            cut.cleanup();
            const double up = kivo::test::measuredGainDb([&](float* b) { boost.process(b); }, f);
            const double down = kivo::test::measuredGainDb([&](float* b) { cut.process(b); }, f);
            EXPECT_NEAR(up + down, 0.0, 0.1) << "type " << c.type << " " << c.decibels << " dB at " << f << " Hz";
        }
    }
}
