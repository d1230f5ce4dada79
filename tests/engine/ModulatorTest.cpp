/*
 * Checks the Modulator's static wave and frequency tables, its saturating lookup, its limited
 * setters, fixed-point phase and table selection. It also checks the stored Wavetables,
 * NoiseOscillator, Interpolator2 and getAbsVal. Tables are compared with exact values at chosen
 * indexes up to 4095, which fixes both contents and layout. Most tests build a Modulator first,
 * while one calls the static lookup with none built, so table filling cannot depend on
 * construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/VAOscillators/Modulator.h"
#include "engine/VAOscillators/Wavetables.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ModulatorTables, TelltaleValues) {
    Modulator m;
    // The log ramp at the halfway index is 0.5 * 2^(5 - 10) = 0.5 / 32 = 0.015625.
    EXPECT_EQ(Modulator::waveRampLogUp[2048], 0.015625f);
    EXPECT_EQ(Modulator::waveRampLogUp[0], 0.0f);
    // The sine table is offset into 0..1: 0.5 at index 0, 1 at a quarter (1024) and 0 at three
    // quarters (3072).
    EXPECT_EQ(Modulator::waveSine[0], 0.5f);
    EXPECT_EQ(Modulator::maxFrequency, 14080.0f);
    // Index 69 is 440 Hz and index 81 twice that, so the table steps by twelve entries per octave.
    EXPECT_NEAR(Modulator::freqTable[69], 440.0f, 1e-3f);
    EXPECT_EQ(Modulator::freqFactors[60], 1.0f);
    EXPECT_NEAR(Modulator::freqTable[81] / Modulator::freqTable[69], 2.0f, 1e-5f);
    EXPECT_NEAR(Modulator::waveSine[1024], 1.0f, 1e-6f);
    EXPECT_NEAR(Modulator::waveSine[3072], 0.0f, 1e-6f);
    EXPECT_EQ(Modulator::waveSineSquar[1024], 1.0f);
    EXPECT_EQ(Modulator::waveSaw[0], 1.0f);
    // The linear ramp is i / 4096: index 1024 gives 0.25.
    EXPECT_EQ(Modulator::waveRampLinUp[1024], 0.25f);
    EXPECT_EQ(Modulator::waveRampExponUp[2048], 0.125f);
    // The falling ramps mirror the rising ones, so the exponential down ramp starts where the up
    // ramp ends.
    EXPECT_EQ(Modulator::waveRampExponDown[0], Modulator::waveRampExponUp[4095]);
    EXPECT_EQ(Modulator::waveRampLogDown[4095], 0.0f);
    // The log ramp is x * 2^(10x - 10): strictly rising, ending just below 1.
    for (int i = 1; i < Modulator::kTableSize; ++i) {
        ASSERT_GT(Modulator::waveRampLogUp[i], Modulator::waveRampLogUp[i - 1]) << i;
        const double x = i / 4096.0;
        // Tolerance grows with x: 1e-6 near 0 and 2e-6 near the end.
        ASSERT_NEAR(Modulator::waveRampLogUp[i], x * std::exp2(10.0 * x - 10.0), 1e-6 * (1.0 + x)) << i;
    }
    EXPECT_LT(Modulator::waveRampLogUp[4095], 1.0f);
    EXPECT_GT(Modulator::waveRampLogUp[4095], 0.99f);
}

TEST(ModulatorLookup, FrequencyScaledValuesAndSaturation) {
    Modulator m;
    struct Case {
        float x;
        float expected;
    };
    // Lookup is sign-symmetric, saturates at ±1 for |x| of 1 and beyond, maps NaN to 0 and indexes
    // by truncating |x| * 4096 without interpolation: 0.0001 gives 0.41, index 0, value 0, and
    // 0.99999 gives 4095.96, index 4095.
    const Case cases[] = {
        {0.5f, 0.015625f}, {-0.5f, -0.015625f},  {1.0f, 1.0f},    {3.0f, 1.0f},
        {-3.0f, -1.0f},    {0.0f, 0.0f},         {0.0001f, 0.0f}, {1e30f, 1.0f},
        {-1e30f, -1.0f},   {kInf, 1.0f},         {-kInf, -1.0f},  {kNaN, 0.0f},
        {std::numeric_limits<float>::max(), 1.0f},
        {0.99999f, Modulator::waveRampLogUp[4095]},
        {0.25f, Modulator::waveRampLogUp[1024]},
    };
    for (const Case& c : cases) EXPECT_EQ(Modulator::getValueFrequencyScaled(c.x), c.expected) << c.x;
}

// Run on its own by ctest, this is the first lookup of the process: it must not read empty tables.
TEST(ModulatorLookup, WorksBeforeAnyModulatorIsBuilt) {
    // No Modulator is built here, so a correct value shows table filling does not wait for
    // construction.
    EXPECT_EQ(Modulator::getValueFrequencyScaled(0.5f), 0.015625f);
}

TEST(Modulator, ConstructionStateAndLivingCount) {
    // count tracks living Modulators; comparing differences keeps the check correct when other
    // instances are alive.
    const int64_t before = Modulator::count.load();
    {
        Modulator m;
        EXPECT_EQ(Modulator::count.load() - before, 1);
        EXPECT_EQ(m.getMode(), 1);
        EXPECT_EQ(m.getPhase(), 0.0f);
        EXPECT_EQ(m.getFrequency(), 1.0f);
        EXPECT_EQ(m.getGain(), 0.5f);
        EXPECT_EQ(m.getShape(), 1.0f);
        // 12 low bits, which matches 24 - log2(4096) for the default sine; setTables below shows
        // sizes 1 and 2^24 giving 24 and 0.
        EXPECT_EQ(m.getLobits(), 12);
        EXPECT_EQ(m.getSamplerate(), 48000.0f);
        // Phase increment per hertz: 2^24 phase units per cycle divided by the sample rate.
        EXPECT_EQ(m.getSicvt(), 16777216.0f / 48000.0f);
        EXPECT_EQ(m.getWaveTable1(), Modulator::waveSine);
        EXPECT_EQ(m.getWaveTable2(), Modulator::waveSine);
        EXPECT_EQ(m.getNoise().getFreq(), 44100.0f);
    }
    EXPECT_EQ(Modulator::count.load(), before);
}

TEST(Modulator, SettersLimitTheirValues) {
    Modulator m;
    m.setFrequency(50000.0f);
    // Frequency is limited to just under the sample rate: 48000 and above become 47999.
    EXPECT_EQ(m.getFrequency(), 47999.0f);
    m.setFrequency(48000.0f);
    EXPECT_EQ(m.getFrequency(), 47999.0f);
    m.setFrequency(-5.0f);
    EXPECT_EQ(m.getFrequency(), 0.0f);
    m.setGain(-3.0f);
    EXPECT_EQ(m.getGain(), -1.0f);
    m.setGain(3.0f);
    EXPECT_EQ(m.getGain(), 1.0f);
    m.setShape(2.0f);
    EXPECT_EQ(m.getShape(), 1.0f);
    m.setShape(-2.0f);
    EXPECT_EQ(m.getShape(), 0.0f);

    // A rate of 0 is refused and the previous 48000 kept.
    m.setSamplerate(0.0f);
    EXPECT_EQ(m.getSamplerate(), 48000.0f);
    m.setSamplerate(44100.0f);
    EXPECT_EQ(m.getSicvt(), 16777216.0f / 44100.0f);
    m.setFrequency(50000.0f);
    // The frequency limit follows the new rate: 44100 - 1.
    EXPECT_EQ(m.getFrequency(), 44099.0f);
    // The noise member keeps its own rate.
    EXPECT_EQ(m.getNoise().getSamplerate(), 44100.0f);
    m.setSamplerate(96000.0f);
    EXPECT_EQ(m.getNoise().getSamplerate(), 44100.0f);
}

TEST(Modulator, PhaseRoundTripsAndSaturates) {
    Modulator m;
    // Phase is stored as 2^24 * p in 64 bits, so 0.25 and 3.5 both read back exactly and are not
    // wrapped into one cycle.
    m.setPhase(0.25f);
    EXPECT_EQ(m.getPhase(), 0.25f);
    // Negative and NaN phases both become 0.
    m.setPhase(-1.0f);
    EXPECT_EQ(m.getPhase(), 0.0f);
    m.setPhase(kNaN);
    EXPECT_EQ(m.getPhase(), 0.0f);
    // 2^24 * p beyond the 64-bit range saturates instead of overflowing.
    const float saturated = static_cast<float>(static_cast<double>(INT64_MAX) / 16777216.0);
    m.setPhase(1e30f);
    EXPECT_EQ(m.getPhase(), saturated);
    m.setPhase(kInf);
    EXPECT_EQ(m.getPhase(), saturated);
    m.setPhase(3.5f);
    EXPECT_EQ(m.getPhase(), 3.5f);
    // retrigger returns the phase to 0 from any value.
    m.retrigger();
    EXPECT_EQ(m.getPhase(), 0.0f);
}

TEST(Modulator, SetTableSelectsStoredOrComputedTables) {
    Modulator m;
    struct Case {
        int n;
        const float* first;
        const float* second;
    };
    // Numbers 0 to 64 pair the stored sine with stored table n; anything else, above or below,
    // falls back to the built-in sine for both.
    const Case cases[] = {
        {0, Wavetables::tableSine(), Wavetables::table(0)},
        {2, Wavetables::tableSine(), Wavetables::table(2)},
        {64, Wavetables::tableSine(), Wavetables::table(64)},
        {65, Modulator::waveSine, Modulator::waveSine},
        {70, Modulator::waveSine, Modulator::waveSine},
        {-1, Modulator::waveSine, Modulator::waveSine},
    };
    for (const Case& c : cases) {
        m.setTable(c.n);
        EXPECT_EQ(m.getWaveTable1(), c.first) << c.n;
        EXPECT_EQ(m.getWaveTable2(), c.second) << c.n;
        // Table choice leaves the 12 index bits unchanged.
        EXPECT_EQ(m.getLobits(), 12) << c.n;
    }
    EXPECT_EQ(Wavetables::table(65), nullptr);
    EXPECT_EQ(Wavetables::table(-1), nullptr);

    // Sizes fix lobits as 24 - log2(size): size 1 gives 24, size 2^24 gives 0.
    m.setTables(Modulator::waveSaw, Modulator::waveSaw, 1);
    EXPECT_EQ(m.getLobits(), 24);
    m.setTables(Modulator::waveSaw, Modulator::waveSaw, int64_t{1} << 24);
    EXPECT_EQ(m.getLobits(), 0);
    // Sizes that are not a power of two up to 2^24 are refused and change nothing.
    for (int64_t bad : {int64_t{0}, int64_t{-4096}, int64_t{3000}, int64_t{1} << 25}) {
        m.setTables(Modulator::waveSine, Modulator::waveSine, bad);
        // The saw tables and lobits 0 from the last accepted call stay in place.
        EXPECT_EQ(m.getWaveTable1(), Modulator::waveSaw) << bad;
        EXPECT_EQ(m.getLobits(), 0) << bad;
    }
}

TEST(StoredWavetables, SingleCyclesStartingNearZeroWithUnitPeaks) {
    // The stored sine peaks at 0.9988 at a quarter of its length, not exactly 1, and reaches
    // exactly -1 at three quarters.
    const float* sine = Wavetables::tableSine();
    EXPECT_NEAR(sine[1024], 0.9988f, 1e-4f);
    EXPECT_EQ(sine[3072], -1.0f);

    // Index 0 holds the stored sine and indexes 1 to 65 hold tables 0 to 64.
    const float* tables[Wavetables::kStoredTableCount];
    tables[0] = sine;
    for (int n = 0; n <= 64; ++n) tables[n + 1] = Wavetables::table(n);
    for (int t = 0; t < Wavetables::kStoredTableCount; ++t) {
        const float* w = tables[t];
        ASSERT_NE(w, nullptr) << t;
        float peak = 0.0f;
        for (int i = 0; i < Wavetables::kStoredTableSize; ++i) {
            ASSERT_TRUE(std::isfinite(w[i])) << t << " " << i;
            peak = std::fmax(peak, std::fabs(w[i]));
        }
        // Each table peaks at about 1 and starts and ends near 0, the end allowing a wider 0.05.
        EXPECT_NEAR(peak, 1.0f, 0.01f) << t;
        EXPECT_NEAR(w[0], 0.0f, 0.01f) << t;
        EXPECT_NEAR(w[Wavetables::kStoredTableSize - 1], 0.0f, 0.05f) << t;
        // Every table is its own shape.
        for (int u = 0; u < t; ++u) {
            bool same = true;
            // Compares with every earlier table entry by entry, stopping at the first difference.
            for (int i = 0; i < Wavetables::kStoredTableSize && same; ++i) same = tables[u][i] == w[i];
            EXPECT_FALSE(same) << t << " equals " << u;
        }
    }
}

TEST(NoiseOscillator, RateAndFrequencyLimits) {
    NoiseOscillator n;
    // A new noise oscillator runs at 44100 Hz with frequency 1, so its frequency in hertz is the
    // whole rate.
    EXPECT_EQ(n.getSamplerate(), 44100.0f);
    EXPECT_EQ(n.getFreq(), 44100.0f);
    // setFrequency takes a fraction of the rate limited to 0..1: 2 becomes 1, and 0.5 gives 22050
    // Hz.
    n.setFrequency(2.0f);
    EXPECT_EQ(n.getFrequency(), 1.0f);
    EXPECT_EQ(n.getFreq(), 44100.0f);
    n.setFrequency(0.5f);
    EXPECT_EQ(n.getFreq(), 22050.0f);
    // -1 becomes 0, which gives 0 Hz until the rate changes.
    n.setFrequency(-1.0f);
    EXPECT_EQ(n.getFrequency(), 0.0f);
    EXPECT_EQ(n.getFreq(), 0.0f);
    n.setSamplerate(48000.0f);
    EXPECT_EQ(n.getFreq(), 1.0f);  // raised to 1 Hz by the rate setter
    n.setFrequency(1.0f);
    n.setSamplerate(96000.0f);
    // With fraction 1 the hertz value follows the rate: 96000.
    EXPECT_EQ(n.getFreq(), 96000.0f);
}

TEST(Interpolator2, GlidesInEqualStepsWithoutOvershoot) {
    Interpolator2 up;
    // Interpolator2 starts at 0.5; a glide to 1 in 4 steps adds (1 - 0.5) / 4 = 0.125 per getValue
    // and then holds.
    up.setDestinationValue(1.0f, 4);
    for (float expected : {0.625f, 0.75f, 0.875f, 1.0f, 1.0f}) EXPECT_EQ(up.getValue(), expected);
    // Once there, the step is reset to 0.
    EXPECT_EQ(up.getIncrease(), 0.0f);

    Interpolator2 down;
    // Down from 0.5 in 2 steps of -0.25.
    down.setDestinationValue(0.0f, 2);
    for (float expected : {0.25f, 0.0f, 0.0f}) EXPECT_EQ(down.getValue(), expected);

    // Steps that do not divide evenly stop exactly on the destination.
    Interpolator2 odd;
    // 0.5 to 0.9 in 3 steps of about 0.1333; summed rounding could miss 0.9, so the last step must
    // land on it exactly.
    odd.setDestinationValue(0.9f, 3);
    float v = 0.0f;
    for (int i = 0; i < 3; ++i) v = odd.getValue();
    EXPECT_EQ(v, 0.9f);
    EXPECT_EQ(odd.getValue(), 0.9f);
}

TEST(Interpolator2, JumpsAndRepeats) {
    Interpolator2 jump;
    // 0.50005 is only 5e-5 from the start of 0.5, so it is taken at once instead of over 100
    // steps.
    jump.setDestinationValue(0.50005f, 100);
    EXPECT_EQ(jump.getValue(), 0.50005f);

    Interpolator2 oneStep;  // a time below 1 counts as 1
    // Time 0 acts as one step: the first getValue already returns 0.
    oneStep.setDestinationValue(0.0f, 0);
    EXPECT_EQ(oneStep.getValue(), 0.0f);

    // The same destination again does not restart the glide.
    Interpolator2 same;
    same.setDestinationValue(1.0f, 2);
    EXPECT_EQ(same.getValue(), 0.75f);
    // The glide keeps its 0.25 step from 0.75, reaching 1 on the next call, instead of restarting
    // over 100 steps.
    same.setDestinationValue(1.0f, 100);
    EXPECT_EQ(same.getValue(), 1.0f);
}

TEST(GetAbsVal, Magnitude) {
    EXPECT_EQ(getAbsVal(-2.5f), 2.5f);
    EXPECT_EQ(getAbsVal(3.0f), 3.0f);
    EXPECT_EQ(getAbsVal(-kInf), kInf);
}

}  // namespace
