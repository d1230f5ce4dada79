/*
 * Tests a stereo three-band crossover that splits each channel into low, middle and high bands and
 * mixes them back, along with the state-variable filter it is built from. Two reference models
 * re-run the filter equations one stage and one channel at a time, so the tests can demand bands
 * and filter states identical to the bit from the optimised split. Further tests check that the
 * bands sum back to the input and that over-long blocks are cut at the frame limit. They also
 * check that the setters keep the lower crossover at or below the upper one, that reset clears
 * state, and that cutoffs can change from another thread while blocks render.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/DSP/BandSplitFilter3.h"
#include "engine/DSP/SVFilter4Pole1.h"
#include "support/RenderEvents.h"

namespace {

// Block-length limit of the splitter. Split and mix handle at most this many frames per call, as
// SplitAndMixStopAt4096Frames shows.
constexpr uint32_t kMax = BandSplitFilter3::kMaxFrames;

std::vector<float> unitNoise(size_t n, uint32_t seed, float amplitude = 1.0f) { return kivo::test::noise(n, seed, amplitude); }

// The mapped cutoff of a normalised cutoff: x * 2^(10x - 10) at the table step below, limited.
float mappedCutoff(float c) {
    // The cutoff is cut down to one of 4096 table steps. Truncation toward zero turns any negative
    // cutoff into a negative index, so x below is negative too.
    const int i = static_cast<int>(c * 4096.0f);
    float m = 1.0f;
    // Index 4096 and above, meaning cutoff 1.0 or more, maps straight to 1.0. Example: c = 0.5
    // gives i = 2048, x = 0.5 and m = 2^-5 * 0.5 = 0.015625, the default coefficient checked
    // below.
    if (i < 4096) {
        const float x = static_cast<float>(i) * 0.00024414063f;
        m = 440.0f * std::pow(2.0f, x * 10.0f - 5.0f) / 14080.0f * x;
    }
    // The floor of 0.0012 catches both zero (c = 0 gives m = 0) and negative cutoffs, whose m is
    // negative.
    return static_cast<double>(m) < 0.0012 ? 0.0012f : m;
}

// A filter computed literally as written down: every stage up to three poles, one channel at a time.
struct ReferenceFilter {
    // Coefficients are copied once from the filter under test. A reference built before a setter
    // keeps the old values until it is rebuilt.
    float cf, cq, booster;
    // b and r hold state for three stages only. expectSameState therefore expects the filter's
    // fourth stage to stay at zero.
    float b[4] = {0, 0, 0, 0};
    float r[4] = {0, 0, 0, 0};
    float low = 0.0f, high = 0.0f;

    explicit ReferenceFilter(const SVFilter4Pole1& f)
        : cf(f.getCf()), cq(f.getCq()), booster(f.getBooster()) {}

    // Each of the three stages is driven by the same halved input u. low and high are overwritten
    // per stage, so only the third stage's outputs reach hp and lp.
    void run(float x) {
        const float u = 0.5f * x;
        for (int k = 0; k < 3; ++k) {
            low = r[k] + cf * b[k];
            high = u - low - cq * b[k];
            b[k] = b[k] + cf * high;
            r[k] = low;
        }
    }
    // The booster scales only the final output, not the stored stage state.
    float hp(float x) { run(x); return booster * high; }
    float lp(float x) { run(x); return booster * low; }
};

// Per channel, the high band is filtered from the input and the middle band is the input minus the
// high band. The low band is then filtered from that remainder and subtracted from it. Every left
// high-pass sample is computed before any right one, and both high passes before the low passes.
struct ReferenceSplitter {
    ReferenceFilter hpL, hpR, lpL, lpR;
    std::vector<float> lp[2], bp[2], hp[2];

    explicit ReferenceSplitter(const BandSplitFilter3& s)
        : hpL(s.getHighPass(0)), hpR(s.getHighPass(1)), lpL(s.getLowPass(0)), lpR(s.getLowPass(1)) {}

    void split(const float* left, const float* right, uint32_t n) {
        for (int ch = 0; ch < 2; ++ch) {
            // assign resizes to n and zeroes, so the band vectors always hold exactly the latest
            // block. expectSameBits then compares just that many floats.
            lp[ch].assign(n, 0.0f);
            bp[ch].assign(n, 0.0f);
            hp[ch].assign(n, 0.0f);
        }
        for (uint32_t i = 0; i < n; ++i) { hp[0][i] = hpL.hp(left[i]); bp[0][i] = left[i] - hp[0][i]; }
        for (uint32_t i = 0; i < n; ++i) { hp[1][i] = hpR.hp(right[i]); bp[1][i] = right[i] - hp[1][i]; }
        for (uint32_t i = 0; i < n; ++i) { lp[0][i] = lpL.lp(bp[0][i]); bp[0][i] = bp[0][i] - lp[0][i]; }
        for (uint32_t i = 0; i < n; ++i) { lp[1][i] = lpR.lp(bp[1][i]); bp[1][i] = bp[1][i] - lp[1][i]; }
    }
};

// Compares raw bytes rather than float values, so -0.0 against 0.0, or differing NaN payloads,
// count as mismatches.
void expectSameBits(const float* actual, const std::vector<float>& expected, const char* what) {
    ASSERT_EQ(std::memcmp(actual, expected.data(), expected.size() * sizeof(float)), 0) << what;
}

// The filter getters number stages 1 to 4, while the reference indexes 0 to 2.
void expectSameState(const SVFilter4Pole1& f, const ReferenceFilter& ref) {
    for (int k = 1; k <= 4; ++k) {
        const float b = k <= 3 ? ref.b[k - 1] : 0.0f;
        const float r = k <= 3 ? ref.r[k - 1] : 0.0f;
        const float fb = f.getB(k), fr = f.getR(k);
        EXPECT_EQ(std::memcmp(&fb, &b, sizeof b), 0) << "stage " << k;
        EXPECT_EQ(std::memcmp(&fr, &r, sizeof r), 0) << "stage " << k;
    }
}

TEST(SVFilter4Pole1, CoefficientsFollowTheMappedCutoff) {
    SVFilter4Pole1 f;
    // The default cutoff 0.5 maps to 0.015625 (see mappedCutoff), and cq is 1 / (1.25 * (2 -
    // 0.015625)).
    EXPECT_EQ(f.getCutoff(), 0.5f);
    EXPECT_EQ(f.getCf(), 0.015625f);
    EXPECT_FLOAT_EQ(f.getBooster(), 1.65f);
    EXPECT_FLOAT_EQ(f.getCq(), 1.0f / (1.25f * 1.984375f));

    f.setCutoff(0.0f);
    EXPECT_EQ(f.getCf(), 0.0012f);
    f.setCutoff(1.0f);
    EXPECT_EQ(f.getCf(), 1.0f);
    // With cf at 1, cq = 1 / (1.25 * (2 - 1)) = 0.8.
    EXPECT_FLOAT_EQ(f.getCq(), 0.8f);
    f.setCutoff(-0.7f);  // a negative lookup is limited to the lower bound
    EXPECT_EQ(f.getCf(), 0.0012f);

    // 5.0 checks that cutoffs above one are looked up as 1.0. The booster stays 1.65 for every
    // cutoff.
    for (float c : {0.0001f, 0.05f, 0.1f, 0.333f, 0.577f, 0.666f, 0.816f, 0.999f, 5.0f}) {
        f.setCutoff(c);
        const float m = mappedCutoff(std::min(c, 1.0f));
        EXPECT_EQ(f.getCf(), m) << c;
        // 0.05 * 25 = 1.25, so this is the same 1 / (1.25 * (2 - m)) as the defaults above.
        EXPECT_EQ(f.getCq(), 1.0f / (0.05f * (1.0f + (1.0f - m)) * 25.0f)) << c;
        EXPECT_EQ(f.getBooster(), 0.7f + (1.0f - 0.05f)) << c;
    }
}

TEST(BandSplitFilter3, ConstructionAndCrossoverSetters) {
    auto s = std::make_unique<BandSplitFilter3>();
    // Construction puts the low-pass pair at the lower crossover and the high-pass pair at the
    // upper one.
    EXPECT_EQ(s->getCutoff1(), 0.333f);
    EXPECT_EQ(s->getCutoff2(), 0.666f);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(s->getLowPass(ch).getCutoff(), 0.333f);
        EXPECT_EQ(s->getHighPass(ch).getCutoff(), 0.666f);
        EXPECT_EQ(s->getLowPass(ch).getCf(), mappedCutoff(0.333f));
        EXPECT_EQ(s->getHighPass(ch).getCf(), mappedCutoff(0.666f));
    }

    // Out of range and NaN are ignored, filters included.
    for (float bad : {1.2f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
        s->setCutoff1(bad);
        s->setCutoff2(bad);
        EXPECT_EQ(s->getCutoff1(), 0.333f);
        EXPECT_EQ(s->getCutoff2(), 0.666f);
        EXPECT_EQ(s->getLowPass(0).getCutoff(), 0.333f);
        EXPECT_EQ(s->getHighPass(1).getCutoff(), 0.666f);
    }

    // Raising the lower crossover past the upper one limits it rather than moving the upper one.
    // The low-pass filters take the limited value.
    s->setCutoff1(0.8f);  // limited to the upper crossover
    EXPECT_EQ(s->getCutoff1(), 0.666f);
    EXPECT_EQ(s->getLowPass(1).getCutoff(), 0.666f);

    auto t = std::make_unique<BandSplitFilter3>();
    // Likewise, lowering the upper crossover below the lower one stops it at the lower one.
    t->setCutoff2(0.2f);  // limited to the lower crossover
    EXPECT_EQ(t->getCutoff2(), 0.333f);
    EXPECT_EQ(t->getHighPass(0).getCutoff(), 0.333f);

    // Crossovers 0 and 1 reach the two ends of the coefficient range, 0.0012 and 1.0.
    t->setCutoff1(0.0f);
    EXPECT_EQ(t->getLowPass(0).getCf(), 0.0012f);
    t->setCutoff2(1.0f);
    EXPECT_EQ(t->getHighPass(0).getCf(), 1.0f);
}

// low + middle + high gives the input back, to within the rounding of the subtractions.
TEST(BandSplitFilter3, BandsAddUpToTheInputForAnyCutoffs) {
    struct Pair {
        float a, b;
    };
    // Pairs include reversed orders, equal crossovers and both extremes. Each pair is applied in
    // both setter orders, so limiting against the other crossover is exercised from either side.
    const Pair pairs[] = {{0.333f, 0.666f}, {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.5f},
                          {0.1f, 0.9f},     {0.9f, 0.1f}, {0.7f, 0.2f}, {0.05f, 0.3f}, {0.999f, 0.001f}};
    const auto left = unitNoise(3000, 1);
    const auto right = unitNoise(3000, 2, 100.0f);
    std::vector<float> outL(3000), outR(3000);
    for (const Pair& p : pairs) {
        for (bool lowFirst : {true, false}) {
            auto s = std::make_unique<BandSplitFilter3>();
            if (lowFirst) {
                s->setCutoff1(p.a);
                s->setCutoff2(p.b);
            } else {
                s->setCutoff2(p.b);
                s->setCutoff1(p.a);
            }
            ASSERT_LE(s->getCutoff1(), s->getCutoff2());
            // Three 1000-frame blocks run in a row, so filter state carried across calls is part
            // of what is checked.
            for (uint32_t offset = 0; offset < 3000; offset += 1000) {
                s->split(left.data() + offset, right.data() + offset, 1000);
                s->mix(outL.data() + offset, outR.data() + offset, 1000);
                for (int ch = 0; ch < 2; ++ch) {
                    const float* in = (ch == 0 ? left : right).data() + offset;
                    const float* out = (ch == 0 ? outL : outR).data() + offset;
                    for (uint32_t i = 0; i < 1000; ++i) {
                        const float lp = s->getLP(ch)[i], bp = s->getBP(ch)[i], hp = s->getHP(ch)[i];
                        // The tolerance scales with the largest of the input and the bands,
                        // because the subtractions in the split lose precision relative to the
                        // biggest term.
                        const float scale = std::max({std::fabs(in[i]), std::fabs(lp), std::fabs(bp), std::fabs(hp)});
                        ASSERT_NEAR(out[i], in[i], 4.0f * FLT_EPSILON * scale)
                            << p.a << "/" << p.b << " ch " << ch << " i " << offset + i;
                        // Exact equality means mix adds the bands as (low + middle) + high, the
                        // same order as this expression.
                        ASSERT_EQ(out[i], lp + bp + hp);
                    }
                }
            }
        }
    }
}

// The interleaved split gives the very bits of the four filters run one after another.
TEST(BandSplitFilter3, SplitMatchesChannelByChannelReferenceBitForBit) {
    auto s = std::make_unique<BandSplitFilter3>();
    s->setCutoff1(0.41f);
    s->setCutoff2(0.83f);
    ReferenceSplitter ref(*s);
    const auto left = unitNoise(5000, 3);
    const auto right = unitNoise(5000, 4, 3.0f);
    uint32_t offset = 0;
    // Block sizes include 1, odd lengths and the maximum, to cover any grouping of frames. The
    // offset modulo 900 keeps start + n within the 5000 samples (at most 899 + 4096 = 4995).
    for (uint32_t n : {1u, 2u, 3u, 7u, 512u, 64u, 4096u}) {
        const float* l = left.data() + offset % 900;
        const float* r = right.data() + offset % 900;
        s->split(l, r, n);
        ref.split(l, r, n);
        for (int ch = 0; ch < 2; ++ch) {
            expectSameBits(s->getLP(ch), ref.lp[ch], "low");
            expectSameBits(s->getBP(ch), ref.bp[ch], "middle");
            expectSameBits(s->getHP(ch), ref.hp[ch], "high");
        }
        offset += n;
    }
    // After all the blocks, the per-stage states must match bit for bit as well as the outputs.
    expectSameState(s->getHighPass(0), ref.hpL);
    expectSameState(s->getHighPass(1), ref.hpR);
    expectSameState(s->getLowPass(0), ref.lpL);
    expectSameState(s->getLowPass(1), ref.lpR);

    // New coefficients between blocks are picked up by the next split.
    s->setCutoff1(0.2f);
    s->setCutoff2(0.95f);
    // Rebuilding the references picks up the new coefficients but zeroes their state. carry then
    // copies the splitter's stage states across so both continue from the same point.
    ref.lpL = ReferenceFilter(s->getLowPass(0));
    ref.lpR = ReferenceFilter(s->getLowPass(1));
    ref.hpL = ReferenceFilter(s->getHighPass(0));
    ref.hpR = ReferenceFilter(s->getHighPass(1));
    auto carry = [](ReferenceFilter& to, const SVFilter4Pole1& from) {
        for (int k = 0; k < 3; ++k) {
            to.b[k] = from.getB(k + 1);
            to.r[k] = from.getR(k + 1);
        }
    };
    carry(ref.lpL, s->getLowPass(0));
    carry(ref.lpR, s->getLowPass(1));
    carry(ref.hpL, s->getHighPass(0));
    carry(ref.hpR, s->getHighPass(1));
    s->split(left.data(), right.data(), 300);
    ref.split(left.data(), right.data(), 300);
    for (int ch = 0; ch < 2; ++ch) {
        expectSameBits(s->getLP(ch), ref.lp[ch], "low after change");
        expectSameBits(s->getBP(ch), ref.bp[ch], "middle after change");
        expectSameBits(s->getHP(ch), ref.hp[ch], "high after change");
    }
}

TEST(BandSplitFilter3, SplitAndMixStopAt4096Frames) {
    const auto left = unitNoise(5000, 5);
    const auto right = unitNoise(5000, 6);
    auto s = std::make_unique<BandSplitFilter3>();
    auto t = std::make_unique<BandSplitFilter3>();
    // Asking for 5000 frames must behave exactly like asking for kMax, giving the same low band
    // and the same stage states.
    s->split(left.data(), right.data(), 5000);
    t->split(left.data(), right.data(), kMax);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(std::memcmp(s->getLP(ch), t->getLP(ch), kMax * sizeof(float)), 0);
        EXPECT_EQ(s->getHighPass(ch).getB(1), t->getHighPass(ch).getB(1));
        EXPECT_EQ(s->getLowPass(ch).getR(1), t->getLowPass(ch).getR(1));
    }

    // Frames past kMax must keep this sentinel, showing that mix writes nothing beyond the limit.
    const float sentinel = 12345.0f;
    std::vector<float> outL(5000, sentinel), outR(5000, sentinel);
    s->mix(outL.data(), outR.data(), 5000);
    for (uint32_t i = 0; i < 5000; ++i) {
        if (i < kMax) {
            // Within the limit, mix rebuilds the input to about 1e-5.
            ASSERT_NEAR(outL[i], left[i], 1e-5f) << i;
            ASSERT_NEAR(outR[i], right[i], 1e-5f) << i;
        } else {
            ASSERT_EQ(outL[i], sentinel) << i;
            ASSERT_EQ(outR[i], sentinel) << i;
        }
    }
}

TEST(BandSplitFilter3, ResetClearsBandsAndStatesAndReturnsFiltersToHalf) {
    auto s = std::make_unique<BandSplitFilter3>();
    s->setCutoff1(0.1f);
    s->setCutoff2(0.9f);
    const auto left = unitNoise(kMax, 7);
    const auto right = unitNoise(kMax, 8);
    s->split(left.data(), right.data(), kMax);
    // reset keeps the stored crossovers but puts all four filters back to cutoff 0.5, with zero
    // resonance and cleared stages. The filters therefore disagree with getCutoff1/2 until a
    // setter runs.
    s->reset();

    EXPECT_EQ(s->getCutoff1(), 0.1f);
    EXPECT_EQ(s->getCutoff2(), 0.9f);
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t i = 0; i < kMax; ++i) {
            ASSERT_EQ(s->getLP(ch)[i], 0.0f);
            ASSERT_EQ(s->getBP(ch)[i], 0.0f);
            ASSERT_EQ(s->getHP(ch)[i], 0.0f);
        }
        for (const SVFilter4Pole1* f : {&s->getLowPass(ch), &s->getHighPass(ch)}) {
            for (int k = 1; k <= 4; ++k) {
                EXPECT_EQ(f->getB(k), 0.0f);
                EXPECT_EQ(f->getR(k), 0.0f);
            }
            EXPECT_EQ(f->getCutoff(), 0.5f);
            EXPECT_EQ(f->getResonance(), 0.0f);
            EXPECT_EQ(f->getCf(), 0.015625f);
        }
    }

    // Until the next setter the filters stay at 0.5; a setter moves only its own pair.
    s->setCutoff1(0.2f);
    // setCutoff1 retunes only the low-pass filters; the high-pass ones stay at 0.5.
    EXPECT_EQ(s->getLowPass(0).getCutoff(), 0.2f);
    EXPECT_EQ(s->getHighPass(0).getCutoff(), 0.5f);
}

TEST(BandSplitFilter3, SamplerateReachesAllFilters) {
    auto s = std::make_unique<BandSplitFilter3>();
    // The rate is forwarded to all four filters, left and right, low and high.
    s->setSamplerate(96000.0f);
    EXPECT_EQ(s->getSamplerate(), 96000.0f);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(s->getLowPass(ch).getSamplerate(), 96000.0f);
        EXPECT_EQ(s->getHighPass(ch).getSamplerate(), 96000.0f);
    }
}

// Crossover changes from a parameter thread while the render thread splits and mixes.
TEST(BandSplitFilter3Concurrency, CutoffChangesDuringSplit) {
    auto s = std::make_unique<BandSplitFilter3>();
    const auto left = unitNoise(512, 9);
    const auto right = unitNoise(512, 10);
    std::atomic<bool> done{false};
    // The setter sweeps a from 0 to 0.99 and sets the upper crossover to 1 - a. For a above 0.5
    // the requested pair would cross, so the setters' limiting is exercised under contention.
    std::thread setter([&] {
        for (int i = 0; i < 2000; ++i) {
            const float a = static_cast<float>(i % 100) / 100.0f;
            s->setCutoff1(a);
            s->setCutoff2(1.0f - a);
        }
        done.store(true);
    });
    std::vector<float> outL(512), outR(512);
    int blocks = 0;
    // Rendering continues at least until the setter finishes and at least ten blocks have run.
    while (!done.load() || blocks < 10) {
        s->split(left.data(), right.data(), 512);
        s->mix(outL.data(), outR.data(), 512);
        // The left channel must be rebuilt from its bands whatever cutoffs are in effect during
        // the block.
        for (uint32_t i = 0; i < 512; ++i) ASSERT_NEAR(outL[i], left[i], 1e-5f);
        ++blocks;
    }
    setter.join();
    // The final pair must still be ordered after all the concurrent updates.
    EXPECT_LE(s->getCutoff1(), s->getCutoff2());
}

}  // namespace
