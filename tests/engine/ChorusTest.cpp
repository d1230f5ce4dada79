/*
 * Tests a stereo chorus that writes delayed, modulated copies of its input into two wet arrays
 * given at construction. ReferenceChorus recomputes each block step by step: cross-mixing, a
 * circular line read with linear interpolation while the delay glides from a start to an end
 * value, feedback, inversion and panning. The chorus must match it bit for bit across rates,
 * settings and block sizes, including blocks whose read points were prepared ahead through the
 * tap-pass calls. Other tests cover parameter scaling, the preset table, line length as the rate
 * changes, zero delay, feedback, empty blocks and clean-up.
 */
#include <gtest/gtest.h>

#include "support/RenderEvents.h"

#include "support/EngineTiming.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/Effects/Chorus.h"
#include "engine/EngineGlobals.h"

namespace {

constexpr int kFrames = 4096;

using kivo::test::EngineTiming;

// A chorus with its two wet arrays.
struct Fixture {
    // wetL and wetR are declared before chorus, so they are built first and their data pointers
    // are valid when the chorus receives them.
    explicit Fixture(int insertion = 1) : wetL(kFrames, 0.0f), wetR(kFrames, 0.0f), chorus(insertion, wetL.data(), wetR.data()) {}
    void set(std::initializer_list<std::pair<int, int>> values) {
        for (auto [n, v] : values) chorus.setParameterChar(n, static_cast<unsigned char>(v));
    }
    void run(std::vector<float> left, std::vector<float> right) {
        // process takes no length, so the block size is passed to it through this global before
        // the call.
        SOUND_BUFFER_SIZE = static_cast<int>(left.size());
        chorus.process(left.data(), right.data());
    }
    std::vector<float> wetL, wetR;
    Chorus chorus;
};

std::vector<float> chorusNoise(size_t n, uint32_t seed) { return kivo::test::noise(n, seed, 1.0f); }

// The per-sample algorithm written out step by step with the plain operations (fmod,
// remainders, the stated double-precision steps), to check the chorus against.
struct ReferenceChorus {
    // Built as the chorus is: preset 0, one oscillator step, the block delays; then `bytes`.
    explicit ReferenceChorus(const unsigned char (&bytes)[12]) {
        // The line holds half a second at the current rate, for example 24000 samples at 48 kHz.
        length = static_cast<int>(SAMPLE_RATE.load() * 0.5);
        lineL.assign(length, 0.0f);
        lineR.assign(length, 0.0f);
        set(Chorus::kPresets[0]);
        start();
        set(bytes);
    }
    void set(const unsigned char (&bytes)[12]) {
        // Bytes 2 to 5 go to the oscillator. The others become the delay settings, scaled as
        // ParameterScaling checks.
        lfo.frequencyParam = bytes[2];
        lfo.randomnessParam = bytes[3];
        lfo.shapeParam = bytes[4];
        lfo.stereoParam = bytes[5];
        lfo.UpdateParameters();
        // Depth is (8^(2b/127) - 1) / 1000 seconds, so byte 127 gives 0.063. Delay uses 10 instead
        // of 8, so byte 127 gives 0.099.
        depth = static_cast<float>((std::pow(8.0, bytes[6] / 127.0 * 2.0) - 1.0) / 1000.0);
        delay = static_cast<float>((std::pow(10.0, bytes[7] / 127.0 * 2.0) - 1.0) / 1000.0);
        // Byte 64 is zero feedback. Byte 0 gives -64/64.1 ≈ -0.99844, so the magnitude stays below
        // 1.
        feedback = static_cast<float>((bytes[8] - 64.0) / 64.1);
        cross = static_cast<float>(bytes[9] / 127.0);
        panning = static_cast<float>(bytes[1] / 127.0);
        flange = bytes[10] != 0;
        subtract = bytes[11] != 0;
    }
    // Mirrors the construction: one oscillator step, then the block delays.
    void start() {
        lfo.process(&lfoL, &lfoR);
        endL = getdelay(lfoL);
        endR = getdelay(lfoR);
    }
    float getdelay(float x) const {
        // Flange mode returns 0 regardless of delay and depth. Otherwise seconds are turned into
        // samples at the current rate.
        float d = flange ? 0.0f : (delay + x * depth) * static_cast<float>(SAMPLE_RATE.load());
        // A delay whose rounded value would reach the line length is limited to length - 1.
        if (static_cast<double>(d) + 0.5 >= length) d = static_cast<float>(length - 1);
        return d;
    }
    float tap(std::vector<float>& line, float start, float end, int n, int i) const {
        // The delay glides linearly from start at i = 0 toward end at i = n across the block.
        const float d = (start * static_cast<float>(n - i) + end * static_cast<float>(i)) / static_cast<float>(n);
        // Adding two line lengths keeps the read position positive for any delay below the length.
        // Example: write 10, d 2.25 and length 24000 give t = 48007.75, high = 7, low = 6 and w =
        // 0.25, so the tap is 0.25 * line[6] + 0.75 * line[7].
        const float t = static_cast<float>(static_cast<double>(static_cast<float>(write) - d) + 2.0 * length);
        // For positive t, truncation equals floor. For t of zero or less, the value is taken one
        // lower.
        int high = t > 0 ? static_cast<int>(t) : static_cast<int>(t - 1);
        high = high % length;
        const int low = (high - 1 + length) % length;
        // w is one minus the fraction of t and weights the earlier-written slot, low.
        const float w = static_cast<float>(1.0 - static_cast<double>(std::fmod(t, 1.0f)));
        return static_cast<float>(static_cast<double>(line[low] * w) + static_cast<double>(line[high]) * (1.0 - w));
    }
    void process(const float* left, const float* right, float* wetLeft, float* wetRight, int n) {
        // The previous block's end delays become this block's starts. One oscillator step per
        // block gives the new ends.
        startL = endL;
        startR = endR;
        lfo.process(&lfoL, &lfoR);
        endL = getdelay(lfoL);
        endR = getdelay(lfoR);
        for (int i = 0; i < n; ++i) {
            const float xl = static_cast<float>(left[i] * (1.0 - cross) + static_cast<double>(right[i] * cross));
            const float xr = static_cast<float>(right[i] * (1.0 - cross) + static_cast<double>(left[i] * cross));
            // The write index advances before the read. A zero delay therefore reads the sample
            // written one frame earlier, the lag that ZeroDelayIsAOneSampleLagOfTheCrossedInput
            // expects.
            if (++write >= length) write = 0;
            wetLeft[i] = tap(lineL, startL, endL, n, i);
            // The line receives the crossed input plus the freshly read wet sample times feedback.
            lineL[write] = xl + wetLeft[i] * feedback;
            wetRight[i] = tap(lineR, startR, endR, n, i);
            lineR[write] = xr + wetRight[i] * feedback;
        }
        // Inversion happens before panning, which keeps 1 - panning on the left and panning on the
        // right.
        if (subtract) {
            for (int i = 0; i < n; ++i) {
                wetLeft[i] = static_cast<float>(wetLeft[i] * -1.0);
                wetRight[i] = static_cast<float>(wetRight[i] * -1.0);
            }
        }
        for (int i = 0; i < n; ++i) {
            wetLeft[i] = static_cast<float>(wetLeft[i] * (1.0 - panning));
            wetRight[i] *= panning;
        }
    }

