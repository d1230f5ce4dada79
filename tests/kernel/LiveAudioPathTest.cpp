#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/DSP/BandSplitFilter3.h"
#include "engine/Effects/Chorus.h"
#include "engine/Effects/RandomGenerator.h"
#include "kernel/ParameterTable.h"
#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"
#include "support/EngineTiming.h"
#include "support/KernelRender.h"

using Kernel = Kivo_Zell_Chorus_Extension_DSPKernel;
using kivo::test::renderOutOfPlace;

namespace {

void setQuietly(Kernel& kernel, std::initializer_list<std::pair<AUParameterAddress, float>> values) {
    testing::internal::CaptureStdout();
    for (auto [a, v] : values) kernel.setParameter(a, v);
    testing::internal::GetCapturedStdout();
}

std::unique_ptr<Kernel> makeKernel(double rate) {
    auto k = std::make_unique<Kernel>();
    k->init(2, rate);
    testing::internal::CaptureStdout();
    for (const auto& p : kivo::kParameters) k->setParameter(p.address, p.defaultValue);
    testing::internal::GetCapturedStdout();
    return k;
}

std::vector<float> sine(double frequency, double rate, size_t frames, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return out;
}

bool finite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

TEST(LiveAudioPath, TheRandomGeneratorIsThePlatformsRandWithItsOwnState) {
    for (const unsigned seed : {1u, 0u, 20240601u, 0xFFFFFFFFu}) {
        std::srand(seed);
        kivo::RandomGenerator generator(seed);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(generator.next(), std::rand()) << seed << " " << i;
    }
    // Two generators never disturb each other.
    kivo::RandomGenerator a(5), b(5);
    a.next();
    a.next();
    b.next();
    b.next();
    EXPECT_EQ(a.next(), b.next());
}

// One sample that is not finite, at the start, in the middle and at the end of a block: the
// output is finite again at once and stays so, whether the chorus ran or was bypassed.
TEST(LiveAudioPath, NonFiniteInputNeverSticks) {
    for (const float bad : {NAN, INFINITY, -INFINITY}) {
        for (const size_t at : {size_t{0}, size_t{200}, size_t{511}}) {
            auto kernel = makeKernel(48000.0);
            auto in = sine(440.0, 48000.0, 512);
            auto inBad = in;
            inBad[at] = bad;
            auto first = renderOutOfPlace(*kernel, inBad, in);
            // The bad sample entered as 0; everything else is finite.
            EXPECT_TRUE(finite(first.left) && finite(first.right)) << bad << " at " << at;
            for (int block = 0; block < 4; ++block) {
                auto next = renderOutOfPlace(*kernel, in, in);
                ASSERT_TRUE(finite(next.left) && finite(next.right)) << bad << " at " << at << " block " << block;
            }
        }
    }
}

// Input so large that the filters overflow: the state is cleared, so the output recovers.
TEST(LiveAudioPath, AStateGoneBadIsClearedAtTheEndOfAPiece) {
    auto kernel = makeKernel(48000.0);
    setQuietly(*kernel, {{kivo::kChorusFeedback, 1.0f}});
    std::vector<float> huge(512, 3.0e38f), quiet = sine(440.0, 48000.0, 512);
    for (size_t i = 1; i < huge.size(); i += 2) huge[i] = -3.0e38f;
    auto hot = renderOutOfPlace(*kernel, huge, huge);
    EXPECT_TRUE(finite(hot.left) && finite(hot.right));
    EXPECT_TRUE(kernel->getBands().stateIsFinite());
    for (int block = 0; block < 4; ++block) {
        auto next = renderOutOfPlace(*kernel, quiet, quiet);
        ASSERT_TRUE(finite(next.left) && finite(next.right)) << block;
    }
}

// Each band edge of the splitter lands on the same frequency in hertz at any host rate.
TEST(LiveAudioPath, CrossoversKeepTheirFrequencyInHertzAtEveryRate) {
    // Gain of one band for a sine, once the filters have settled.
    auto gainOf = [](double rate, double frequency, bool lowBand) {
        BandSplitFilter3 bands;
        bands.setSamplerate(static_cast<float>(rate));
        bands.setCutoff2(std::sqrt(0.66f));
        bands.setCutoff1(std::sqrt(0.33f));
        const size_t settle = static_cast<size_t>(rate * 0.25);
        const auto in = sine(frequency, rate, settle + 4096, 1.0);
        float peak = 0.0f;
        for (size_t start = 0; start < in.size(); start += 4096) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(4096, in.size() - start));
            bands.split(in.data() + start, in.data() + start, n);
            if (start + n > settle)
                for (uint32_t i = 0; i < n; ++i)
                    peak = std::max(peak, std::fabs(lowBand ? bands.getLP(0)[i] : bands.getHP(0)[i]));
        }
        return static_cast<double>(peak);
    };
    // The frequency where the band is 3 dB below its level far inside the band.
    auto edge = [&](double rate, bool lowBand) {
        const double reference = gainOf(rate, lowBand ? 20.0 : 7000.0, lowBand) / std::sqrt(2.0);
        double lo = 20.0, hi = 7000.0;
        for (int i = 0; i < 40; ++i) {
            const double mid = std::sqrt(lo * hi);
            const bool inside = gainOf(rate, mid, lowBand) > reference;
            ((inside == lowBand) ? lo : hi) = mid;
        }
        return std::sqrt(lo * hi);
    };
    for (const bool lowBand : {true, false}) {
        const double at48 = edge(48000.0, lowBand);
        for (const double rate : {44100.0, 96000.0}) {
            const double at = edge(rate, lowBand);
            EXPECT_NEAR(at / at48, 1.0, 0.01) << (lowBand ? "low" : "high") << " band at " << rate << ": " << at
                                              << " Hz against " << at48 << " Hz";
        }
    }
}

