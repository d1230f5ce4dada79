/*
 * Tests the spectral base layer: the aligned, growable float buffer; the sizes and constants the
 * FFT base derives from frame size, overlap and rate; its in-place complex transform checked
 * against a direct sum; phase-vocoder frequency estimates read through the analyzer; and the decay
 * of the normalising maximum and the held peaks. A do-nothing subclass exposes the base's buffers
 * and transform. A helper builds analyzers with their console output swallowed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "SpectralTestSignals.h"
#include "engine/Spectral/Analyzer.h"
#include "engine/Spectral/DynaBuffer.h"
#include "engine/Spectral/FFTBase.h"
#include "support/TestHelpers.h"

using namespace kivo::test::spectral;

namespace {

// The base with no processing of its own, to reach the transform and the buffers.
class PlainFFT : public SPECTRO::FFTBase {
public:
    using FFTBase::FFTBase;
    // Both hooks are emptied so that only the base's own behaviour is measured.
    void process(float*, int32_t) override {}
    void onBufferReady() override {}
};

std::unique_ptr<SPECTRO::Analyzer> quietAnalyzer(int32_t size, int32_t overlap, float rate) {
    // The analyzer's constructor writes to stdout. The capture holds that text while it is built,
    // and take() drops it so the test log stays quiet.
    kivo::test::StdoutCapture capture;
    auto a = std::make_unique<SPECTRO::Analyzer>(size, overlap, rate);
    capture.take();
    return a;
}

}  // namespace

TEST(DynaBuffer, GrowsNeverShrinksReadjustsExactlyAndFrees) {
    DynaBuffer b(20);
    ASSERT_NE(b.getBuffer(), nullptr);
    // The data is expected to be 16-byte aligned, and the check is repeated after growing.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.getBuffer()) % 16, 0u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(b.data[i], 0.0f);
    b.data[3] = 7.0f;
    // 10 is under the current 20, so allocate changes nothing and element 3 keeps its value.
    b.allocate(10);
    EXPECT_EQ(b.getSize(), 20);
    EXPECT_EQ(b.data[3], 7.0f);
    // Unlike allocate, readjust(10) shrinks to exactly 10 and zeroes the contents.
    b.readjust(10);
    ASSERT_EQ(b.getSize(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.data[i], 0.0f);
    EXPECT_EQ(b[4], b.data + 4);
    b.ensure(33);
    EXPECT_EQ(b.getSize(), 33);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.getBuffer()) % 16, 0u);
    // Size zero frees the storage and leaves a null pointer.
    b.allocate(0);
    EXPECT_EQ(b.getSize(), 0);
    EXPECT_EQ(b.getBuffer(), nullptr);
    DynaBuffer empty;
    EXPECT_EQ(empty.getBuffer(), nullptr);
    // Clearing a buffer that never allocated has to return without fault.
    empty.clear();
}

TEST(FFTBase, SizesAndDerivedValuesAndClearKeepsWindowAndMagnitudes) {
    PlainFFT f(4096, 2, 48000.0f);
    // With 4096 and overlap 2 the hop is 4096 / 2 = 2048. That value is also the input latency and
    // the starting fill position.
    EXPECT_EQ(f.stepSize, 2048);
    EXPECT_EQ(f.inFifoLatency, 2048);
    EXPECT_EQ(f.iterator, 2048);
    // 48000 / 4096 = 11.71875 Hz per bin. The expected phase advance per hop for bin 1 is
    // 2π·2048/4096 = π.
    EXPECT_FLOAT_EQ(f.freqPerBin, 11.71875f);
    EXPECT_FLOAT_EQ(f.expct, static_cast<float>(std::numbers::pi));
    EXPECT_EQ(f.window.size, 4096);
    EXPECT_EQ(f.input.size, 4096);
    EXPECT_EQ(f.output.size, 4096);
    // The interleaved complex buffer holds 2·4096 + 2 = 8194 floats, both parts of bins 0..N/2.
    // Each per-bin array has 4096/2 + 1 = 2049 entries, and resynth is twice the frame.
    EXPECT_EQ(f.complex.size, 8194);
    for (DynaBuffer* b : {&f.frequencies, &f.magnitudes, &f.magnitudes_norm, &f.magnitudes_peaks, &f.phases})
        EXPECT_EQ(b->size, 2049);
    EXPECT_EQ(f.resynth.size, 8192);
    // The window is Hann-shaped: 0 at the first sample and 1 at the centre sample 2048.
    EXPECT_FLOAT_EQ(f.window.data[2048], 1.0f);
    EXPECT_EQ(f.window.data[0], 0.0f);

    f.magnitudes.data[5] = 3.0f;
    f.phases.data[5] = 1.0f;
    f.input.data[7] = 1.0f;
    f.iterator = 4000;
    // reset keeps the window and the magnitudes. It zeroes phases and input and rewinds the fill
    // position to the latency.
    f.reset();
    EXPECT_EQ(f.magnitudes.data[5], 3.0f);
    EXPECT_FLOAT_EQ(f.window.data[2048], 1.0f);
    EXPECT_EQ(f.phases.data[5], 0.0f);
    EXPECT_EQ(f.input.data[7], 0.0f);
    EXPECT_EQ(f.iterator, 2048);
}

// Sizes that are not powers of two and overlaps outside 1..size would break the transform
// and the queue: the frame in use is the power of two below, the overlap is limited.
TEST(FFTBase, FrameSizeAndOverlapAreKeptUsable) {
    // Each row gives the requested size and overlap, then the expected frame size and osamp. 1000
    // drops to 512, 0 and 3 rise to 4, and 2^22 is capped at 2^20. An overlap at or below 0
    // becomes 1, and 1000 on a 64 frame becomes 64.
    struct Case {
        int32_t size, overlap, used, osamp;
    } cases[] = {{1000, 2, 512, 2}, {4096, 0, 4096, 1}, {4096, -3, 4096, 1}, {64, 1000, 64, 64},
                 {0, 2, 4, 2},      {3, 4, 4, 4},       {1 << 22, 4, 1 << 20, 4}};
    for (const Case& c : cases) {
        PlainFFT f(c.size, c.overlap, 48000.0f);
        EXPECT_EQ(f.fftFrameSize, c.used) << c.size;
        EXPECT_EQ(f.osamp, c.osamp) << c.overlap;
        // The getters still report the values that were asked for, not the ones in use.
        EXPECT_EQ(f.getSize(), c.size);
        EXPECT_EQ(f.getOverlap(), c.overlap);
        EXPECT_GE(f.stepSize, 1);
        std::vector<float> block(3000, 0.5f);
        // A 10-sample block only has to run without fault for every row.
        f.process(block.data(), 10);
    }
    PlainFFT g(256, 2, 48000.0f);
    // setSize regrows the buffers: 1024 gives 2·1024 + 2 = 2050 complex floats.
    g.setSize(1024);
    EXPECT_EQ(g.fftFrameSize, 1024);
    EXPECT_EQ(g.complex.size, 2050);
    g.setSize(128);
    EXPECT_EQ(g.complex.size, 2050);  // buffers never shrink
    EXPECT_EQ(g.fftFrameSize, 128);
}

TEST(FFTBase, ImpulseGivesOnesAndRoundTripScalesBySize) {
    PlainFFT f(64, 2, 48000.0f);
    std::vector<float> data(130, 0.0f);
    data[0] = 1.0f;
    // Direction -1 is the forward transform. data holds 64 interleaved complex values plus two
    // spare floats. A unit impulse must give 1 + 0i in every bin.
    f.fft(-1, data.data());
    for (int k = 0; k < 64; ++k) {
        EXPECT_FLOAT_EQ(data[2 * k], 1.0f) << k;
        EXPECT_NEAR(data[2 * k + 1], 0.0f, 1e-7) << k;
    }
    const auto signal = noise(64, 3);
    for (int i = 0; i < 64; ++i) {
        data[2 * i] = signal[i];
        data[2 * i + 1] = 0.0f;
    }
    f.fft(-1, data.data());
    // The transforms are unnormalised, so forward then inverse gives 64 times the input.
    f.fft(+1, data.data());
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(data[2 * i], 64.0f * signal[i], 1e-4) << i;
        EXPECT_NEAR(data[2 * i + 1], 0.0f, 1e-4) << i;
    }
    // A null buffer is passed only to check that the call returns.
    f.fft(-1, nullptr);
}

TEST(FFTBase, MatchesDirectTransformForEveryPowerOfTwo) {
    for (int32_t n = 8; n <= 1024; n *= 2) {
        PlainFFT f(n, 2, 48000.0f);
        const auto re = noise(static_cast<size_t>(n), 11), im = noise(static_cast<size_t>(n), 12);
        std::vector<float> data(static_cast<size_t>(2 * n + 2));
        for (int32_t i = 0; i < n; ++i) {
            data[2 * i] = re[i];
            data[2 * i + 1] = im[i];
        }
        f.fft(-1, data.data());
        double largest = 0.0, worst = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            std::complex<double> sum = 0.0;
            // Direct O(n²) DFT in double precision with the same sign convention. The error is
            // taken relative to the largest bin.
            for (int32_t i = 0; i < n; ++i)
                sum += std::complex<double>(re[i], im[i]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k) * i / n);
            largest = std::max(largest, std::abs(sum));
            worst = std::max(worst, std::abs(sum - std::complex<double>(data[2 * k], data[2 * k + 1])));
        }
        EXPECT_LT(worst / largest, 1e-4) << n;
    }
    // A 32768-point transform of a sine at exactly bin 1234 must peak at bin 1234 among bins
    // 0..16384.
    PlainFFT big(32768, 2, 48000.0f);
    std::vector<float> data(2 * 32768 + 2);
    const int bin = 1234;
    for (int i = 0; i < 32768; ++i)
        data[2 * i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * i / 32768.0));
    big.fft(-1, data.data());
    int peak = 0;
    float best = 0.0f;
    for (int k = 0; k <= 16384; ++k) {
        const float m = std::hypot(data[2 * k], data[2 * k + 1]);
        if (m > best) best = m, peak = k;
    }
    EXPECT_EQ(peak, bin);
}

TEST(FFTBase, PhaseVocoderReadsTheTrueFrequency) {
    struct Case {
        double bins;
        double tolerance;  // in bins
    } cases[] = {{40.0, 1e-3}, {40.3, 0.01}, {100.0, 1e-3}};
    for (const Case& c : cases) {
        // A 4096 frame with overlap 4 gives a hop of 1024 and bins 11.71875 Hz apart. 40.3 bins
        // lies between bins 40 and 41.
        auto a = quietAnalyzer(4096, 4, 48000.0f);
        ASSERT_EQ(a->updaterate, 1);
        const double hz = c.bins * a->freqPerBin;
        auto s = sine(hz, 48000.0, 8192 + 3 * 1024);
        // The queue starts empty; once the frames hold the tone every analysis reads it.
        a->process(s.data(), 8192);
        for (int n = 0; n < 3; ++n) {
            // lround picks the nearest bin, 40 for 40.3, and that bin's estimate must carry the
            // fractional part.
            const int k = static_cast<int>(std::lround(c.bins));
            EXPECT_NEAR(a->getFrequencies(k) / a->freqPerBin, c.bins, c.tolerance) << c.bins << " analysis " << n;
            // Each further 1024-sample hop completes one more analysis.
            a->process(s.data() + 8192 + 1024 * n, 1024);
        }
    }
}

TEST(FFTBase, NormalisingMaximumAndPeaksDecayAfterALoudFrame) {
    PlainFFT f(64, 2, 48000.0f);
    f.magnitudes.data[3] = 4.0f;
    // A single bin of 4 drives the maximum to 3.99 after the first analysis, with the normalised
    // magnitude and the peak both at 1.
    f.onAnalysis(f.frequencies.data, f.magnitudes.data);
    EXPECT_FLOAT_EQ(f.max, 3.99f);
    EXPECT_FLOAT_EQ(f.magnitudes_norm.data[3], 1.0f);
    EXPECT_FLOAT_EQ(f.magnitudes_peaks.data[3], 1.0f);
    f.magnitudes.clear();
    // Over silent frames the maximum falls by 0.01 per analysis and the held peak by a factor of
    // 0.93 (0.93, 0.8649, ...). The normalised magnitude stays 0.
    float max = 3.99f, peak = 1.0f;
    for (int i = 0; i < 5; ++i) {
        f.onAnalysis(f.frequencies.data, f.magnitudes.data);
        max -= 0.01f;
        peak *= 0.93f;
        EXPECT_FLOAT_EQ(f.max, max);
        EXPECT_FLOAT_EQ(f.magnitudes_peaks.data[3], peak);
        EXPECT_EQ(f.magnitudes_norm.data[3], 0.0f);
    }
}