    EffectLFO lfo;
    float depth = 0, delay = 0, feedback = 0, cross = 0, panning = 0;
    bool flange = false, subtract = false;
    int length = 1;
    std::vector<float> lineL, lineR;
    int write = 0;
    float startL = 0, endL = 0, startR = 0, endR = 0, lfoL = 0, lfoR = 0;
};

}  // namespace

TEST(Chorus, ParameterScaling) {
    EngineTiming timing(4096, 48000);
    Fixture f;
    struct Case {
        int number;
        int byte;
        float (Chorus::*get)() const;
        double expected;
    };
    // Expected values follow from the byte scaling: depth 127 gives 0.063, delay 127 gives 0.099,
    // feedback 127 gives 63/64.1 ≈ 0.98284 and cross 64 gives 64/127 ≈ 0.50394.
    const Case cases[] = {
        {6, 0, &Chorus::getDepth, 0.0},         {6, 127, &Chorus::getDepth, 0.063},
        {7, 0, &Chorus::getDelay, 0.0},         {7, 127, &Chorus::getDelay, 0.099},
        {8, 0, &Chorus::getFeedback, -0.99844}, {8, 64, &Chorus::getFeedback, 0.0},
        {8, 127, &Chorus::getFeedback, 0.98284}, {9, 64, &Chorus::getCross, 0.50394},
        {9, 127, &Chorus::getCross, 1.0},       {1, 0, &Chorus::getPanning, 0.0},
        {1, 127, &Chorus::getPanning, 1.0},
    };
    for (const auto& c : cases) {
        f.set({{c.number, c.byte}});
        EXPECT_NEAR((f.chorus.*c.get)(), c.expected, 1e-5) << c.number << " <- " << c.byte;
        EXPECT_EQ(f.chorus.getParameter_Char(c.number), c.byte);
    }
    // Bytes 10 and 11 are stored as 0 or 1. Numbers 12 and -1 are out of range and ignored, and 12
    // reads back as 0.
    f.set({{10, 7}, {11, 200}});
    EXPECT_EQ(f.chorus.getParameter_Char(10), 1);
    EXPECT_EQ(f.chorus.getParameter_Char(11), 1);
    f.set({{12, 50}, {-1, 50}});
    EXPECT_EQ(f.chorus.getParameter_Char(12), 0);
    f.set({{2, 99}, {3, 5}, {4, 3}, {5, 10}});
    EXPECT_EQ(f.chorus.getLFO().frequencyParam, 99);
    EXPECT_EQ(f.chorus.getParameter_Char(3), 5);
    EXPECT_EQ(f.chorus.getParameter_Char(4), 1) << "shape above 1 stored as 1";
    EXPECT_EQ(f.chorus.getParameter_Char(5), 10);

    // Volume: insertion mode mixes with the level, system mode always with 1.
    f.set({{0, 127}});
    // In insertion mode byte 0 sets the mix level, 1 at byte 127 and 0 at byte 0. In system mode
    // (constructor argument 0) the byte sets the volume level instead.
    EXPECT_EQ(f.chorus.volumeLevel, 1.0f);
    EXPECT_EQ(f.chorus.mixLevel, 1.0f);
    f.set({{0, 0}});
    EXPECT_EQ(f.chorus.mixLevel, 0.0f);
    Fixture system(0);
    system.set({{0, 32}});
    EXPECT_NEAR(system.chorus.volumeLevel, 32.0 / 127.0, 1e-7);
    EXPECT_EQ(system.chorus.mixLevel, 1.0f);
}