// The oscillator's top rate is the same whatever block size the host renders in.
TEST(LiveAudioPath, TheOscillatorRateDoesNotDependOnTheBlockSize) {
    for (const uint32_t frames : {256u, 512u, 1024u, 2048u, 4096u}) {
        auto kernel = makeKernel(48000.0);
        setQuietly(*kernel, {{kivo::kChorusLFOFrequency, 1.0f}});
        const auto& chorus = dynamic_cast<const Chorus&>(*kernel->getEffectManager().getCurrentEffect());
        const double frequency = chorus.getLFO().getFrequency();
        ASSERT_NEAR(frequency, 30.69, 0.01);
        const auto in = sine(440.0, 48000.0, frames);
        double start = chorus.getLFO().getPhaseLeft();
        size_t rendered = 0;
        for (int block = 0; block < static_cast<int>(96000 / frames); ++block) {
            renderOutOfPlace(*kernel, in, in);
            rendered += frames;
            // Where the phase must be after this many frames at the stated rate.
            const double expected = std::fmod(start + frequency * static_cast<double>(rendered) / 48000.0, 1.0);
            double error = std::fabs(chorus.getLFO().getPhaseLeft() - expected);
            error = std::min(error, 1.0 - error);
            ASSERT_LT(error, 0.01 * frequency * static_cast<double>(frames) / 48000.0 + 1e-3)
                << frames << " frames, block " << block;
        }
    }
}

// The defining property of the whole stage: with no modulation depth and no feedback, the
// chorus band comes out delayed by the stated delay in samples at the kernel's own rate, and
// the other two bands pass unchanged. Two kernels at different rates render in turn on one
// thread, so each must use its own rate.
TEST(LiveAudioPath, AnImpulseComesOutAtTheStatedDelayAtEachKernelsOwnRate) {
    const float delayValue = 0.32f;
    const int delayByte = Kernel::scaledByte(delayValue);  // 40
    // Seconds and samples in single precision, as the chorus holds them.
    const float delaySeconds = static_cast<float>((std::pow(10.0, delayByte / 127.0 * 2.0) - 1.0) / 1000.0);
    struct Unit {
        double rate;
        std::unique_ptr<Kernel> kernel;
        std::vector<float> left;
    };
    Unit units[] = {{44100.0, makeKernel(44100.0), {}}, {96000.0, makeKernel(96000.0), {}}};
    for (auto& u : units) {
        setQuietly(*u.kernel, {{kivo::kChorusDepth, 0.0f},
                            {kivo::kChorusDelay, delayValue},
                            {kivo::kChorusFeedback, 64.5f / 127.0f},  // byte 64: no feedback
                            {kivo::kChorusCross, 0.0f},
                            {kivo::kChorusPanning, 0.5f},
                            {kivo::kChorusDryWet, 1.0f}});
    }
    const uint32_t block = 256, blocks = 8;
    std::vector<float> impulse(block, 0.0f), silence(block, 0.0f);
    impulse[0] = 1.0f;
    // A silent block first: the chorus glides to a new delay over one piece.
    for (auto& u : units) renderOutOfPlace(*u.kernel, silence, silence);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (auto& u : units) {
            auto out = renderOutOfPlace(*u.kernel, b == 0 ? impulse : silence, b == 0 ? impulse : silence);
            u.left.insert(u.left.end(), out.left.begin(), out.left.end());
        }
    }
    for (auto& u : units) {
        // The same split on its own, with the chorus band delayed by the stated delay (linear
        // interpolation between the samples around it) and scaled by the left pan gain (the
        // chorus is an insertion effect at full volume, so the band is its output alone).
        BandSplitFilter3 bands;
        bands.setSamplerate(static_cast<float>(u.rate));
        bands.setCutoff2(std::sqrt(0.66f));
        bands.setCutoff1(std::sqrt(0.33f));
        std::vector<float> low, middle, high;
        for (uint32_t b = 0; b < blocks; ++b) {
            const auto& in = b == 0 ? impulse : silence;
            bands.split(in.data(), in.data(), block);
            low.insert(low.end(), bands.getLP(0), bands.getLP(0) + block);
            middle.insert(middle.end(), bands.getBP(0), bands.getBP(0) + block);
            high.insert(high.end(), bands.getHP(0), bands.getHP(0) + block);
        }
        // The line is read one sample behind the slot about to be written (write - d - 1).
        const double delay = static_cast<double>(delaySeconds * static_cast<float>(u.rate)) + 1.0;
        const double pan = 1.0 - static_cast<double>(static_cast<float>(63 / 127.0));
        double worst = 0.0, energy = 0.0;
        for (size_t i = 0; i < u.left.size(); ++i) {
            const double t = static_cast<double>(i) - delay;
            const auto k = static_cast<long>(std::floor(t));
            const double f = t - static_cast<double>(k);
            auto at = [&](long j) { return j >= 0 && j < static_cast<long>(middle.size()) ? middle[j] : 0.0f; };
            const double delayed = (1.0 - f) * at(k) + f * at(k + 1);
            const double expected = low[i] + high[i] + pan * delayed;
            worst = std::max(worst, std::fabs(u.left[i] - expected));
            energy += pan * delayed * pan * delayed;
        }
        EXPECT_GT(energy, 1e-4) << u.rate;
        // Within the float resolution of the read point (about 1/128 sample at 96 kHz).
        EXPECT_LT(worst, 1e-3) << u.rate << " Hz: delay " << delay << " samples";
    }
}
