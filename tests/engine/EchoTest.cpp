/*
 * Tests the echo effect: how delay and stereo offset bytes turn into line lengths, which parameter
 * changes empty the delay lines, and the impulse response of the feedback loop. Every test fixes
 * 256-sample blocks at 48000 Hz, and the effect writes its output into wl and wr.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Effects/Echo.h"
#include "support/EngineTiming.h"
#include "support/RenderEvents.h"

TEST(Echo, DelaysAndParameters) {
    kivo::test::EngineTiming timing(256, 48000);
    std::vector<float> wl(4096), wr(4096);
    Echo e(1, wl.data(), wr.data());
    EXPECT_EQ(e.getParameter_Char(0), 33) << "insertion mode halves the preset's volume";
    // Delay byte 35 gives 19843 samples at 48000 Hz.
    EXPECT_EQ(e.getDelaySamples(), 19843);

    struct Delay {
        unsigned char delay, lr;
        int samples, offset, left, right;
    };
    // Byte 64 of lr means no offset. Byte 100 gives an offset of 1556, taken from the left length
    // and added to the right. Byte 0 gives -24528, where the right length stops at 1 sample.
    const Delay delays[] = {
        {35, 64, 19843, 0, 19843, 19843},
        {0, 64, 1, 0, 1, 1},
        {127, 64, 72001, 0, 72001, 72001},
        {35, 100, 19843, 1556, 19843 - 1556, 19843 + 1556},
        {35, 0, 19843, -24528, 19843 + 24528, 1},
    };
    for (const Delay& d : delays) {
        e.setParameterChar(3, d.lr);
        e.setParameterChar(2, d.delay);
        EXPECT_EQ(e.getDelaySamples(), d.samples) << int(d.delay) << "/" << int(d.lr);
        EXPECT_EQ(e.getLRDelay(), d.offset) << int(d.delay) << "/" << int(d.lr);
        EXPECT_EQ(e.getLengthLeft(), d.left) << int(d.delay) << "/" << int(d.lr);
        EXPECT_EQ(e.getLengthRight(), d.right) << int(d.delay) << "/" << int(d.lr);
    }

    e.setParameterChar(1, 64);
    // Byte 64 gives 0.50787, not exactly one half.
    EXPECT_NEAR(e.getPanning(), 0.50787f, 1e-5);
    EXPECT_NEAR(1.0f - e.getPanning(), 0.49213f, 1e-5);
    e.setParameterChar(5, 127);
    // Byte 127 gives feedback 127/128.
    EXPECT_EQ(e.getFeedback(), 0.9921875f);
    e.setParameterChar(6, 0);
    EXPECT_EQ(e.getDamp(), 1.0f);
    e.setParameterChar(7, 3);
    EXPECT_EQ(e.getParameter_Char(7), 0);
    // Preset 100 lies past the table and gives preset 8.
    e.setPreset(100);
    EXPECT_EQ(e.presetNumber, 8);
    EXPECT_EQ(e.getParameter_Char(0), 31);

    Echo system(0, wl.data(), wr.data());
    EXPECT_EQ(system.getParameter_Char(0), 67);
    EXPECT_EQ(system.mixLevel, 1.0f);
    EXPECT_NEAR(system.volumeLevel, std::pow(0.01, 1.0 - 67 / 127.0) * 4.0, 1e-6);
}

namespace {

// Runs blocks of noise, then reports whether a block of silence gives any output.
bool ringsAfterNoise(Echo& e, std::vector<float>& wl, std::vector<float>& wr, void (*change)(Echo&)) {
    // Four noise blocks, 1024 samples, fill the lines before the change is applied.
    for (int b = 0; b < 4; ++b) {
        auto l = kivo::test::noise(256, 1 + b), r = kivo::test::noise(256, 9 + b);
        e.process(l.data(), r.data());
    }
    change(e);
    std::vector<float> l(256), r(256);
    for (int b = 0; b < 4; ++b) {
        e.process(l.data(), r.data());
        // Only the first 256 samples of the output buffers are checked, one block's worth.
        for (int i = 0; i < 256; ++i) {
            if (wl[i] != 0.0f || wr[i] != 0.0f) return true;
        }
    }
    return false;
}

}  // namespace

TEST(Echo, ChangesThatClearTheLines) {
    kivo::test::EngineTiming timing(256, 48000);
    for (int insertion : {0, 1}) {
        std::vector<float> wl(4096), wr(4096);
        Echo e(insertion, wl.data(), wr.data());
        e.setParameterChar(2, 1);  // 567 samples
        // With no change the echo still sounds after the noise; this is the baseline the other
        // calls are measured against.
        EXPECT_TRUE(ringsAfterNoise(e, wl, wr, [](Echo&) {}));
        EXPECT_FALSE(ringsAfterNoise(e, wl, wr, [](Echo& x) { x.setParameterChar(0, 0); })) << insertion;
        e.setParameterChar(0, 60);
        // Setting the delay clears the lines even when the byte stays at the value it already had.
        EXPECT_FALSE(ringsAfterNoise(e, wl, wr, [](Echo& x) { x.setParameterChar(2, 1); }));
        // Four 256-sample blocks after the change give 1024 % 567 = 457.
        EXPECT_EQ(e.getPosLeft(), 1024 % 567) << "positions restart at the change";
        EXPECT_FALSE(ringsAfterNoise(e, wl, wr, [](Echo& x) { x.setParameterChar(3, 70); }));
        EXPECT_EQ(e.getPosRight(), 1024 % e.getLengthRight());
    }
}

// An impulse comes back at the line length and then every line length, its sign alternating.
TEST(Echo, ImpulseRepeats) {
    constexpr int kBlock = 256;
    kivo::test::EngineTiming timing(kBlock, 48000);
    std::vector<float> wl(4096), wr(4096);
    Echo e(1, wl.data(), wr.data());
    const unsigned char settings[][2] = {{1, 90}, {2, 1}, {3, 64}, {4, 0}, {5, 100}, {6, 0}};
    for (const auto& s : settings) e.setParameterChar(s[0], s[1]);
    const int length = e.getLengthLeft();
    ASSERT_EQ(length, 567);
    const double fb = e.getFeedback(), pan = e.getPanning();
    std::vector<float> left(kBlock), right(kBlock);
    left[0] = 1.0f;
    right[3] = 1.0f;
    for (int b = 0; b < 12; ++b) {
        e.process(left.data(), right.data());
        // Clearing both impulses after the first block means each enters the lines only once.
        left[0] = right[3] = 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            const int t = b * kBlock + i;
            const double l = t > 0 && t % length == 0 ? 2.0 * pan * std::pow(-fb, t / length - 1) : 0.0;
            const double r = t > 3 && (t - 3) % length == 0 ? 2.0 * (1.0 - pan) * std::pow(-fb, (t - 3) / length - 1) : 0.0;
            ASSERT_NEAR(wl[i], l, 1e-6) << t;
            ASSERT_NEAR(wr[i], r, 1e-6) << t;
        }
    }
}
