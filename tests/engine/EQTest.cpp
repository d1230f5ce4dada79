/*
 * Tests the equaliser effect: a fresh one only scales its input, its band parameters are addressed
 * by index and clamped, and the frequency response it reports matches what sine measurements give.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FilterMeasure.h"
#include "engine/Effects/EQ.h"
#include "engine/Effects/EffectManager.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

TEST(EQ, FreshEqualiserOnlyScales) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    EQ eq(1, wl.data(), wr.data());
    EXPECT_NEAR(eq.mixLevel, 0.81827, 1e-5);
    for (float f : {20.0f, 600.0f, 15000.0f}) EXPECT_NEAR(eq.getFrequencyResponse(f), -1.742, 1e-3);
    const auto l = kivo::test::noise(256, 1), r = kivo::test::noise(256, 2);
    eq.process(const_cast<float*>(l.data()), const_cast<float*>(r.data()));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(wl[i], l[i] * eq.mixLevel);

    // System mode passes at unity whatever the volume.
    EQ system(0, wl.data(), wr.data());
    system.setParameterChar(0, 3);
    system.process(const_cast<float*>(l.data()), const_cast<float*>(r.data()));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(wr[i], r[i]);
    // Preset 5 lies past the table and gives preset 1.
    system.setPreset(5);
    EXPECT_EQ(system.presetNumber, 1);
    EXPECT_EQ(system.getParameter_Char(0), 67);
}

TEST(EQ, ParameterAddressing) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    EQ eq(1, wl.data(), wr.data());
    // Bytes from 10 on describe the bands, five per band as bandParameter(band, field) numbers
    // them. Type byte 7 builds filter type 6.
    eq.setParameterChar(10, 7);
    EXPECT_EQ(eq.getParameter_Char(10), 7);
    EXPECT_EQ(eq.getBandFilter(0, 0).getType(), 6);
    eq.setParameterChar(11, 64);
    eq.setParameterChar(12, 96);
    EXPECT_NEAR(eq.getBandFilter(0, 1).getFrequency(), 600.0, 1e-3);
    // Subtracting the volume in dB leaves the band alone: gain byte 96 gives +15 dB at 600 Hz.
    EXPECT_NEAR(eq.getFrequencyResponse(600.0f) - 20.0 * std::log10(eq.volumeLevel), 15.0, 0.01);
    eq.setParameterChar(10, 12);
    EXPECT_EQ(eq.getParameter_Char(10), 0);
    EXPECT_NEAR(eq.getFrequencyResponse(600.0f), -1.742, 1e-3) << "a band that is off adds nothing";
    // The stage byte stops at 4 and applies to both channel filters of the band.
    eq.setParameterChar(14, 9);
    EXPECT_EQ(eq.getParameter_Char(14), 4);
    EXPECT_EQ(eq.getBandFilter(0, 0).getStages(), 4);
    EXPECT_EQ(eq.getBandFilter(0, 1).getStages(), 4);
    eq.setParameterChar(EQ::bandParameter(7, 3), 127);
    EXPECT_NEAR(eq.getBandFilter(7, 0).getQ(), 28.447, 1e-3);
    // Writes to these numbers are not stored and read back 0.
    for (int n : {1, 5, 9, 50, 51, 127, 300}) {
        eq.setParameterChar(n, 33);
        EXPECT_EQ(eq.getParameter_Char(n), 0) << n;
    }
}

// The response it reports is what it does to steady sines.
TEST(EQ, MeasuredGainMatchesTheResponse) {
    kivo::test::EngineTiming timing(512, 48000);
    EffectManager m(0, 1);
    m.changeEffect(7);
    const unsigned char settings[][5] = {
        {7, 64, 96, 80, 0},   // peak, 600 Hz, +15 dB
        {8, 20, 40, 64, 1},   // low shelf, two sections
        {4, 10, 64, 50, 0},   // two-pole high-pass, 34 Hz
    };
    for (int band = 0; band < 3; ++band)
        for (int field = 0; field < 5; ++field) m.setParameterChar(EQ::bandParameter(band, field), settings[band][field]);
    std::vector<float> right(512);
    for (double f : {60.0, 250.0, 600.0, 1500.0, 6000.0}) {
        const double expected = m.getFrequencyResponse(static_cast<float>(f));
        // Cleanup clears the filter state left by the previous frequency, so each measurement
        // starts from rest.
        m.cleanup();
        const double got = kivo::test::measuredGainDb(
            [&](float* b) {
                // process takes both channels, so the right one gets a copy of the left block;
                // only the left is measured.
                std::copy_n(b, 512, right.data());
                m.process(b, right.data());
            },
            f);
        EXPECT_NEAR(got, expected, 0.1) << f;
    }
}
