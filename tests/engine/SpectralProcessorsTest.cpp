/*
 * Tests the processors built on the FFT base: plain resynthesis gain and delay, the pitch
 * shifter's glide, bin mapping and output spectrum, and chord and non-finite-sample handling
 * shared with chromatic pitch shifting. It also covers the cross modulator's banding schedule and
 * gating, the wavelet resynthesiser's shape, band count and response, the chromatic filter's band
 * tables and chromatic pitch ratios. Processors are built through a helper that swallows their
 * console output and are fed in 512-sample blocks. Results are judged with Hann-window
 * correlations and a local Blackman-Harris FFT, and a last check requires processing after setup
 * to allocate nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <memory>
#include <vector>

#include "SpectralTestSignals.h"
#include "engine/Spectral/ChromaticFilter.h"
#include "engine/Spectral/ChromaticPitch.h"
#include "engine/Spectral/CrossModulator.h"
#include "engine/Spectral/PitchShifter.h"
#include "engine/Spectral/SuperSpectro.h"
#include "support/TestHelpers.h"

using namespace kivo::test::spectral;

namespace {

constexpr double kRate = 48000.0;

template <typename T>
std::unique_ptr<T> quiet(int32_t size, int32_t overlap, float rate) {
    // Stdout written during construction is captured and dropped, as in the base tests.
    kivo::test::StdoutCapture capture;
    auto p = std::make_unique<T>(size, overlap, rate);
    capture.take();
    return p;
}

// Runs a mono processor over the signal in 512-sample blocks and returns the output.
template <typename T>
std::vector<float> run(T& p, std::vector<float> s) {
    // s is taken by value and processed in place. The last block is whatever remains, so lengths
    // need not be multiples of 512.
    for (size_t i = 0; i < s.size(); i += 512)
        p.process(s.data() + i, static_cast<int32_t>(std::min<size_t>(512, s.size() - i)));
    return s;
}

// Scans bins 1..999 of an 8192-sample window starting at from, each at k·rate/8192 (5.859375 Hz at
// 48 kHz). Only tones below about 5.85 kHz can be found, and binHz receives the spacing. v needs
// from + 8192 samples.
int strongestBin(const std::vector<float>& v, size_t from, double rate, double* binHz) {
    const size_t n = 8192;
    int best = 0;
    double bestLevel = 0.0;
    for (int k = 1; k < 1000; ++k) {
        const double level = levelAt(v, from, from + n, k * rate / n, rate);
        if (level > bestLevel) bestLevel = level, best = k;
    }
    *binHz = rate / n;
    return best;
}

}  // namespace

TEST(SpectralResynthesis, PlainResynthesisIsTheHannSquaredSumDelayedByTheFrame) {
    auto p = quiet<SPECTRO::ChromaticPitch>(4096, 4, 48000.0f);
    // In mode 4 the output must equal 1.5 times the input 4096 samples earlier. 1.5 is the sum of
    // squared Hann windows at four hops per frame.
    p->setMode(4);
    const auto in = noise(6 * 4096, 5);
    const auto out = run(*p, in);
    double worst = 0.0;
    // The first 8192 samples are skipped while the frames fill.
    for (size_t i = 2 * 4096; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - 1.5 * in[i - 4096]));
    EXPECT_LT(worst, 1e-4);
}

TEST(PitchShifter, UnityPassesSamplesUntouchedAndUndelayed) {
    auto p = quiet<SPECTRO::PitchShifter>(4096, 4, 48000.0f);
    EXPECT_EQ(p->getShift(), 1.0f);
    // 24000 Hz is half of the 48 kHz rate.
    EXPECT_FLOAT_EQ(p->fMaxFrequency, 24000.0f);
    const auto in = noise(3000, 1);
    // At ratio 1 the output must equal the input exactly. iterator stays at the latency, so
    // nothing is queued.
    EXPECT_EQ(run(*p, in), in);
    EXPECT_EQ(p->iterator, p->inFifoLatency);
}

TEST(PitchShifter, RatioGlidesInTwelveEqualSteps) {
    auto p = quiet<SPECTRO::PitchShifter>(256, 4, 48000.0f);
    // From 1 to 2 the glide takes twelve reads of 1/12 each, ends exactly on 2 and holds there.
    p->setShift(2.0f);
    EXPECT_EQ(p->getShift(), 2.0f);
    float previous = 1.0f;
    for (int i = 1; i <= 12; ++i) {
        const float r = p->shiftGlide.getValue();
        EXPECT_NEAR(r - previous, 1.0f / 12.0f, 1e-5) << i;
        previous = r;
    }
    EXPECT_EQ(previous, 2.0f);
    EXPECT_EQ(p->shiftGlide.getValue(), 2.0f);
}

TEST(PitchShifter, BinsTakeTheMagnitudeAndDoubledFrequencyOfHalfTheirIndex) {
    auto p = quiet<SPECTRO::PitchShifter>(256, 4, 48000.0f);
    // Setting both the target and the glide start to 2 makes shiftPitch use ratio 2 at once.
    p->fShift = 2.0f;
    p->shiftGlide.setInitialValue(2.0f);
    // A 256 frame gives bins 0..128. Bin k holds magnitude 1 + k and frequency 100·k.
    for (int k = 0; k <= 128; ++k) {
        p->magnitudes.data[k] = 1.0f + k;
        p->frequencies.data[k] = 100.0f * k;
    }
    p->shiftPitch();
    // Target bin 10 reads source bin 10/2 = 5, so magnitude 6 and frequency 100·5·2 = 1000.
    EXPECT_EQ(p->synthMagnitudes.data[10], 6.0f);
    EXPECT_EQ(p->synthFrequencies.data[10], 1000.0f);
    EXPECT_EQ(p->synthMagnitudes.data[0], 0.0f);  // the lowest bin is dropped
    EXPECT_EQ(p->synthMagnitudes.data[11], 7.0f);  // round(5.5) = 6
    // Above the top frequency the bins stay empty.
    p->fMaxFrequency = 1500.0f;
    p->shiftPitch();
    EXPECT_EQ(p->synthMagnitudes.data[16], 0.0f);
    EXPECT_EQ(p->synthMagnitudes.data[14], 8.0f);
    // A ratio that is not finite and positive leaves the spectrum alone.
    for (float bad : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
        // shiftPitch reads the glide start, so each bad value is placed there. The marker in
        // complex shows whether the spectrum was left as it was.
        p->shiftGlide.setInitialValue(bad);
        p->complex.data[20] = 3.0f;
        p->shiftPitch();
        EXPECT_EQ(p->complex.data[20], 3.0f);
    }
}

TEST(PitchShifter, ShiftsA440HzSineTo660Hz) {
    auto p = quiet<SPECTRO::PitchShifter>(4096, 4, 48000.0f);
    // The glide start is set as well, so the ratio is 1.5 from the first frame.
    p->shiftGlide.setInitialValue(1.5f);
    p->setShift(1.5f);
    const auto out = run(*p, sine(440.0, kRate, 48000, 0.5));
    double binHz = 0.0;
    // Measuring starts half a second in, past the start-up.
    const int bin = strongestBin(out, 24000, kRate, &binHz);
    EXPECT_NEAR(bin * binHz, 660.0, binHz);
    // A 0.5 sine through the 1.5 gain would read 0.75, and more than 0.2 is required at 660 Hz.
    EXPECT_GT(levelAt(out, 24000, 32192, 660.0, kRate), 0.2);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

namespace {

// Amplitude of each bin of a Blackman-Harris windowed spectrum of v[from, from + 2^bits).
std::vector<double> shiftedSpectrum(const std::vector<float>& v, size_t from, int bits) {
    // n = 2^bits, and v must hold from + n samples (24000 + 32768 in these tests).
    const size_t n = size_t{1} << bits;
    std::vector<std::complex<double>> x(n);
    double windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        // Four-term Blackman-Harris coefficients, whose sidelobes sit far below the −50 dB limit
        // checked on the output.
        const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        x[i] = w * v[from + i];
        windowSum += w;
    }
    // Bit-reversal permutation. j counts in reversed bit order, and each pair is swapped once,
    // when i < j.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // Iterative radix-2 butterflies that double the span each pass, with twiddle step
    // e^(−2πi/len).
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    std::vector<double> amplitude(n / 2);
    // Scaling by 2 / window sum makes a sine of amplitude A read about A at its bin, for example
    // 0.75 for the shifted 0.5 sine.
    for (size_t k = 0; k < n / 2; ++k) amplitude[k] = 2.0 * std::abs(x[k]) / windowSum;
    return amplitude;
}

// Level in dB of each bin of that spectrum, relative to the strongest bin.
std::vector<double> shiftedSpectrumDb(const std::vector<float>& v, size_t from, int bits) {
    const auto amplitude = shiftedSpectrum(v, from, bits);
    const double peak = *std::max_element(amplitude.begin(), amplitude.end());
    std::vector<double> db(amplitude.size());
    // The 1e-15 keeps log10 finite for empty bins.
    for (size_t k = 0; k < db.size(); ++k) db[k] = dB(amplitude[k] / peak + 1e-15);
    return db;
}

// The input shifted by `ratio` through the pitch shifter or through chromatic pitch shifting.
std::vector<float> shiftedBy(bool chromatic, float ratio, const std::vector<float>& in) {
    if (chromatic) {
        auto p = quiet<SPECTRO::ChromaticPitch>(4096, 4, 48000.0f);
        // Every chromatic tone gets the same ratio, so chromatic shifting is compared like for
        // like with the plain shifter.
        std::vector<float> ratios(Scala::kTones, ratio);
        p->setChromaticPitches(ratios.data(), 1.0f);
        return run(*p, in);
    }
    auto p = quiet<SPECTRO::PitchShifter>(4096, 4, 48000.0f);
    // Glide start and target are equal, so there is no glide.
    p->shiftGlide.setInitialValue(ratio);
    p->setShift(ratio);
    return run(*p, in);
}

}  // namespace

// A shifted sine is one clean line at the shifted frequency, for ratios that stretch and that
// squeeze the spectrum, through the pitch shifter and through chromatic pitch shifting alike.
TEST(PitchShifter, AShiftedSineIsOneCleanLine) {
    constexpr int kBits = 15;
    // 2^15 points at 48 kHz give 1.46484375 Hz per measuring bin. The processor's own bin,
    // 48000/4096 = 11.71875 Hz, is the tolerance on the line's position.
    const double measureBin = kRate / (1 << kBits), processorBin = kRate / 4096;
    for (double input : {440.0, 1000.0}) {
        for (float ratio : {0.5f, 0.75f, 1.25f, 1.5f, 2.0f, 3.0f}) {
            auto shifter = quiet<SPECTRO::PitchShifter>(4096, 4, 48000.0f);
            shifter->shiftGlide.setInitialValue(ratio);
            shifter->setShift(ratio);
            auto chromatic = quiet<SPECTRO::ChromaticPitch>(4096, 4, 48000.0f);
            std::vector<float> ratios(Scala::kTones, ratio);
            chromatic->setChromaticPitches(ratios.data(), 1.0f);
            const auto in = sine(input, kRate, 72000, 0.5);
            // Each pair holds a processor's name and its whole output for the same sine.
            for (const auto& [name, out] : {std::pair{"shifter", run(*shifter, in)}, std::pair{"chromatic", run(*chromatic, in)}}) {
                for (float v : out) ASSERT_TRUE(std::isfinite(v)) << name;
                const auto db = shiftedSpectrumDb(out, 24000, kBits);
                const auto strongest = static_cast<size_t>(std::max_element(db.begin(), db.end()) - db.begin());
                EXPECT_NEAR(static_cast<double>(strongest) * measureBin, input * ratio, processorBin)
                    << name << " " << input << " Hz by " << ratio;
                // Everything further than the measuring window's own spread from the line.
                const auto spread = static_cast<size_t>(20.0 / measureBin);
                double other = -300.0;
                for (size_t k = 1; k < db.size(); ++k)
                    if (k + spread < strongest || k > strongest + spread) other = std::max(other, db[k]);
                EXPECT_LT(other, -50.0) << name << " " << input << " Hz by " << ratio;
                // The shifted line keeps the level of a line that is not shifted (a gain of 1.5 here).
                EXPECT_NEAR(rms(out, 24000, 72000), 0.75 / std::sqrt(2.0), 0.05) << name << " " << input << " Hz by " << ratio;
            }
        }
    }
}

// Tones closer than the window's main lobe all come through a shift: each line of a chord keeps,
// within 3 dB, the level it has when shifted alone, for ratios that squeeze and that stretch.
TEST(PitchShifter, EveryLineOfAChordComesThrough) {
    constexpr int kBits = 15;
    const double measureBin = kRate / (1 << kBits);
    const std::vector<std::vector<double>> chords = {
        {440.0, 485.0},                             // two tones 45 Hz apart
        {440.0, 500.0},                             // 60 Hz apart
        {130.8128, 164.8138, 195.9977},             // C3 E3 G3
        {261.6256, 329.6276, 391.9954, 523.2511},  // C4 E4 G4 C5
    };
    auto tones = [](const std::vector<double>& hz) {
        // Each tone is 0.2 in amplitude. The length 24000 + 32768 lets the measuring window from
        // 24000 fit exactly.
        std::vector<float> sum(24000 + 32768, 0.0f);
        for (double f : hz) {
            const auto one = sine(f, kRate, sum.size(), 0.2);
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
        }
        return sum;
    };
    // Strongest bin within two of the line's own.
    auto line = [&](const std::vector<double>& spectrum, double hz) {
        // The lowest shifted line, 130.8128·0.5 Hz, falls near bin 45, so centre − 2 never wraps
        // below zero.
        const auto centre = static_cast<size_t>(std::lround(hz / measureBin));
        double level = 0.0;
        for (size_t k = centre - 2; k <= centre + 2; ++k) level = std::max(level, spectrum[k]);
        return dB(level);
    };
    for (bool chromatic : {false, true}) {
        for (float ratio : {0.5f, 0.75f, 1.25f, 2.0f}) {
            for (const auto& chord : chords) {
                // Each chord is shifted once. Each of its tones is then shifted alone through a
                // fresh processor as the reference.
                const auto together = shiftedSpectrum(shiftedBy(chromatic, ratio, tones(chord)), 24000, kBits);
                for (double hz : chord) {
                    const auto alone = shiftedSpectrum(shiftedBy(chromatic, ratio, tones({hz})), 24000, kBits);
                    EXPECT_NEAR(line(together, hz * ratio), line(alone, hz * ratio), 3.0)
                        << (chromatic ? "chromatic " : "shifter ") << hz << " Hz of a chord of " << chord.size()
                        << " from " << chord.front() << " Hz, by " << ratio;
                }
            }
        }
    }
}

// A sample that is not finite spoils only the frames that hold it: the running phases start
// again, and the shifted tone comes back once the sample has left the frame.
TEST(PitchShifter, ANonFiniteSampleSpoilsOnlyItsOwnFrames) {
    auto in = sine(440.0, kRate, 72000, 0.5);
    // Two bad samples, a NaN and an infinity, 4000 samples apart.
    in[20000] = std::nanf("");
    in[24000] = INFINITY;
    for (bool chromatic : {false, true}) {
        const auto out = shiftedBy(chromatic, 1.5f, in);
        // The sample leaves the input frame 4096 samples on; the output lags by another 4096.
        for (size_t i = 24000 + 2 * 4096; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << chromatic << " " << i;
        // From 40000 on, the 660 Hz line must be back at 0.75.
        EXPECT_NEAR(levelAt(out, 40000, 72000, 660.0, kRate), 0.75, 0.05) << chromatic;
    }
}

TEST(CrossModulator, BandsEveryEighthAnalysisAndTheFirstSignalGatesTheSecond) {
    struct Counting : SPECTRO::CrossModulator {
        using CrossModulator::CrossModulator;
        std::vector<int32_t> at;
        // Records the analysis index at each band rebuild, then defers to the real method.
        void createChromaticBands() override {
            at.push_back(analysisCount - 1);
            CrossModulator::createChromaticBands();
        }
    };
    // A 1024 frame with overlap 4 gives a 256 hop. 17 hops give analyses 0..16, and bands are
    // rebuilt at 0, 8 and 16.
    auto counting = quiet<Counting>(1024, 4, 48000.0f);
    EXPECT_EQ(counting->getAmount(), 1.0f);
    EXPECT_EQ(counting->rangeFrom, 0);
    EXPECT_EQ(counting->rangeTo, 128);
    auto first = sine(440.0, kRate, 256 * 20), second = noise(256 * 20, 9);
    // In the two-signal form the second buffer is rewritten in place, gated by the first.
    counting->process(first.data(), second.data(), 256 * 17);
    EXPECT_EQ(counting->at, (std::vector<int32_t>{0, 8, 16}));
    // The one-signal form does nothing.
    auto copy = first;
    counting->process(copy.data(), 100);
    EXPECT_EQ(copy, first);

    auto silent = quiet<SPECTRO::CrossModulator>(4096, 4, 48000.0f);
    std::vector<float> zeros(48000, 0.0f);
    auto noiseIn = noise(48000, 4);
    // An all-zero first signal must silence the noise entirely.
    silent->process(zeros.data(), noiseIn.data(), 48000);
    EXPECT_EQ(rms(noiseIn, 0, 48000), 0.0);

    auto toned = quiet<SPECTRO::CrossModulator>(4096, 4, 48000.0f);
    auto tone = sine(440.0, kRate, 48000);
    auto carrier = noise(48000, 4);
    toned->process(tone.data(), carrier.data(), 48000);
    for (float v : carrier) ASSERT_TRUE(std::isfinite(v));
    // From 16384 on, the carrier near 440 Hz must stand more than 20 dB above its 3 kHz content.
    // The 1e-30 avoids division by zero.
    const double near = levelAt(carrier, 16384, 48000, 440.0, kRate);
    const double far = levelAt(carrier, 16384, 48000, 3000.0, kRate);
    EXPECT_GT(near, 0.0);
    EXPECT_GT(dB(near / (far + 1e-30)), 20.0);
}

TEST(WaveletResynthesis, WaveletPeaksOnTheCentreBin) {
    const float f = 0.01f;  // centred on bin 100
    const float peak = SPECTRO::SuperSpectro::wavelet(100, f, 10.0f);
    EXPECT_FLOAT_EQ(peak, std::sqrt(10.0f * f) * 1.8827925f);
    // Neighbouring bins fall below the peak, and ten bins away the value is under 1e-6.
    EXPECT_LT(SPECTRO::SuperSpectro::wavelet(99, f, 10.0f), peak);
    EXPECT_LT(SPECTRO::SuperSpectro::wavelet(101, f, 10.0f), peak);
    EXPECT_LT(SPECTRO::SuperSpectro::wavelet(90, f, 10.0f), 1e-6f);
}

TEST(WaveletResynthesis, Passes440HzWellAbove3kHz) {
    auto low = quiet<SPECTRO::SuperSpectro>(4096, 4, 48000.0f);
    auto high = quiet<SPECTRO::SuperSpectro>(4096, 4, 48000.0f);
    const auto a = run(*low, sine(440.0, kRate, 24000, 0.5));
    const auto b = run(*high, sine(3000.0, kRate, 24000, 0.5));
    for (float v : a) ASSERT_TRUE(std::isfinite(v));
    // The first 8192 samples are skipped. The 440 Hz output must be at least 20 dB above the 3 kHz
    // output.
    const double la = rms(a, 8192, 24000), lb = rms(b, 8192, 24000);
    EXPECT_GT(la, 0.0);
    EXPECT_GT(dB(la / (lb + 1e-30)), 20.0);
    std::vector<float> none;
    // A null input of ten samples is only expected to return.
    low->process(nullptr, 10);
}

namespace {

// Counts the wavelet bands each analysis computes (one inverse FFT of the frame each) without
// synthesising them.
class BandCounter : public SPECTRO::SuperSpectro {
public:
    using SuperSpectro::SuperSpectro;
    // Replaces each band's synthesis with a count, so bands equals the number of bands one
    // analysis computes.
    void complex2buffer2(float*, float) override { ++bands; }
    int64_t bands = 0;
};

}  // namespace

// Whatever rate a caller passes, an analysis computes no more bands than at 192 kHz: a file
// declaring 2^31 - 1 Hz once took about 17 million per analysis.
TEST(WaveletResynthesis, AnyRateCostsAtMostTheBandsOf192kHz) {
    const struct {
        float rate;
        int64_t bands;
    } rows[] = {{44100.0f, 351}, {192000.0f, 1528}, {1e6f, 1528}, {2147483647.0f, 1528}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        auto p = quiet<BandCounter>(4096, 4, row.rate);
        // One hop of input completes the first analysis.
        auto in = sine(440.0, row.rate, 1024, 0.5);
        p->process(in.data(), 1024);
        EXPECT_EQ(p->bands, row.bands);
    }
}

TEST(ChromaticFilter, BandSettersAndRanges) {
    auto f = quiet<SPECTRO::ChromaticFilter>(1024, 4, 48000.0f);
    ASSERT_NE(f->chromaticIndex, nullptr);
    EXPECT_FALSE(f->inverted);
    // All bands start at gain 1, and the filter is not inverted.
    for (float g : f->filterBands) EXPECT_EQ(g, 1.0f);
    struct Band {
        float level, gain;
    } bands[] = {{0.25f, 0.5f}, {0.75f, 2.25f}, {0.5f, 1.0f}, {1.0f, 4.0f}, {0.0f, 0.0f}};
    for (const Band& b : bands) {
        // Note 57 lands in table entry 60. The tables are offset by 3, so notes −3..136 fill 140
        // entries. Each level maps to the gain listed beside it.
        f->setChromaticFilterBand(57, b.level);
        EXPECT_FLOAT_EQ(f->filterBands[60], b.gain) << b.level;
    }
    // Band2 stores the value exactly as given, with no level-to-gain mapping.
    f->setChromaticFilterBand2(57, 0.3f);
    EXPECT_EQ(f->filterBands[60], 0.3f);
    // Notes outside -3..136 would write outside the tables.
    f->setChromaticFilterBand(-4, 1.0f);
    f->setChromaticFilterBand2(137, 1.0f);

    for (bool inverted : {false, true}) {
        auto r = quiet<SPECTRO::ChromaticFilter>(1024, 4, 48000.0f);
        for (float& g : r->filterBands) g = 0.7f;
        r->setInverted(inverted);
        // Range 40..50 maps to entries 43..53, which keep their 0.7, while the rest from 3 to 130
        // drop to 0. Entries below 3 and above 130 take the third argument, 1. Inverting swaps
        // kept and dropped.
        r->setChromaticFilterRange(40, 50, 1.0f);
        for (int t = 0; t < 140; ++t) {
            float expected;
            if (t < 3 || t > 130) expected = 1.0f;
            else if (t >= 43 && t <= 53) expected = inverted ? 0.0f : 0.7f;
            else expected = inverted ? 0.7f : 0.0f;
            EXPECT_EQ(r->filterBands[t], expected) << "tone " << t << (inverted ? " inverted" : "");
        }
    }
    float levels[140];
    for (int t = 0; t < 140; ++t) levels[t] = t == 60 ? 0.75f : 0.25f;
    // The levels map as in the single setter (0.75 to 2.25, 0.25 to 0.5). Entries 2 and 135 take
    // the second argument, 0.
    f->setChromaticFilterBands(levels, 0.0f);
    EXPECT_FLOAT_EQ(f->filterBands[60], 2.25f);
    EXPECT_FLOAT_EQ(f->filterBands[61], 0.5f);
    EXPECT_EQ(f->filterBands[2], 0.0f);
    EXPECT_EQ(f->filterBands[135], 0.0f);
    // A null table changes nothing: entry 2 stays 0 despite the edge value 1.
    f->setChromaticFilterBands(nullptr, 1.0f);
    EXPECT_EQ(f->filterBands[2], 0.0f);
}

TEST(ChromaticFilter, KeepsARangeOfNotesAndRemovesTheRest) {
    auto f = quiet<SPECTRO::ChromaticFilter>(4096, 4, 48000.0f);
    // Notes 57..59 hold the 220 Hz tone, and the 1000 Hz tone lies outside. The edges take 0.
    f->setChromaticFilterRange(57, 59, 0.0f);
    auto in = sine(220.0, kRate, 48000, 0.5);
    const auto loud = sine(1000.0, kRate, 48000, 0.5);
    for (size_t i = 0; i < in.size(); ++i) in[i] += loud[i];
    const auto out = run(*f, in);
    const double kept = levelAt(out, 16384, 48000, 220.0, kRate);
    const double removed = levelAt(out, 16384, 48000, 1000.0, kRate);
    EXPECT_NEAR(kept, 0.5 * 1.5, 0.1);  // the Hann-squared sum of four hops
    EXPECT_GT(dB(kept / removed), 40.0);
    EXPECT_LT(dB(removed / 0.5), -40.0);
}

TEST(ChromaticPitch, RatiosModesAndRanges) {
    struct P {
        float r, d, p;
    } cases[] = {{2.0f, 1.0f, 2.0f}, {-0.5f, 2.0f, 1.0f}, {0.0f, 3.0f, 1.0f}, {1.5f, 0.5f, 0.75f}, {-1.0f, 1.0f, 1.0f}};
    auto p = quiet<SPECTRO::ChromaticPitch>(1024, 4, 48000.0f);
    EXPECT_EQ(p->getMode(), 0);
    EXPECT_FALSE(p->useUpdateRate);
    for (const P& c : cases) {
        EXPECT_FLOAT_EQ(SPECTRO::ChromaticPitch::pitchRatio(c.r, c.d), c.p) << c.r << " " << c.d;
        // Note 10 lands in pitches entry 13, the same +3 offset.
        p->setChromaticPitch(10, c.r, c.d);
        EXPECT_FLOAT_EQ(p->pitches[13], c.p);
    }
    // Note 200 lies outside the table and is only expected to return.
    p->setChromaticPitch(200, 2.0f, 1.0f);
    // On pitches the range acts as a mask. Entry 42 (note 39) becomes 0, entry 45 (note 42) keeps
    // 1, and edge entries such as pitches[1] and filterBands[139] take 0.5.
    p->setChromaticFilterRange(40, 50, 0.5f);
    EXPECT_EQ(p->pitches[42], 0.0f);
    EXPECT_EQ(p->pitches[45], 1.0f);
    EXPECT_EQ(p->pitches[1], 0.5f);
    EXPECT_EQ(p->filterBands[139], 0.5f);
}

TEST(ChromaticPitch, UnityRatiosMapEachBinOntoItself) {
    auto p = quiet<SPECTRO::ChromaticPitch>(1024, 4, 48000.0f);
    auto in = noise(8192, 2);
    // A run fills the processor's state first. Magnitudes and frequencies are then overwritten by
    // hand.
    run(*p, in);
    for (int k = 0; k <= 512; ++k) {
        p->magnitudes.data[k] = 1.0f + k;
        p->frequencies.data[k] = 10.0f * k;
    }
    p->shiftPitches();
    // Bin 0 is dropped here too, and at unity ratios every other bin maps onto itself unchanged.
    EXPECT_EQ(p->synthMagnitudes.data[0], 0.0f);
    for (int k = 1; k <= 512; ++k) {
        EXPECT_EQ(p->synthMagnitudes.data[k], 1.0f + k) << k;
        EXPECT_EQ(p->synthFrequencies.data[k], 10.0f * k) << k;
    }
    // Without sorting there is no tone per bin: the spectrum stays.
    p->setChromatic(false);
    p->complex.data[6] = 42.0f;
    for (int mode : {0, 1, 2, 3}) {
        p->setMode(mode);
        // The marker in complex shows onComplex leaving the spectrum as it was in modes 0..3. The
        // null argument is passed as it is.
        p->onComplex(nullptr);
        EXPECT_EQ(p->complex.data[6], 42.0f) << mode;
    }
}

TEST(SpectralRealtime, NoAllocationAfterInit) {
    auto analyzer = quiet<SPECTRO::Analyzer>(4096, 2, 48000.0f);
    auto shifter = quiet<SPECTRO::PitchShifter>(4096, 4, 48000.0f);
    shifter->setShift(1.25f);
    auto wavelet = quiet<SPECTRO::SuperSpectro>(2048, 4, 48000.0f);
    // The chromatic sorting of the analysis makes records; the shift after it makes none.
    auto chromatic = quiet<SPECTRO::ChromaticPitch>(4096, 4, 48000.0f);
    std::vector<float> ratios(Scala::kTones, 0.75f);
    chromatic->setChromaticPitches(ratios.data(), 1.0f);
    // The pre-run makes the chromatic records before counting starts.
    run(*chromatic, noise(8192, 9));
    auto block = noise(512, 8);
    auto other = block;
    // Counts heap allocations from here on. The loop and the resets must make none.
    kivo::test::AllocationCounter counter;
    for (int i = 0; i < 40; ++i) {
        analyzer->process(block.data(), 512);
        analyzer->process(block.data(), other.data(), 512);
        shifter->process(block.data(), 512);
        wavelet->process(other.data(), 512);
        chromatic->shiftPitches();
    }
    analyzer->reset();
    shifter->reset();
    wavelet->reset();
    EXPECT_EQ(counter.count(), 0u);
}
