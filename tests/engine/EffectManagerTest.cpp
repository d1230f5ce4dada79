#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/Effects/Chorus.h"
#include "engine/Effects/EffectManager.h"
#include "engine/EngineGlobals.h"

namespace {

constexpr int kBlock = 256;

std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(gen);
    return v;
}

// Holds the denormal-kill buffer for the test and fixes the block length and rate.
class EffectManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        kivo::acquireDenormalKillBuffer();
        frames0 = SOUND_BUFFER_SIZE.load();
        rate0 = SAMPLE_RATE.load();
        SOUND_BUFFER_SIZE = kBlock;
        SAMPLE_RATE = 48000;
    }
    void TearDown() override {
        SOUND_BUFFER_SIZE = frames0;
        SAMPLE_RATE = rate0;
        kivo::releaseDenormalKillBuffer();
    }
    int frames0 = 0, rate0 = 0;
    const std::vector<float> inL = noise(kBlock, 1), inR = noise(kBlock, 2);
};

struct Run {
    std::vector<float> left, right;
};

Run process(EffectManager& m, const std::vector<float>& l, const std::vector<float>& r) {
    Run out{l, r};
    m.process(out.left.data(), out.right.data());
    return out;
}

}  // namespace

TEST_F(EffectManagerTest, InsertionWeights) {
    struct Case {
        float level;
        int effect;
        float dry, wet;
    };
    const Case cases[] = {
        {1.0f, 3, 0.0f, 1.0f},
        {0.0f, 3, 1.0f, 0.0f},
        {64.0f / 127.0f, 3, 0.992126f, 1.0f},
        {63.0f / 127.0f, 3, 1.0f, 0.992126f},
        {32.0f / 127.0f, 1, 1.0f, 0.253953f},
        {32.0f / 127.0f, 2, 1.0f, 0.253953f},
        {32.0f / 127.0f, 3, 1.0f, 0.503937f},
    };
    for (const auto& c : cases) {
        float dry = -1, wet = -1;
        EffectManager::insertionWeights(c.level, c.effect, dry, wet);
        EXPECT_NEAR(dry, c.dry, 1e-6) << c.level << " effect " << c.effect;
        EXPECT_NEAR(wet, c.wet, 1e-6) << c.level << " effect " << c.effect;
    }
}

TEST_F(EffectManagerTest, InsertionAndSystemModes) {
    // Two managers with identical choruses: insertion at volume 127 gives the wet signal itself.
    EffectManager insertion(0, 1), system(-2, 0), dryOnly(0, 1), half(0, 1);
    for (auto* m : {&insertion, &system, &dryOnly, &half}) {
        m->changeEffect(3);
        m->setParameterChar(0, 127);
    }
    dryOnly.setDryOnly(true);
    dryOnly.setParameterChar(0, 32);
    half.setParameterChar(0, 32);
    EXPECT_EQ(insertion.getVolume(), 1.0f);

    for (int block = 0; block < 3; ++block) {
        const auto wet = process(insertion, inL, inR);
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(wet.left[i], insertion.getWetLeft()[i]) << i;
            ASSERT_EQ(wet.right[i], insertion.getWetRight()[i]) << i;
        }
        // System mode: the wet signal alone, doubled (the chorus mixes with 1.0 there).
        const auto sys = process(system, inL, inR);
        for (int i = 0; i < kBlock; ++i) {
            ASSERT_EQ(sys.left[i], wet.left[i] * 2.0f) << i;
            ASSERT_EQ(sys.right[i], wet.right[i] * 2.0f) << i;
        }
        // Dry only: both scaled, not added.
        const auto dry = process(dryOnly, inL, inR);
        const auto mixed = process(half, inL, inR);
        for (int i = 0; i < kBlock; ++i) {
            const float in = inL[i] + denormalkillbuf[i];
            ASSERT_EQ(dry.left[i], in * 1.0f) << i;
            ASSERT_EQ(dryOnly.getWetLeft()[i], wet.left[i] * (64.0f / 127.0f)) << i;
            ASSERT_EQ(mixed.left[i], in * 1.0f + wet.left[i] * (64.0f / 127.0f)) << i;
        }
    }
}

TEST_F(EffectManagerTest, VolumeZeroLeavesTheInputWithItsNoise) {
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.setParameterChar(0, 0);
    const auto out = process(m, inL, inR);
    for (int i = 0; i < kBlock; ++i) {
        ASSERT_EQ(out.left[i], inL[i] + denormalkillbuf[i]);
        ASSERT_EQ(out.right[i], inR[i] + denormalkillbuf[i]);
    }
}

TEST_F(EffectManagerTest, WithoutAnEffect) {
    EffectManager insertion(-1, 1), system(-2, 0);
    EXPECT_EQ(insertion.getEffect(), 0);
    const auto passed = process(insertion, inL, inR);
    EXPECT_EQ(passed.left, inL) << "insertion mode passes the arrays unchanged, without noise";
    EXPECT_EQ(passed.right, inR);
    const auto silenced = process(system, inL, inR);
    EXPECT_EQ(silenced.left, std::vector<float>(kBlock, 0.0f));
    EXPECT_EQ(silenced.right, std::vector<float>(kBlock, 0.0f));

    // An unknown number leaves no effect; the forwarding calls give their neutral values.
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.changeEffect(9);
    EXPECT_EQ(m.getEffect(), 9);
    EXPECT_EQ(m.getCurrentEffect(), nullptr);
    EXPECT_EQ(m.getParameter_Char(0), 0);
    EXPECT_EQ(m.getVolume(), 1.0f);
    EXPECT_EQ(m.getPreset(), 0);
    EXPECT_EQ(m.getFrequencyResponse(1000.0f), 0.0f);
    m.setParameterChar(0, 5);
    m.changePreset(3);
    m.cleanup();
}

TEST_F(EffectManagerTest, ForwardsToTheChorus) {
    EffectManager m(0, 1);
    m.changeEffect(3);
    m.changePreset(4);
    EXPECT_EQ(m.getPreset(), 4);
    EXPECT_EQ(m.getParameter_Char(3), 117);
    m.changePreset_nolock(30);
    EXPECT_EQ(m.getPreset(), 9);
    m.setParameter_nolock(6, 33);
    EXPECT_EQ(m.getParameter_Char(6), 33);

    // Selecting the chorus again only cleans it up: parameters stay, the lines are cleared.
    m.setParameterChar(6, 0);
    m.setParameterChar(7, 0);
    m.setParameterChar(1, 0);
    m.setParameterChar(9, 0);
    m.setParameterChar(11, 0);
    m.setParameterChar(8, 64);
    m.setParameterChar(0, 127);
    process(m, inL, inR);
    Effect* chorus = m.getCurrentEffect();
    m.changeEffect(3);
    EXPECT_EQ(m.getCurrentEffect(), chorus);
    EXPECT_EQ(m.getParameter_Char(6), 0);
    const auto out = process(m, std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f));
    // One-sample lag of an all-silent line: only the denormal noise comes through.
    for (int i = 1; i < kBlock; ++i) ASSERT_EQ(out.left[i], denormalkillbuf[i - 1]) << i;
}