TEST(Chorus, PresetTable) {
    const unsigned char table[10][12] = {
        {64, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0},   {64, 64, 45, 0, 0, 98, 56, 90, 64, 19, 0, 0},
        {64, 64, 29, 0, 1, 42, 97, 95, 90, 127, 0, 0},   {64, 64, 26, 0, 0, 42, 115, 18, 90, 127, 0, 0},
        {64, 64, 29, 117, 0, 50, 115, 9, 31, 127, 0, 1}, {64, 64, 57, 0, 0, 60, 23, 3, 62, 0, 0, 0},
        {64, 64, 33, 34, 1, 40, 35, 3, 109, 0, 0, 0},    {64, 64, 53, 34, 1, 94, 35, 3, 54, 0, 0, 1},
        {64, 64, 40, 0, 1, 62, 12, 19, 97, 0, 0, 0},     {64, 64, 55, 105, 0, 24, 39, 19, 17, 0, 0, 1},
    };
    Fixture f;
    EXPECT_EQ(f.chorus.presetNumber, 0);
    // Presets are applied from last to first, so each one must overwrite every byte the previous
    // one set.
    for (int p = 9; p >= 0; --p) {
        f.chorus.setPreset(static_cast<unsigned char>(p));
        EXPECT_EQ(f.chorus.presetNumber, p);
        for (int n = 0; n < 12; ++n) EXPECT_EQ(f.chorus.getParameter_Char(n), table[p][n]) << p << "/" << n;
    }
    // An out-of-range preset number is limited to the last preset, 9.
    f.chorus.setPreset(25);
    EXPECT_EQ(f.chorus.presetNumber, 9);
    EXPECT_EQ(f.chorus.getParameter_Char(3), 105);
}

