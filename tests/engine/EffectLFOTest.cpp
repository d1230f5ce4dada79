#include <gtest/gtest.h>

#include "support/EngineTiming.h"

#include <cmath>
#include <cstdlib>

#include "engine/Effects/EffectLFO.h"
#include "engine/EngineGlobals.h"

namespace {

using kivo::test::EngineTiming;

}  // namespace

TEST(EffectLFO, ConstructionAndFrequencySteps) {
    EngineTiming timing(4096, 48000);
    EffectLFO lfo;
    EXPECT_EQ(lfo.frequencyParam, 40);
    EXPECT_EQ(lfo.randomnessParam, 0);
    EXPECT_EQ(lfo.shapeParam, 0);
    EXPECT_EQ(lfo.stereoParam, 96);
    EXPECT_EQ(lfo.getPhaseLeft(), 0.0f);
    EXPECT_NEAR(lfo.getFrequency(), 0.2362, 1e-4);
    EXPECT_NEAR(lfo.getPhaseStep(), 0.02016, 1e-5);

    struct Case {
        unsigned char byte;
        double hertz;
        double step;
    };
    const Case cases[] = {{0, 0.0, 0.0}, {64, 0.957, 0.957 * 4096 / 48000}, {127, 30.69, 0.5}};
    for (const auto& c : cases) {
        lfo.frequencyParam = c.byte;
        lfo.UpdateParameters();
        EXPECT_NEAR(lfo.getFrequency(), c.hertz, 1e-3) << int(c.byte);
        EXPECT_NEAR(lfo.getPhaseStep(), c.step, 1e-4) << int(c.byte);
    }
    // Step 0: the output stays at the value of the current phase.
    lfo.frequencyParam = 0;
    lfo.UpdateParameters();
    float l0, r0, l1, r1;
    lfo.process(&l0, &r0);
    lfo.process(&l1, &r1);
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(r0, r1);
}

TEST(EffectLFO, TriangleAndSineValues) {
    EffectLFO lfo;
    lfo.shapeParam = 5;
    lfo.UpdateParameters();
    EXPECT_EQ(lfo.shapeParam, 1) << "stored back as 1";
    EXPECT_EQ(lfo.getShape(), 1);
    const float phases[] = {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 1.0f};
    const float triangle[] = {0.0f, 0.5f, 1.0f, 0.0f, -1.0f, 0.0f};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lfo.getLFOShape(phases[i]), triangle[i]) << phases[i];
    EXPECT_EQ(lfo.getLFOShape(0.375f), 0.5f);

    lfo.shapeParam = 0;
    lfo.UpdateParameters();
    EXPECT_EQ(lfo.getLFOShape(0.0f), 1.0f);
    EXPECT_EQ(lfo.getLFOShape(0.5f), -1.0f);
    EXPECT_NEAR(lfo.getLFOShape(0.25f), 0.0f, 1e-7f);
}

TEST(EffectLFO, OutputIsTheWaveBeforeTheAdvance) {
    EngineTiming timing(4096, 48000);
    EffectLFO lfo;
    lfo.stereoParam = 96;
    lfo.UpdateParameters();
    // Sine at phase 0 gives 1.0 on the left; the right runs (96 - 64) / 127 of a cycle ahead.
    float left, right;
    lfo.process(&left, &right);
    EXPECT_EQ(left, 1.0f);
    EXPECT_NEAR(right, (std::cos(2 * M_PI * 32.0 / 127.0) + 1.0) / 2.0, 1e-6);
    EXPECT_FLOAT_EQ(lfo.getPhaseLeft(), lfo.getPhaseStep());

    // Triangle at phase 0.5 (stereo offset gives it on the right): output 0.5; sine there: 0.0.
    EffectLFO half;
    half.frequencyParam = 0;
    half.stereoParam = 64 + 63;  // closest to half a cycle
    half.shapeParam = 0;
    half.UpdateParameters();
    half.process(&left, &right);
    EXPECT_NEAR(right, 0.0f, 1e-3f);
}

TEST(EffectLFO, StereoPhaseTable) {
    EngineTiming timing(4096, 48000);
    struct Case {
        unsigned char stereo;
        double offset;  // of the right phase from the left one, in cycles
    };
    const Case cases[] = {{96, 32.0 / 127}, {64, 0.0}, {0, -64.0 / 127}, {127, 63.0 / 127}};
    EffectLFO lfo;
    EXPECT_NEAR(lfo.getPhaseRight(), 0.25197, 1e-5) << "construction with byte 96";
    float l, r;
    for (int i = 0; i < 7; ++i) lfo.process(&l, &r);  // a left phase away from 0
    const double left = lfo.getPhaseLeft();
    ASSERT_GT(left, 0.1);
    for (const auto& c : cases) {
        lfo.stereoParam = c.stereo;
        lfo.UpdateParameters();
        EXPECT_NEAR(lfo.getPhaseRight(), std::fmod(left + c.offset + 1.0, 1.0), 1e-6) << int(c.stereo);
        EXPECT_EQ(lfo.getPhaseLeft(), left);
    }
}

TEST(EffectLFO, RateIsTheSameForEveryBlockLength) {
    // Ten seconds of calls at 48 kHz: the phase travelled equals f x 10 s whatever the block length.
    for (int frames : {64, 512, 4096}) {
        EngineTiming timing(frames, 48000);
        EffectLFO lfo;
        lfo.frequencyParam = 64;
        lfo.UpdateParameters();
        const int calls = 480000 / frames;
        int cycles = 0;
        float previous = lfo.getPhaseLeft();
        float l, r;
        for (int i = 0; i < calls; ++i) {
            lfo.process(&l, &r);
            if (lfo.getPhaseLeft() < previous) ++cycles;
            previous = lfo.getPhaseLeft();
        }
        const double travelled = cycles + lfo.getPhaseLeft();
        EXPECT_NEAR(travelled, lfo.getFrequency() * 10.0 * (calls * frames / 480000.0), 2e-3) << frames;
    }
}

TEST(EffectLFO, RandomAmplitudesStayAroundTheMiddle) {
    EngineTiming timing(4096, 48000);
    EffectLFO lfo;
    lfo.randomnessParam = 127;
    lfo.frequencyParam = 127;  // half a cycle per call: a new amplitude every second call
    lfo.UpdateParameters();
    EXPECT_EQ(lfo.getRandomness(), 1.0f);
    float l, r;
    // A phase that reaches exactly 1.0 is wrapped only once it exceeds 1.0.
    lfo.process(&l, &r);
    lfo.process(&l, &r);
    EXPECT_EQ(lfo.getPhaseLeft(), 1.0f);
    lfo.process(&l, &r);
    EXPECT_EQ(lfo.getPhaseLeft(), 0.5f);
    // The construction amplitudes (1.0) are used up after two cycles.
    for (int i = 0; i < 8; ++i) lfo.process(&l, &r);
    float minimum = 1.0f, maximum = 0.0f;
    for (int i = 0; i < 400; ++i) {
        lfo.process(&l, &r);
        for (float v : {l, r}) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    }
    // Varying amplitudes: the extremes of the swing differ from a full-scale sine's 0 and 1.
    EXPECT_LT(maximum, 1.0f);
    EXPECT_GT(minimum, 0.0f);

    lfo.randomnessParam = 200;
    lfo.UpdateParameters();
    EXPECT_EQ(lfo.getRandomness(), 1.0f) << "limited to 1";
}
