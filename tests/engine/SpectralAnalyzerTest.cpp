/*
 * Checks the spectrum analyser and its chromatic scale. The DSP kernel builds an Analyzer and
 * forwards sample-rate changes to it, and setUpdateRate and setSamplerate together set updaterate,
 * which the skip counter follows. Scala sorts FFT bins into tones, sums and averages their levels
 * by MIDI note, and restarts after each read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "SpectralTestSignals.h"
#include "engine/Spectral/Analyzer.h"
#include "engine/Spectral/Scala.h"
#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"
#include "support/TestHelpers.h"

using namespace kivo::test::spectral;

TEST(SpectrumAnalyzer, KernelHoldsAQuietAnalyserThatFollowsItsRate) {
    kivo::test::StdoutCapture capture;
    auto kernel = std::make_unique<Kivo_Zell_Chorus_Extension_DSPKernel>();
    const std::string printed = capture.take();
    // Building the kernel prints the analyser's diagnostics line.
    EXPECT_NE(printed.find("DIAGNOSTICS: FFT Analyzer loaded. [ 0x"), std::string::npos) << printed;
    kernel->setSamplerate(48000.0f);
    const SPECTRO::Analyzer& a = kernel->getAnalyzer();
    EXPECT_EQ(a.updaterate, 1);
    EXPECT_EQ(a.skip, 0);
    EXPECT_FALSE(a.chromatic);
    EXPECT_EQ(a.chromaticIndex, nullptr);
    EXPECT_EQ(a.fftFrameSize, 4096);
    EXPECT_EQ(a.osamp, 2);
    kernel->setSamplerate(96000.0f);
    EXPECT_FLOAT_EQ(a.fSamplerate, 96000.0f);
    // The bin width follows the new rate: 96000 / 4096 ≈ 23.44 Hz per bin.
    EXPECT_FLOAT_EQ(a.freqPerBin, 96000.0f / 4096.0f);
    EXPECT_EQ(a.updaterate, 1);
}

TEST(SpectrumAnalyzer, UpdateRates) {
    kivo::test::StdoutCapture capture;
    SPECTRO::Analyzer a(4096, 2, 48000.0f);
    capture.take();
    struct Case {
        int32_t rate, updaterate;
    } cases[] = {{1000, 1}, {5, 5}, {128, 1}, {1, 24}, {0, 1}, {-4, 1}};
    for (const Case& c : cases) {
        a.setUpdateRate(c.rate);
        EXPECT_EQ(a.updaterate, c.updaterate) << c.rate;
        EXPECT_EQ(a.skip, 0);
    }
    // A rate of 0 before a rate change: the quotient is infinite and saturates, so only the
    // first ready buffer after each clear is analysed.
    a.setUpdateRate(0);
    a.setSamplerate(48000.0f);
    EXPECT_EQ(a.updaterate, 2147483647);
    // A rate of 0 Hz gives an update rate of 0: no remainder by 0, only the first buffer.
    a.setUpdateRate(5);
    a.setSamplerate(0.0f);
    EXPECT_EQ(a.updaterate, 0);
    std::vector<float> s = sine(1000.0, 48000.0, 8192);
    a.process(s.data(), 8192);
    // At update rate 0, 8192 samples move skip to 4, and 2048 more through the two-buffer overload
    // move it to 5.
    EXPECT_EQ(a.skip, 4);
    a.process(s.data(), s.data(), 2048);
    EXPECT_EQ(a.skip, 5);
}

TEST(ChromaticScale, TonesNamesAndEdges) {
    Scala scala;
    // The tone index is the MIDI note plus 3: tone 72 is note 69, A 4 at 440 Hz, and tone 3 is
    // note 0, C -1. C is group 1 and A is group 10.
    const Tone& a4 = scala.tones[72];
    EXPECT_FLOAT_EQ(a4.centerfreq, 440.0f);
    EXPECT_EQ(a4.note, 69);
    EXPECT_EQ(a4.octave, 4);
    EXPECT_EQ(a4.group, 10);
    EXPECT_EQ(a4.white, 1);
    EXPECT_STREQ(a4.name, "A 4");
    const Tone& c = scala.tones[3];
    EXPECT_EQ(c.octave, -1);
    EXPECT_STREQ(c.name, "C -1");
    EXPECT_EQ(c.group, 1);
    // The outer tones 0 and 131 are unnamed edges, and tone 0 starts at 0 Hz.
    const Tone& low = scala.tones[0];
    EXPECT_EQ(low.lowerfreq, 0.0f);
    EXPECT_EQ(low.note, -3);
    EXPECT_EQ(low.group, 10);
    EXPECT_STREQ(low.name, "-");
    EXPECT_STREQ(scala.tones[131].name, "-");
    EXPECT_STREQ(scala.tones[130].name, "G 9");
    for (int t = 1; t < Scala::kTones; ++t) {
        // The bands are contiguous: each tone begins where the one below it ends.
        EXPECT_EQ(scala.tones[t].lowerfreq, scala.tones[t - 1].upperfreq);
        EXPECT_LT(scala.tones[t].lowerfreq, scala.tones[t].centerfreq);
        EXPECT_GT(scala.tones[t].upperfreq, scala.tones[t].centerfreq);
    }
    EXPECT_EQ(Names::getWhite(61), 0);
    EXPECT_EQ(Names::getWhite(60), 1);
    // Notes outside 0..127 have no key colour and give -1.
    EXPECT_EQ(Names::getWhite(128), -1);
    EXPECT_EQ(Names::getWhite(-1), -1);
    char buffer[128];
    EXPECT_STREQ(itoa(-12, buffer, 10), "-12");
    EXPECT_STREQ(itoa(7, nullptr, 10), "7");
}

TEST(ChromaticScale, SumsAverageNormaliseAndRestart) {
    Scala scala;
    // put replaces a tone's bins with one bin whose first value is the magnitude.
    auto put = [&](int tone, float magnitude) {
        scala.tones[tone].clear();
        scala.tones[tone].bins.Add(new float[3]{magnitude, 0.0f, 0.0f});
    };
    put(72, 2.0f);
    scala.chromaticScaleSums(0, 127);
    put(72, 6.0f);
    scala.chromaticScaleSums(0, 127);
    // Two sums of 2 and 6, read without normalising, give their average, 4, at note 69.
    EXPECT_FLOAT_EQ(scala.getChromatic(0, 127, false)[69], 4.0f);
    // After a read the next sum starts again from zero.
    put(72, 1.0f);
    put(70, 0.5f);
    scala.chromaticScaleSums(0, 127);
    float* levels = scala.getChromatic(0, 127, true);
    // Normalising divides by the largest level. First 1 and 0.5 stay as they are; then tone 70
    // keeps its 0.5 while tone 72 becomes 4, giving 1 and 0.125.
    EXPECT_FLOAT_EQ(levels[69], 1.0f);
    EXPECT_FLOAT_EQ(levels[67], 0.5f);
    put(72, 4.0f);
    scala.chromaticScaleSums(0, 127);
    levels = scala.getChromatic(0, 127, true);
    EXPECT_FLOAT_EQ(levels[69], 1.0f);
    EXPECT_FLOAT_EQ(levels[67], 0.125f);
    // Ranges beyond the arrays are kept within them: the levels of the notes that exist, and the
    // array behind them untouched.
    std::fill(std::begin(scala.spectrum), std::end(scala.spectrum), 7.0f);
    scala.chromaticScaleSums(-10, 500);
    levels = scala.getChromatic(-10, 500, true);
    EXPECT_EQ(levels, scala.chromatic);
    for (int v = 0; v < Scala::kTones; ++v) EXPECT_FLOAT_EQ(levels[v], v == 69 ? 1.0f : v == 67 ? 0.125f : 0.0f) << v;
    for (const float s : scala.spectrum) EXPECT_EQ(s, 7.0f);
}

TEST(SpectrumAnalyzer, SortsA440HzSineOntoNote69) {
    kivo::test::StdoutCapture capture;
    SPECTRO::Analyzer a(4096, 2, 48000.0f);
    capture.take();
    a.setChromatic(true);
    ASSERT_NE(a.chromaticIndex, nullptr);
    auto s = sine(440.0, 48000.0, 48000);
    a.process(s.data(), static_cast<int32_t>(s.size()));
    const float* levels = a.scala.getChromatic(0, 127, false);
    int best = 0;
    for (int n = 0; n < 127; ++n)
        if (levels[n] > levels[best]) best = n;
    EXPECT_EQ(best, 69);
    // At 48000 / 4096 ≈ 11.72 Hz per bin, 440 Hz rounds to bin 38, and the index maps that bin to
    // tone 72.
    const int k = static_cast<int>(std::lround(440.0 / a.freqPerBin));
    EXPECT_EQ(a.chromaticIndex[k], 72);
    // A larger frame grows the index with it.
    a.setSize(8192);
    a.process(s.data(), 8192);
    EXPECT_EQ(a.chromaticIndex[static_cast<int>(std::lround(440.0 / a.freqPerBin))], 72);
}

// The analyser's construction and its scale's names use per-thread buffers.
TEST(SpectralConcurrency, TwoAnalysersBuiltOnTwoThreadsAtOnce) {
    kivo::test::StdoutCapture capture;
    std::unique_ptr<SPECTRO::Analyzer> a, b;
    // Both analysers are built at the same time, so any name buffer shared between the threads
    // would show up as a wrong name below.
    std::thread one([&] { a = std::make_unique<SPECTRO::Analyzer>(1024, 2, 48000.0f); });
    std::thread two([&] { b = std::make_unique<SPECTRO::Analyzer>(2048, 4, 44100.0f); });
    one.join();
    two.join();
    capture.take();
    EXPECT_STREQ(a->scala.tones[72].name, "A 4");
    EXPECT_STREQ(b->scala.tones[62].name, "B 3");
    EXPECT_EQ(b->updaterate, 1);
}