TEST(Chorus, DelayLimits) {
    EngineTiming timing(4096, 48000);
    Fixture f;
    EXPECT_EQ(f.chorus.getLineLength(), 24000);
    f.set({{6, 127}, {7, 127}});
    // (0.099 + 0.063) s * 48000 = 7776 samples at full depth and delay with oscillator value 1.
    EXPECT_NEAR(f.chorus.getdelay(1.0f), 7776.0f, 0.01f);
    EXPECT_NEAR(f.chorus.getdelay(0.0f), 0.099f * 48000, 0.01f);
    f.set({{10, 1}});
    EXPECT_EQ(f.chorus.getdelay(1.0f), 0.0f) << "flange mode";
    f.set({{10, 0}});

    // A raised rate lengthens the delays; the lines follow the rate at the next clean-up.
    SAMPLE_RATE = 192000;
    // Without clean-up the line is still 24000 long, so 0.162 * 192000 = 31104 is limited to
    // 23999. Clean-up then regrows the line to 96000, and the full delay fits.
    EXPECT_EQ(f.chorus.getdelay(1.0f), 23999.0f);
    f.chorus.cleanup();
    EXPECT_EQ(f.chorus.getLineLength(), 96000);
    EXPECT_NEAR(f.chorus.getdelay(1.0f), 31104.0f, 0.01f);
    // Beyond the highest rate the lines stay at their capacity and delays are limited to it.
    SAMPLE_RATE = 1000000;
    // Half a second at 1 MHz would be 500000 samples. The line stays at 96000 instead, and 162000
    // samples are limited to 95999.
    f.chorus.cleanup();
    EXPECT_EQ(f.chorus.getLineLength(), 96000);
    EXPECT_EQ(f.chorus.getdelay(1.0f), 95999.0f);
    SAMPLE_RATE = 44100;
    f.chorus.cleanup();
    EXPECT_EQ(f.chorus.getLineLength(), 22050);
    // Rendering after the shrink stays inside the lines.
    f.run(chorusNoise(512, 1), chorusNoise(512, 2));

    // A chorus built at 44.1 kHz gets the same 22050-sample line as one shrunk to that rate.
    SAMPLE_RATE = 44100;
    Fixture built;
    EXPECT_EQ(built.chorus.getLineLength(), 22050);
}

TEST(Chorus, ZeroDelayIsAOneSampleLagOfTheCrossedInput) {
    EngineTiming timing(4096, 48000);
    const auto inL = chorusNoise(300, 3), inR = chorusNoise(300, 4);
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> bytes;
        bool swapped;      // cross 127: each side takes the other's input
        float leftGain;    // panning and inversion
        float rightGain;
    };
    const Case cases[] = {
        {"depth and delay 0, pan left", {{6, 0}, {7, 0}, {9, 0}, {1, 0}}, false, 1.0f, 0.0f},
        {"pan right", {{6, 0}, {7, 0}, {9, 0}, {1, 127}}, false, 0.0f, 1.0f},
        {"crossed", {{6, 0}, {7, 0}, {9, 127}, {1, 0}}, true, 1.0f, 0.0f},
        {"flange mode ignores depth and delay", {{6, 127}, {7, 127}, {10, 1}, {9, 0}, {1, 0}}, false, 1.0f, 0.0f},
        {"subtract inverts", {{6, 0}, {7, 0}, {9, 0}, {1, 0}, {11, 1}}, false, -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Feedback byte 64 gives zero feedback, so the line holds only the crossed input.
        f.set({{8, 64}});
        f.set(c.bytes);
        // One block of silence lets the delay glide from its construction value to 0.
        f.run(std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f));
        f.run(inL, inR);
        // Frame 0 reads the last sample of the silent block and is therefore zero. Each later
        // frame i equals input i - 1, scaled by pan and sign.
        EXPECT_EQ(f.wetL[0], 0.0f);
        for (int i = 1; i < 300; ++i) {
            const float l = c.swapped ? inR[i - 1] : inL[i - 1];
            const float r = c.swapped ? inL[i - 1] : inR[i - 1];
            ASSERT_EQ(f.wetL[i], l * c.leftGain) << i;
            ASSERT_EQ(f.wetR[i], r * c.rightGain) << i;
        }
    }
}

