/*
 * Tests the system peak limiter through AVAudioUnitEffect, calling its internal render block
 * directly. The fixture sets both buses to 48 kHz stereo, caps renders at 512 frames, allocates
 * render resources and keeps the render block. process then limits whole signals in place, one
 * block at a time. Helpers make sines and measure peak, RMS, the average output-to-input ratio and
 * THD+N. The tests use them to check the ceiling, attack, hold and decay, bad samples, allocation
 * limits, formats, pulling input, rendering without allocation, and clamping of parameters. Tests
 * that run several cases call reset between them, so earlier gain reduction does not carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AUComponent.h"
#include "AudioToolbox/SystemPeakLimiterUnit.h"
#include "support/AllocationCounter.h"

namespace {

constexpr double kRate = 48000.0;
constexpr AUAudioFrameCount kMaxFrames = 512;

// Sample i is amplitude·sin(2π·frequency·i/48000); at 997 Hz one cycle lasts about 48 frames.
std::vector<float> sine(double amplitude, size_t frames, double frequency = 997.0) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    return out;
}

// Converts decibels to a linear factor: 6 dB gives about 1.995, 12 dB about 3.98, and -0.01 dB
// about 0.99885.
double dBToGain(double dB) { return std::pow(10.0, dB / 20.0); }

// A buffer list of two deinterleaved channels.
struct StereoList {
    // Sized by AudioBufferListSize(2) so the list header and two AudioBuffer entries fit. The
    // vector owns this memory for the whole life of the fixture.
    std::vector<unsigned char> storage = std::vector<unsigned char>(AudioBufferListSize(2));
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(storage.data()); }
    // The list is re-aimed on every call, and each buffer is one channel of frames·4 bytes.
    // Passing null pointers leaves mData null, which the pull tests use to make the unit supply
    // its own buffers.
    AudioBufferList* point(float* left, float* right, AUAudioFrameCount frames) {
        AudioBufferList* list = get();
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, static_cast<uint32_t>(frames * sizeof(float)), left};
        list->mBuffers[1] = {1, static_cast<uint32_t>(frames * sizeof(float)), right};
        return list;
    }
};

class PeakLimiterUnit : public ::testing::Test {
protected:
    void SetUp() override {
        effect = std::make_shared<AVAudioUnitEffect>(SystemPeakLimiterUnit::kComponentDescription);
        unit = effect->auAudioUnit();
        ASSERT_NE(unit, nullptr);
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(kRate, 2)));
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(kRate, 2)));
        unit->setMaximumFramesToRender(kMaxFrames);
        // allocateRenderResources returns an expected-style result, and has_value() means the
        // allocation succeeded.
        ASSERT_TRUE(unit->allocateRenderResources().has_value());
        render = unit->internalRenderBlock();
        ASSERT_TRUE(render);
    }

    OSStatus setParameter(AudioUnitParameterID id, float value) {
        return AudioUnitSetParameter(effect->audioUnit(), id, kAudioUnitScope_Global, 0, value, 0);
    }

    OSStatus renderBlock(float* left, float* right, AUAudioFrameCount frames, NSInteger bus = 0) {
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp timestamp;
        // Each call rebuilds the shared list to point at the given channels. bus defaults to 0,
        // the unit's only element.
        return render(&flags, &timestamp, frames, bus, list.point(left, right, frames), nullptr, nullptr);
    }

    // Renders both channels in place, block by block.
    void process(std::vector<float>& left, std::vector<float>& right) {
        // For example, 9600 frames render as 18 blocks of 512 and a last block of 384.
        for (size_t start = 0; start < left.size(); start += kMaxFrames) {
            const auto frames = static_cast<AUAudioFrameCount>(std::min<size_t>(kMaxFrames, left.size() - start));
            ASSERT_EQ(renderBlock(left.data() + start, right.data() + start, frames), noErr);
        }
    }

    std::shared_ptr<AVAudioUnitEffect> effect;
    std::shared_ptr<AUAudioUnit> unit;
    AUInternalRenderBlock render;
    StereoList list;
};

double peak(const std::vector<float>& x, size_t from, size_t to) {
    double p = 0.0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

// A sine of amplitude A has an RMS of A/√2, so a sine that peaks at 1 gives about 0.707.
double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Output over input, averaged over the samples of [from, to) where the input is not small.
double gainAt(const std::vector<float>& in, const std::vector<float>& out, size_t from, size_t to) {
    double sum = 0.0;
    int count = 0;
    for (size_t i = from; i < to; ++i)
        if (std::fabs(in[i]) > 0.05f) {
            sum += out[i] / in[i];
            ++count;
        }
    return sum / count;
}

TEST_F(PeakLimiterUnit, QuietSignalsPassWithThePreGainAlone) {
    struct Case {
        float preGainDB;
        double amplitude;
    } cases[] = {{0.0f, 0.99}, {-0.01f, 0.9}, {6.0f, 0.25}, {-40.0f, 1.0}};
    for (const auto& c : cases) {
        unit->reset();
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kPreGain, c.preGainDB), noErr);
        const auto in = sine(c.amplitude, 9600);
        auto left = in, right = in;
        process(left, right);
        const double factor = dBToGain(c.preGainDB);
        for (size_t i = 0; i < in.size(); ++i) {
            ASSERT_NEAR(left[i], in[i] * factor, 1e-6) << c.preGainDB << " dB, frame " << i;
            // Both channels get identical input and the same gain, so they must match exactly.
            ASSERT_EQ(right[i], left[i]);
        }
    }
    // The value the output limiter is run with: -0.01 dB.
    EXPECT_NEAR(dBToGain(-0.01), 0.998849, 1e-6);
}

TEST_F(PeakLimiterUnit, LoudSinesStayAtOrBelowTheCeiling) {
    struct Case {
        double overDB;
        bool throughPreGain;
    } cases[] = {{1.0, false}, {6.0, false}, {12.0, false}, {12.0, true}};
    // 0.012 s at 48 kHz is 576 frames, so settled begins at frame 5760.
    const size_t attackFrames = static_cast<size_t>(0.012 * kRate);
    for (const auto& c : cases) {
        unit->reset();
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kPreGain, c.throughPreGain ? static_cast<float>(c.overDB) : 0.0f), noErr);
        // Either the sine itself is overDB above full scale, or a full-scale sine is raised by the
        // same amount through the pre-gain; both must reach the ceiling the same way.
        const auto in = sine(c.throughPreGain ? 1.0 : dBToGain(c.overDB), 48000);
        auto left = in, right = in;
        for (auto& v : right) v *= 0.5f;  // linked: the louder channel sets the gain of both
        process(left, right);
        EXPECT_LE(peak(left, 0, left.size()), 1.0) << c.overDB;
        // Once the attack has passed the gain holds the peaks at the ceiling without squaring the wave.
        const size_t settled = 10 * attackFrames;
        EXPECT_GT(peak(left, settled, left.size()), 0.97) << c.overDB;
        // An RMS near √0.5 means a sine that peaks at 1; a wave squared off at the ceiling would
        // have an RMS close to 1.
        EXPECT_NEAR(rms(left, settled, left.size()), std::sqrt(0.5), 0.01) << c.overDB;
        // A right-to-left ratio of 0.5 shows that the quieter right channel received the same gain
        // as the left.
        EXPECT_NEAR(gainAt(left, right, settled, left.size()), 0.5, 1e-3) << c.overDB;
    }
}

TEST_F(PeakLimiterUnit, ReductionBuildsUpWithinTheAttackTime) {
    const auto in = sine(dBToGain(12.0), 24000);
    auto left = in, right = in;
    process(left, right);
    const size_t attackFrames = static_cast<size_t>(0.012 * kRate);
    // About one cycle of 997 Hz at 48 kHz (48000/997 ≈ 48.1 frames).
    const size_t cycle = 48;
    // The first cycle is held at the ceiling sample by sample (nearly square); within a few
    // attack times the smoothed gain carries the reduction and the wave is a sine again.
    EXPECT_GT(rms(left, 0, cycle), 0.85);
    // The window starts 1728 frames in and spans ten cycles. A clean sine limited to peak 1 has an
    // RMS of 0.707, under the 0.76 bound; the squared-off first cycle is above 0.85.
    EXPECT_LT(rms(left, 3 * attackFrames, 3 * attackFrames + 10 * cycle), 0.76);
}

TEST_F(PeakLimiterUnit, GainRecoversWithTheDecayTimeAfterTheHold) {
    for (const float decay : {0.024f, 0.06f}) {
        unit->reset();
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kDecayTime, decay), noErr);
        const size_t loud = 24000;
        // A decay of 0.024 s is 1152 frames, and 0.06 s is 2880 frames.
        const size_t decayFrames = static_cast<size_t>(decay * kRate);
        auto in = sine(dBToGain(12.0), loud + 40 * decayFrames);
        // After the loud part the sine drops to amplitude 0.25, well under the ceiling, so any
        // gain below 1 there is held or decaying reduction.
        for (size_t i = loud; i < in.size(); ++i) in[i] *= 0.25f / static_cast<float>(dBToGain(12.0));
        auto left = in, right = in;
        process(left, right);
        const size_t window = 96;
        // The last loud crest is held for at least 25 ms, then the reduction in decibels falls
        // by about e every decay time (the attack stage lags it a little).
        const size_t hold = static_cast<size_t>(0.025 * kRate);
        // A +12 dB input needs a gain of about 0.25, so a gain under 0.3 means the reduction is
        // still held; hold is 1200 frames.
        EXPECT_LT(gainAt(in, left, loud, loud + window), 0.3) << decay;
        EXPECT_LT(gainAt(in, left, loud + hold - window, loud + hold), 0.3) << decay;
        for (int k = 1; k <= 3; ++k) {
            const size_t at = loud + hold + static_cast<size_t>(k) * decayFrames;
            const double reduction = -20.0 * std::log10(gainAt(in, left, at, at + window));
            // The expected reduction is 12 dB·e^-k: about 4.41 dB at k=1, 1.62 dB at k=2 and 0.60
            // dB at k=3. Anything between 0.7 and 3.5 times that is accepted.
            const double expected = 12.0 * std::exp(-k);
            EXPECT_GT(reduction, 0.7 * expected) << decay << " after " << k;
            EXPECT_LT(reduction, 3.5 * expected) << decay << " after " << k;
        }
        // Then the gain is exactly 1 again.
        EXPECT_EQ(gainAt(in, left, loud + 32 * decayFrames, in.size()), 1.0) << decay;
    }
}

// Total harmonic distortion plus noise of x[from, to) against a sine of `frequency`: the part
// that a least-squares sine, cosine and offset at that frequency leave unexplained, over the
// whole, in percent.
double thdPlusNoise(const std::vector<float>& x, size_t from, size_t to, double frequency) {
    // One pass collects the 3×3 Gram matrix of sin, cos and 1 at the test frequency, the
    // projections of x onto each, and the total energy xx.
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, xs = 0, xc = 0, x1 = 0, xx = 0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
        const double sn = std::sin(w), cs = std::cos(w), v = x[i];
        ss += sn * sn, sc += sn * cs, cc += cs * cs, s1 += sn, c1 += cs;
        xs += v * sn, xc += v * cs, x1 += v, xx += v * v;
    }
    // Normal equations of [sin cos 1] solved by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n}};
    const double r[3] = {xs, xc, x1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int k = 0; k < 3; ++k) {
        double mk[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
        coef[k] = det(mk) / d;
    }
    double residual = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
        const double e = x[i] - (coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2]);
        residual += e * e;
    }
    // The residual is measured against the whole signal's energy, fundamental included, and given
    // in percent.
    return 100.0 * std::sqrt(residual / xx);
}

TEST_F(PeakLimiterUnit, BassSinesOverTheCeilingStayCleanOnceTheAttackIsDone) {
    struct Settings {
        float attack, decay, preGain;
    };
    // The limiter's own defaults, and what the effect's audio unit sets.
    for (const Settings& settings : {Settings{0.012f, 0.024f, 0.0f}, Settings{0.03f, 0.06f, -0.01f}}) {
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kAttackTime, settings.attack), noErr);
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kDecayTime, settings.decay), noErr);
        ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kPreGain, settings.preGain), noErr);
        // At 30 Hz one cycle is 1600 frames, far longer than the 12 ms attack, which is the hard
        // case for a limiter.
        for (const double frequency : {30.0, 50.0, 100.0}) {
            unit->reset();
            auto left = sine(dBToGain(6.0), static_cast<size_t>(1.5 * kRate), frequency), right = left;
            process(left, right);
            EXPECT_LE(peak(left, 0, left.size()), 1.0) << frequency;
            // Analysis starts 0.5 s (24000 frames) in, so the attack transient after reset is not
            // counted.
            const double thd = thdPlusNoise(left, static_cast<size_t>(0.5 * kRate), left.size(), frequency);
            // The bound is 0.05 percent, not a fraction of one.
            EXPECT_LT(thd, 0.05) << frequency << " Hz, attack " << settings.attack;
        }
    }
}

TEST_F(PeakLimiterUnit, OneHugeOrBadSampleNeitherPassesNorHoldsTheGainDown) {
    // Frame 4800 is 0.1 s into a 0.5 s sine of amplitude 0.5, which needs no limiting by itself.
    const size_t spikeAt = 4800;
    const auto in = sine(0.5, static_cast<size_t>(0.5 * kRate));
    // Only the left channel receives the bad sample, in turn a huge finite value, +infinity and
    // NaN.
    for (const float bad : {1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        unit->reset();
        auto left = in, right = in;
        left[spikeAt] = bad;
        process(left, right);
        EXPECT_LE(std::fabs(left[spikeAt]), 1.0f) << bad;
        for (size_t i = 0; i < left.size(); ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        // Gain back above 0.9 within 0.2 s of the sample.
        const size_t back = spikeAt + static_cast<size_t>(0.2 * kRate);
        EXPECT_GT(gainAt(in, left, back, back + 480), 0.9) << bad;
    }
    // A sample that is not finite is written as 0 and goes unnoticed by the detector.
    unit->reset();
    auto left = in, right = in;
    left[spikeAt] = std::numeric_limits<float>::quiet_NaN();
    right[spikeAt + 1] = -std::numeric_limits<float>::infinity();
    process(left, right);
    EXPECT_EQ(left[spikeAt], 0.0f);
    EXPECT_EQ(right[spikeAt + 1], 0.0f);
    // The sample in the same frame on the other channel, and the next frame on the first, pass
    // unchanged. Zeroing is therefore per sample and per channel, and the gain stayed at 1.
    EXPECT_EQ(right[spikeAt], in[spikeAt]);
    EXPECT_EQ(left[spikeAt + 1], in[spikeAt + 1]);
}

TEST_F(PeakLimiterUnit, ResetReturnsToUnityGain) {
    auto left = sine(dBToGain(12.0), 9600), right = left;
    process(left, right);
    unit->reset();
    const auto in = sine(0.5, 960);
    left = in;
    right = in;
    process(left, right);
    // Exact equality: after reset the gain is 1 again, and a 0.5-amplitude sine is under the
    // ceiling, so nothing from the loud signal remains.
    EXPECT_EQ(left, in);
}

TEST_F(PeakLimiterUnit, RendersOnlyWhatItWasAllocatedFor) {
    // 8192 frames per channel is enough for every render below, up to 4096 frames.
    std::vector<float> left(8192), right(8192);
    EXPECT_EQ(renderBlock(left.data(), right.data(), kMaxFrames), noErr);
    // One frame past the allocated 512 is refused before any processing.
    EXPECT_EQ(renderBlock(left.data(), right.data(), kMaxFrames + 1), kAudioUnitErr_TooManyFramesToProcess);

    // A larger maximum counts only from the next allocation on.
    unit->setMaximumFramesToRender(4096);
    EXPECT_EQ(renderBlock(left.data(), right.data(), 1024), kAudioUnitErr_TooManyFramesToProcess);
    ASSERT_TRUE(unit->allocateRenderResources().has_value());
    EXPECT_EQ(renderBlock(left.data(), right.data(), 4096), noErr);

    // A refused allocation keeps the previous one.
    unit->setMaximumFramesToRender(SystemPeakLimiterUnit::kMaximumFramesLimit + 1);
    auto refused = unit->allocateRenderResources();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code(), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(renderBlock(left.data(), right.data(), 4096), noErr);

    // The unit has only element 0, so bus 1 is refused.
    EXPECT_EQ(renderBlock(left.data(), right.data(), 64, 1), kAudioUnitErr_InvalidElement);
    AudioBufferList* shortList = list.point(left.data(), right.data(), 32);
    AudioUnitRenderActionFlags flags = 0;
    // The buffers declare 32 frames of bytes but 64 frames are requested.
    EXPECT_EQ(render(&flags, nullptr, 64, 0, shortList, nullptr, nullptr), kAudio_ParamError);
    shortList->mNumberBuffers = 1;
    // A stereo unit refuses a one-buffer list even when its size would suffice, and it refuses a
    // null list as well.
    EXPECT_EQ(render(&flags, nullptr, 16, 0, shortList, nullptr, nullptr), kAudio_ParamError);
    EXPECT_EQ(render(&flags, nullptr, 16, 0, nullptr, nullptr, nullptr), kAudio_ParamError);

    unit->deallocateRenderResources();
    EXPECT_FALSE(unit->renderResourcesAllocated());
    EXPECT_EQ(renderBlock(left.data(), right.data(), 64), kAudioUnitErr_Uninitialized);
    // A unit whose render resources were never allocated refuses to render.
    AVAudioUnitEffect fresh(SystemPeakLimiterUnit::kComponentDescription);
    std::vector<float> l(8), r(8);
    EXPECT_EQ(fresh.auAudioUnit()->internalRenderBlock()(&flags, nullptr, 8, 0, list.point(l.data(), r.data(), 8), nullptr, nullptr),
              kAudioUnitErr_Uninitialized);
}

TEST_F(PeakLimiterUnit, TakesTwoChannelsAtOneSampleRateOnly) {
    for (const bool input : {true, false}) {
        auto bus = input ? (*unit->inputBusses())[0] : (*unit->outputBusses())[0];
        EXPECT_EQ(bus->maximumChannelCount(), 2u);
        // Each channel count other than 2 is refused with a reason, and the bus keeps its earlier
        // stereo format.
        for (const AUAudioChannelCount channels : {1u, 3u, 8u}) {
            std::string reason;
            EXPECT_FALSE(bus->setFormat(AVAudioFormat::standardFormat(kRate, channels), &reason)) << channels;
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(bus->format()->channelCount(), 2u);
        }
        std::string reason;
        // A sample rate of 0 is refused with a reason.
        EXPECT_FALSE(bus->setFormat(AVAudioFormat::standardFormat(0.0, 2), &reason));
        EXPECT_FALSE(reason.empty());
    }
    std::string reason;
    EXPECT_FALSE((*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(kRate, 1), &reason));
    EXPECT_EQ(reason, "The peak limiter takes 2 channels, not 1.");

    // Unequal bus rates are accepted by setFormat but refused at allocation; once the input
    // matches, allocation succeeds.
    ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(96000.0, 2)));
    auto mismatch = unit->allocateRenderResources();
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().code(), kAudioUnitErr_FormatNotSupported);
    ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(96000.0, 2)));
    EXPECT_TRUE(unit->allocateRenderResources().has_value());
}

TEST_F(PeakLimiterUnit, PullsIntoItsOwnBufferOnlyWhenTheOutputHasNoData) {
    int pulls = 0;
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                      NSInteger bus, AudioBufferList* data) {
        ++pulls;
        EXPECT_EQ(bus, 0);
        for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
            std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, 0.5f);
        return noErr;
    };
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp;
    // Null data pointers ask the unit for input: it pulls into its own buffer and points the list
    // there with the full byte size.
    AudioBufferList* output = list.point(nullptr, nullptr, 128);
    ASSERT_EQ(render(&flags, &timestamp, 128, 0, output, nullptr, &pull), noErr);
    EXPECT_EQ(pulls, 1);
    ASSERT_NE(output->mBuffers[0].mData, nullptr);
    EXPECT_EQ(output->mBuffers[1].mDataByteSize, 128 * sizeof(float));
    // 0.5 is under the ceiling, so the pulled value comes back unchanged.
    EXPECT_EQ(static_cast<float*>(output->mBuffers[1].mData)[127], 0.5f);

    // With output data present the unit limits it in place and does not pull.
    std::vector<float> left(128, 0.25f), right(128, 0.25f);
    ASSERT_EQ(render(&flags, &timestamp, 128, 0, list.point(left.data(), right.data(), 128), nullptr, &pull), noErr);
    EXPECT_EQ(pulls, 1);
    // Left stays at 0.25 and not 0.5, which shows no pull took place.
    EXPECT_EQ(left[0], 0.25f);

    AURenderPullInputBlock failing = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                                        AudioBufferList*) { return kAudioUnitErr_NoConnection - 1; };
    // The pull block's status is returned unchanged. With null data and no pull block the result
    // is kAudioUnitErr_NoConnection.
    EXPECT_EQ(render(&flags, &timestamp, 16, 0, list.point(nullptr, nullptr, 16), nullptr, &failing),
              kAudioUnitErr_NoConnection - 1);
    EXPECT_EQ(render(&flags, &timestamp, 16, 0, list.point(nullptr, nullptr, 16), nullptr, nullptr),
              kAudioUnitErr_NoConnection);
}

TEST_F(PeakLimiterUnit, RenderingAllocatesNothing) {
    auto left = sine(dBToGain(12.0), 4096), right = left;
    std::vector<float> silence(kMaxFrames);
    AURenderPullInputBlock pull = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                                     AudioBufferList*) { return noErr; };
    ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kAttackTime, 0.002f), noErr);  // coefficients follow in render
    ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kPreGain, 3.0f), noErr);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp timestamp;
    {
        kivo::test::AllocationCounter probe;  // the counter sees allocations at all
        auto allocated = std::make_unique<int>(1);
        ASSERT_EQ(probe.count(), 1u);
    }
    // Counting starts here, so block renders, a pulled render and a refused render must all run
    // without allocating.
    kivo::test::AllocationCounter counter;
    for (size_t start = 0; start < left.size(); start += kMaxFrames)
        ASSERT_EQ(renderBlock(left.data() + start, right.data() + start, kMaxFrames), noErr);
    ASSERT_EQ(render(&flags, &timestamp, kMaxFrames, 0, list.point(nullptr, nullptr, kMaxFrames), nullptr, &pull), noErr);
    ASSERT_EQ(renderBlock(silence.data(), silence.data() + 0, kMaxFrames + 1), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(PeakLimiterUnit, ParametersAreClampedIntoTheirRanges) {
    auto tree = unit->parameterTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->allParameters().size(), 3u);
    struct Attributes {
        AUParameterAddress address;
        AudioUnitParameterUnit unit;
        float min, max, initial;
    } attributes[] = {{0, kAudioUnitParameterUnit_Seconds, 0.001f, 0.03f, 0.012f},
                      {1, kAudioUnitParameterUnit_Seconds, 0.001f, 0.06f, 0.024f},
                      {2, kAudioUnitParameterUnit_Decibels, -40.0f, 40.0f, 0.0f}};
    for (const auto& a : attributes) {
        auto parameter = tree->parameterWithAddress(a.address);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->unit(), a.unit);
        EXPECT_EQ(parameter->minValue(), a.min);
        EXPECT_EQ(parameter->maxValue(), a.max);
        EXPECT_EQ(parameter->value(), a.initial);
    }
    struct Case {
        AudioUnitParameterID id;
        float value, stored;
    } cases[] = {{0, 0.1f, 0.03f},   {0, 0.0005f, 0.001f}, {0, 0.001f, 0.001f}, {0, 0.03f, 0.03f}, {1, 0.1f, 0.06f},
                 {1, 0.0005f, 0.001f}, {2, -50.0f, -40.0f}, {2, 50.0f, 40.0f},   {2, -0.01f, -0.01f}};
    for (const auto& c : cases) {
        ASSERT_EQ(setParameter(c.id, c.value), noErr);
        EXPECT_EQ(tree->parameterWithAddress(c.id)->value(), c.stored) << c.id << " " << c.value;
    }
}

TEST_F(PeakLimiterUnit, HostPropertiesAndIndependentInstances) {
    EXPECT_EQ(unit->channelCapabilities(), (std::vector<NSInteger>{2, 2}));
    EXPECT_TRUE(unit->canProcessInPlace());
    EXPECT_EQ(unit->latency(), 0.0);
    EXPECT_EQ(unit->inputBusses()->count(), 1u);
    EXPECT_EQ(unit->outputBusses()->count(), 1u);
    EXPECT_TRUE(unit->renderResourcesAllocated());

    AVAudioUnitEffect other(SystemPeakLimiterUnit::kComponentDescription);
    // Changing the fixture unit's pre-gain leaves the other instance at its default of 0 dB, so
    // instances do not share parameter values.
    ASSERT_EQ(setParameter(SystemPeakLimiterUnit::kPreGain, -6.0f), noErr);
    EXPECT_EQ(other.auAudioUnit()->parameterTree()->parameterWithAddress(SystemPeakLimiterUnit::kPreGain)->value(), 0.0f);
}

}  // namespace
