/*
 * Tests the DSP kernel's chorus stage. It covers the mapping from parameter addresses to the
 * effect manager's chorus bytes, reset behaviour, and that the wet signal matches a band splitter
 * whose middle band goes through the chorus. It also covers piece lengths set by events, deferred
 * actions while render resources are allocated, freedom from subnormals during silence, a
 * golden-value render, and concurrent parameter changes and resets. The helpers swallow the
 * setters' printed lines, apply the parameter table's defaults, build a two-channel 48 kHz kernel
 * and render out of place. SOUND_BUFFER_SIZE and SAMPLE_RATE are globals shared with the effect
 * engine; tests set them and read them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RenderThread.h"
#include "engine/DSP/BandSplitFilter3.h"
#include "engine/Effects/EffectManager.h"
#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"
#include "kernel/ParameterTable.h"
#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"
#include "support/KernelRender.h"
#include "support/RenderEvents.h"

using kivo::test::BufferListOwner;
using Kernel = Kivo_Zell_Chorus_Extension_DSPKernel;

namespace {

// Sets the parameters without printing their lines.
void quietly(Kernel& kernel, std::initializer_list<std::pair<AUParameterAddress, float>> values) {
    // Starts and then discards a stdout capture around the setters, because each setter prints a
    // line.
    testing::internal::CaptureStdout();
    for (auto [a, v] : values) kernel.setParameter(a, v);
    testing::internal::GetCapturedStdout();
}

void setTableDefaults(Kernel& kernel) {
    testing::internal::CaptureStdout();
    // Applies the default of every entry in kivo::kParameters, the same way a host would set each
    // parameter.
    for (const auto& p : kivo::kParameters) kernel.setParameter(p.address, p.defaultValue);
    testing::internal::GetCapturedStdout();
}

std::unique_ptr<Kernel> makeKernel() {
    auto k = std::make_unique<Kernel>();
    k->init(2, 48000.0);
    return k;
}

// Renders one block out of place.
void render(Kernel& kernel, const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
            std::vector<float>& outR, const AURenderEvent* events = nullptr) {
    auto block = kivo::test::renderOutOfPlace(kernel, inL, inR, events);
    outL = std::move(block.left);
    outR = std::move(block.right);
}

}  // namespace

TEST(ChorusStage, AddressesSetChorusParameters) {
    struct Case {
        AUParameterAddress address;
        float value;
        int number;  // chorus parameter
        int expected;
    };
    // Values are limited to [0, 1], then scaled by 127 and truncated. For example, 0.5 gives 63.5,
    // so 63; 0.1 gives 12.7, so 12; 0.9 gives 114.3, so 114. NaN leaves the byte at the 0 set by
    // the previous -0.5 case.
    const Case cases[] = {
        {7, 1.0f, 6, 127},   {7, 0.5f, 6, 63},     {7, 0.0f, 6, 0},      {7, -0.5f, 6, 0},
        // Values beyond the range are limited to it first; NaN is dropped (the last value stays).
        {7, NAN, 6, 0},      {7, 2.0f, 6, 127},    {7, 3.0f, 6, 127},    {7, 1e12f, 6, 127},
        {8, 0.25f, 7, 31},   {9, 1.0f, 8, 127},    {10, 0.5f, 9, 63},    {11, 0.1f, 1, 12},
        {12, 0.9f, 2, 114},  {13, 0.33f, 3, 41},   {15, 0.75f, 5, 95},
        // The LFO shape takes the value itself: 0 below 1.0, 1 at 1.0 (above 1 limited to 1).
        {14, 0.5f, 4, 0},    {14, 0.999f, 4, 0},   {14, 1.0f, 4, 1},     {14, 7.0f, 4, 1},
        {14, -3.0f, 4, 0},
    };
    auto kernel = makeKernel();
    for (const auto& c : cases) {
        quietly(*kernel, {{c.address, c.value}});
        EXPECT_EQ(kernel->getEffectManager().getParameter_Char(c.number), c.expected)
            << "address " << c.address << " value " << c.value;
    }
    EXPECT_EQ(Kernel::scaledByte(1.0f), 127);
    EXPECT_EQ(Kernel::scaledByte(0.5f), 63);
    EXPECT_EQ(Kernel::plainByte(1.0f), 1);
    EXPECT_EQ(Kernel::plainByte(256.0f), 0);
    // No address sets the volume, flange or subtract bytes.
    EXPECT_EQ(kernel->getEffectManager().getParameter_Char(0), 127);
    EXPECT_EQ(kernel->getEffectManager().getParameter_Char(10), 0);
}

TEST(ChorusStage, ResetRestoresVolumeFlangeAndSubtract) {
    auto kernel = makeKernel();
    auto& efx = kernel->getEffectManager();
    // The kernel starts on effect 3. Its preset 0 has byte 6 at 40, which reset leaves alone.
    EXPECT_EQ(efx.getEffect(), 3);
    efx.setParameterChar(0, 5);
    efx.setParameterChar(10, 1);
    efx.setParameterChar(11, 1);
    efx.setParameterChar(6, 40);
    kernel->reset();
    EXPECT_EQ(efx.getParameter_Char(0), 127);
    EXPECT_EQ(efx.getParameter_Char(10), 0);
    EXPECT_EQ(efx.getParameter_Char(11), 0);
    EXPECT_EQ(efx.getParameter_Char(6), 40) << "other parameters stay";
}

TEST(ChorusStage, WetSignalIsTheBandsWithTheChorusInTheMiddle) {
    // The kernel at dry/wet 1 against a splitter and effect manager driven by hand.
    SOUND_BUFFER_SIZE = 4096;
    SAMPLE_RATE = 48000;
    auto kernel = makeKernel();
    BandSplitFilter3 bands;
    EffectManager efx(0, 1);
    efx.changeEffect(3);
    efx.setParameterChar(0, 127);
    efx.cleanup();
    // Each reference value below is the kernel's setting worked out by hand. 0.16 and 0.49 give
    // cutoffs 0.4 and 0.7, their square roots. 0.6, 0.2, 0.8 and 0.3 times 127 give bytes 76, 25,
    // 101 and 38.
    quietly(*kernel, {{5, 0.16f}, {6, 0.49f}, {16, 1.0f}, {7, 0.6f}, {8, 0.2f}, {9, 0.8f}, {11, 0.3f}});
    bands.setCutoff1(0.4f);
    bands.setCutoff2(0.7f);
    const std::pair<int, unsigned char> chorus[] = {{6, 76}, {7, 25}, {8, 101}, {1, 38}};
    for (auto [n, v] : chorus) efx.setParameterChar(n, v);

    std::vector<float> outL, outR, expL(512), expR(512);
    for (int block = 0; block < 6; ++block) {
        const auto inL = kivo::test::noise(512, 40 + block), inR = kivo::test::noise(512, 50 + block);
        render(*kernel, inL, inR, outL, outR);
        bands.split(inL.data(), inR.data(), 512);
        // The reference effect manager takes its block length from this global, so it must match
        // the 512-frame block before process.
        SOUND_BUFFER_SIZE = 512;
        efx.process(bands.getBPLeft(), bands.getBPRight());
        bands.mix(expL.data(), expR.data(), 512);
        for (int i = 0; i < 512; ++i) {
            // Exact float equality: the kernel's wet path must compute bit for bit what split,
            // chorus on the band-pass and mix compute.
            ASSERT_EQ(outL[i], expL[i]) << block << "/" << i;
            ASSERT_EQ(outR[i], expR[i]) << block << "/" << i;
        }
    }
}

TEST(ChorusStage, BlockLengthOfEachPiece) {
    // Events at 0, 100 and 100: the first piece is 100 frames, the second 156.
    const auto in = kivo::test::noise(256, 9);
    std::vector<float> outL, outR;
    auto kernel = makeKernel();
    kivo::test::RenderEventList events;
    events.parameter(0, 16, 0.5f).parameter(100, 7, 0.2f).parameter(100, 8, 0.2f);
    // Captures stdout because the parameter events print as they are applied.
    testing::internal::CaptureStdout();
    render(*kernel, in, in, outL, outR, events.head());
    // The global is left at the length of the last processed piece. The two events at frame 100 do
    // not add a piece of zero length.
    EXPECT_EQ(SOUND_BUFFER_SIZE.load(), 156);
    // With the second piece bypassed, the length left behind is the first piece's.
    kivo::test::RenderEventList bypassed;
    bypassed.parameter(0, 1, 0.0f).parameter(100, 1, 1.0f).parameter(100, 8, 0.2f);
    render(*kernel, in, in, outL, outR, bypassed.head());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SOUND_BUFFER_SIZE.load(), 100);
}

TEST(ChorusStage, ActionsWaitForTheRenderThreadWhileAllocated) {
    auto kernel = makeKernel();
    auto& efx = kernel->getEffectManager();
    // Once marked allocated, parameter actions wait for the render thread instead of applying at
    // once.
    kernel->setRenderResourcesAllocated(true);
    quietly(*kernel, {{7, 1.0f}, {14, 1.0f}});
    EXPECT_EQ(efx.getParameter_Char(6), 40) << "still preset 0 until the next piece";
    EXPECT_EQ(efx.getParameter_Char(4), 0);
    std::vector<float> outL, outR;
    // Rendering even 8 frames applies both queued changes.
    render(*kernel, std::vector<float>(8, 0.0f), std::vector<float>(8, 0.0f), outL, outR);
    EXPECT_EQ(efx.getParameter_Char(6), 127);
    EXPECT_EQ(efx.getParameter_Char(4), 1);
    kernel->setRenderResourcesAllocated(false);
    // Prints the lines the render queued in the real-time log.
    kivo::RealtimeLog::drain(stdout);
}

TEST(ChorusStage, SilenceAfterLoudInputStaysOutOfSubnormals) {
    // One second of loud input with the highest feedback, then ten seconds of silence.
    auto kernel = makeKernel();
    setTableDefaults(*kernel);
    quietly(*kernel, {{9, 1.0f}});
    std::vector<float> outL, outR;
    const std::vector<float> silence(512, 0.0f);
    int subnormal = 0;
    // 94 blocks of 512 frames make 48128 frames, about one second at 48 kHz; the loop runs 11 such
    // seconds.
    for (int block = 0; block < 11 * 94; ++block) {
        if (block < 94) {
            render(*kernel, kivo::test::noise(512, block, 1.0f), kivo::test::noise(512, 999 - block, 1.0f), outL, outR);
            continue;
        }
        render(*kernel, silence, silence, outL, outR);
        const auto& bands = kernel->getBands();
        for (int c = 0; c < 2; ++c) {
            // Counts subnormals in both outputs, in each band buffer, and in two state values of
            // each channel's low-pass and high-pass filters.
            for (float v : c == 0 ? outL : outR) subnormal += std::fpclassify(v) == FP_SUBNORMAL;
            for (int i = 0; i < 512; ++i) {
                subnormal += std::fpclassify(bands.getLP(c)[i]) == FP_SUBNORMAL;
                subnormal += std::fpclassify(bands.getBP(c)[i]) == FP_SUBNORMAL;
                subnormal += std::fpclassify(bands.getHP(c)[i]) == FP_SUBNORMAL;
            }
            for (const SVFilter4Pole1* f : {&bands.getLowPass(c), &bands.getHighPass(c)}) {
                subnormal += std::fpclassify(f->getB(1)) == FP_SUBNORMAL;
                subnormal += std::fpclassify(f->getR(1)) == FP_SUBNORMAL;
            }
        }
    }
    EXPECT_EQ(subnormal, 0);
}

TEST(ChorusStage, CharacterisationRender) {
    // Two seconds of a chord, a bass and noise through the unit's default settings (with a faster
    // oscillator, so that its random amplitudes come into play) in 512-frame blocks, with the
    // kernel's random generator seeded. Golden values from the first run of this chain.
    SOUND_BUFFER_SIZE = 4096;
    SAMPLE_RATE = 48000;
    auto kernel = makeKernel();
    kernel->seedRandom(20240601);
    setTableDefaults(*kernel);
    quietly(*kernel, {{12, 0.8f}});
    double sum = 0.0, energy = 0.0, cross = 0.0;
    std::vector<float> picks;
    uint32_t seed = 1;
    std::vector<float> inL(512), inR(512), outL, outR;
    for (int block = 0; block < 188; ++block) {
        for (int i = 0; i < 512; ++i) {
            const double t = (block * 512 + i) / 48000.0;
            // A linear congruential generator. Its top 24 bits divided by 2^24, minus 0.5, give
            // white noise in [-0.5, 0.5), the same on every run.
            seed = seed * 1664525u + 1013904223u;
            const double white = (seed >> 8) / 16777216.0 - 0.5;
            const double mid = 0.2 * (std::sin(2 * M_PI * 440.0 * t) + std::sin(2 * M_PI * 659.25 * t));
            const double low = 0.3 * std::sin(2 * M_PI * 55.0 * t);
            inL[i] = static_cast<float>(low + mid + 0.1 * white);
            inR[i] = static_cast<float>(low + 0.8 * mid + 0.1 * white);
        }
        render(*kernel, inL, inR, outL, outR);
        for (int i = 0; i < 512; ++i) {
            sum += outL[i] + outR[i];
            energy += outL[i] * outL[i] + outR[i] * outR[i];
            cross += outL[i] * outR[i];
        }
        // Picks at blocks 46, 93, 140 and 187, two values each, giving the eight golden picks.
        if (block % 47 == 46) {
            picks.push_back(outL[100]);
            picks.push_back(outR[400]);
        }
    }
    const double golden[] = {93.0428658, 9872.67889, 4906.27396};
    const double measured[] = {sum, energy, cross};
    // The tolerance is relative, 1e-4 of each golden value, plus 1e-3 absolute so that small
    // totals do not demand impossible precision.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(measured[i], golden[i], 1e-4 * std::fabs(golden[i]) + 1e-3) << i;
    const float goldenPicks[] = {0.0280844197f, 0.188778654f,  -0.0703822747f, 0.0673829019f,
                                 0.136507496f,  -0.248977229f, -0.157683402f,  0.203430951f};
    ASSERT_EQ(picks.size(), std::size(goldenPicks));
    for (size_t i = 0; i < picks.size(); ++i) EXPECT_NEAR(picks[i], goldenPicks[i], 1e-4f) << i;
}

TEST(ChorusStageConcurrency, ParameterChangesAndResetsWhileRendering) {
    auto adapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create();
    adapter->setMaximumFramesToRender(512);
    adapter->allocateRenderResources();
    const auto inL = kivo::test::noise(512, 1), inR = kivo::test::noise(512, 2);
    // The pull captures the input by reference, so it always feeds the same 512 samples in every
    // render.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        std::copy_n(inL.begin(), n, static_cast<float*>(list->mBuffers[0].mData));
        std::copy_n(inR.begin(), n, static_cast<float*>(list->mBuffers[1].mData));
        return noErr;
    };
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    // Renders in a tight loop on its own thread and flags any non-finite left sample.
    std::thread renderer([&] {
        BufferListOwner out(2, 512);
        AudioTimeStamp ts;
        while (!stop.load()) {
            AudioUnitRenderActionFlags flags = 0;
            adapter->render(&flags, &ts, 512, 0, out.list(), nullptr, &pull);
            for (float v : out.samples(0)) {
                if (!std::isfinite(v)) finite = false;
            }
            ts.mSampleTime += 512;
        }
    });
    testing::internal::CaptureStdout();
    for (int round = 0; round < 300; ++round) {
        // Sets every address from 5 to 16 to a value in 0.0 to 1.0 stepped by round, and resets
        // every 50 rounds, while the renderer keeps running.
        for (AUParameterAddress a = 5; a <= 16; ++a) adapter->setParameterEx(static_cast<int32_t>(a), (round % 11) / 10.0f);
        if (round % 50 == 0) adapter->reset();
        // Drains the real-time log each round, so the render thread's queued lines are consumed as
        // they arrive.
        kivo::RealtimeLog::drain(stdout);
    }
    stop = true;
    // Joins before the final checks, so the renderer has stopped before the last drain and before
    // deallocation.
    renderer.join();
    kivo::RealtimeLog::drain(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(finite.load());
    adapter->deallocateRenderResources();
}