TEST(Chorus, FeedbackAddsTheWetOutputToTheLine) {
    EngineTiming timing(4096, 48000);
    Fixture f;
    // Zero delay and depth, no cross and full left pan make the left wet output the bare line tap.
    // Feedback byte 0 sets g ≈ -0.99844.
    f.set({{6, 0}, {7, 0}, {9, 0}, {1, 0}, {8, 0}});
    f.run(std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f));
    std::vector<float> impulse(8, 0.0f);
    impulse[0] = 1.0f;
    f.run(impulse, impulse);
    // One-sample lag with feedback g: 0, 1, g, g^2, ...
    const float g = f.chorus.getFeedback();
    float expected = 1.0f;
    EXPECT_EQ(f.wetL[0], 0.0f);
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(f.wetL[i], expected) << i;
        // The expectation is written as 0 + previous * g to mirror the line update (input + wet *
        // feedback) with zero input, so the float results match exactly.
        expected = 0.0f + expected * g;
    }
}

TEST(Chorus, MatchesTheStepByStepAlgorithm) {
    // Settings without random amplitudes (which draw from the process-wide generator).
    const unsigned char settings[][12] = {
        {127, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0},
        {127, 20, 127, 0, 1, 0, 127, 127, 127, 30, 0, 1},
        {127, 100, 90, 0, 0, 127, 5, 0, 3, 64, 0, 0},
        {127, 64, 10, 0, 1, 64, 0, 2, 110, 0, 1, 1},
    };
    // Sizes cycle over 60 blocks and include 1 and 0 to cover single-frame and empty blocks.
    // Randomness (byte 3) is 0 in every setting.
    const int blockSizes[] = {512, 64, 100, 4096, 1, 0, 333};
    for (int rate : {48000, 44100}) {
        for (const auto& s : settings) {
            EngineTiming timing(4096, rate);
            Fixture f;
            for (int n = 0; n < 12; ++n) f.chorus.setParameterChar(n, s[n]);
            ReferenceChorus ref(s);
            std::vector<float> wl(kFrames), wr(kFrames);
            uint32_t seed = 10;
            for (int block = 0; block < 60; ++block) {
                const int n = blockSizes[block % 7];
                const auto l = chorusNoise(n, seed++), r = chorusNoise(n, seed++);
                // The global is set before the reference runs, so the reference's oscillator step
                // sees the same block size as the chorus.
                SOUND_BUFFER_SIZE = n;
                ref.process(l.data(), r.data(), wl.data(), wr.data(), n);
                if (block % 2 == 1) {
                    // Read points worked out ahead of the block, as the kernel does alongside its
                    // crossover filters: none, some or all groups of four stepped first.
                    Chorus::TapPass pass = f.chorus.beginTaps(n);
                    // Odd blocks cycle through stepping no group, the first two groups (frames 0
                    // to 7), or every full group of four before endTaps. Each variant must render
                    // the same bits as the reference.
                    const int stepped = (block / 2) % 3 == 0 ? 0 : (block / 2) % 3 == 1 ? 8 : n;
                    for (int i = 0; i + 4 <= n && i < stepped; i += 4) f.chorus.stepTaps(pass, i);
                    f.chorus.endTaps(pass);
                }
                f.run(l, r);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(f.wetL[i], wl[i]) << "rate " << rate << " block " << block << " frame " << i;
                    ASSERT_EQ(f.wetR[i], wr[i]) << "rate " << rate << " block " << block << " frame " << i;
                }
            }
        }
    }
}

TEST(Chorus, EmptyBlockWritesNothingAndTakesNoTime) {
    EngineTiming timing(4096, 48000);
    Fixture f;
    f.wetL[0] = 5.0f;
    // The oscillator phase is recorded before an empty block, which must leave it unchanged.
    const float phase = f.chorus.getLFO().getPhaseLeft();
    f.run({}, {});
    // The oscillator advances by the frames a call serves: none here.
    EXPECT_EQ(f.chorus.getLFO().getPhaseLeft(), phase);
    // The wet arrays keep their old contents because no frames are written.
    EXPECT_EQ(f.wetL[0], 5.0f);
}

TEST(Chorus, CleanupClearsTheLinesOnly) {
    EngineTiming timing(4096, 48000);
    Fixture f;
    f.set({{6, 0}, {7, 0}, {9, 0}, {1, 0}});
    f.run(chorusNoise(64, 5), chorusNoise(64, 6));
    // Clean-up empties the lines, so silence afterwards must give silent wet output. The cross
    // byte set earlier survives clean-up.
    f.chorus.cleanup();
    f.run(std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(f.wetL[i], 0.0f) << i;
    EXPECT_EQ(f.chorus.getParameter_Char(9), 0);
}
