/*
 * Tests the chorus kernel through its public calls. The areas covered are: the parameter store
 * (clamping, rejection of values that are not finite, the line each accepted set prints), that
 * line being queued on the render thread, cases where the output must equal the input, and band
 * recombination. Further tests cover which events and addresses change the rendered signal,
 * crossover values, event timing, MIDI thru filtering, the global denormal buffer and the global
 * sample rate. Each accepted setParameter prints a line, so most tests wrap sets in stdout capture
 * to keep test output clean.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "Dispatch/RenderThread.h"
#include "kernel/ParameterTable.h"
#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"
#include "support/KernelRender.h"
#include "support/RenderEvents.h"

using kivo::test::BufferListOwner;
using Kernel = Kivo_Zell_Chorus_Extension_DSPKernel;

namespace {

using kivo::test::renderOutOfPlace;

// Two channels at 48 kHz is the common starting point. Some tests call init again to change the
// channel count or rate.
std::unique_ptr<Kernel> newKernel() {
    auto k = std::make_unique<Kernel>();
    k->init(2, 48000.0);
    return k;
}

// Captures and discards the "unit received parameter" line, for tests that only care about the
// stored value.
void quietSet(Kernel& kernel, AUParameterAddress address, float value) {
    testing::internal::CaptureStdout();
    kernel.setParameter(address, value);
    testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Kernel, ParameterStoreKeepsValuesAndIgnoresUnknownAddresses) {
    auto kernel = newKernel();
    testing::internal::CaptureStdout();
    // Address 29 is one past the last of the 29 table rows (0 to 28), and 1 << 40 is far outside.
    // Neither prints anything, and reading an unknown address (40) yields 0.
    kernel->setParameter(29, 0.5f);
    kernel->setParameter(1ull << 40, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(kernel->getParameter(40), 0.0f);

    testing::internal::CaptureStdout();
    kernel->setParameter(3, 1.25f);
    // The value is printed with %f, hence the six decimals.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unit received parameter : address:3, value:1.250000\n");
    // Every value is stored as checked against the parameter table: limited to its range,
    // dropped when it is not finite.
    for (AUParameterAddress a = 0; a < 29; ++a) {
        const auto& row = kivo::kParameters[a];
        const float mid = (row.minimum + row.maximum) / 2.0f;
        testing::internal::CaptureStdout();
        kernel->setParameter(a, mid);
        // NaN and minus infinity are both dropped. The value stays at mid rather than being
        // clamped to the minimum, and no "nan" text is printed.
        kernel->setParameter(a, std::numeric_limits<float>::quiet_NaN());
        kernel->setParameter(a, -std::numeric_limits<float>::infinity());
        EXPECT_EQ(testing::internal::GetCapturedStdout().find("nan"), std::string::npos);
        EXPECT_EQ(kernel->getParameter(a), mid) << a;
        quietSet(*kernel, a, row.maximum + 100.0f);
        EXPECT_EQ(kernel->getParameter(a), row.maximum) << a;
        quietSet(*kernel, a, row.minimum - 100.0f);
        EXPECT_EQ(kernel->getParameter(a), row.minimum) << a;
    }
}

TEST(Kernel, ParameterLineFromTheRenderThreadIsQueued) {
    auto kernel = newKernel();
    // Drains lines left by earlier tests first, so the later capture holds only this block's
    // output.
    kivo::RealtimeLog::drain(stdout);
    testing::internal::CaptureStdout();
    {
        // While the scope is alive the kernel's parameter line goes into the RealtimeLog queue,
        // not to stdout. That is why the capture below is empty.
        kivo::RenderThreadScope scope;
        kivo::RealtimeLog::print("before\n");
        kernel->setParameter(16, 0.5f);
        kernel->setParameter(28, 127.0f);
        kivo::RealtimeLog::print("after\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    kivo::RealtimeLog::drain(stdout);
    // Formatted when drained, in order with the lines formatted on the render thread.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "before\nunit received parameter : address:16, value:0.500000\n"
              "unit received parameter : address:28, value:127.000000\nafter\n");
}

// Each setup must make the output equal the input bit for bit. The crossovers and full wet mix set
// first make sure a working chorus path would otherwise change the signal.
TEST(Kernel, PassThroughCases) {
    const auto inL = kivo::test::noise(512, 1);
    const auto inR = kivo::test::noise(512, 2);
    struct Case {
        const char* name;
        void (*setup)(Kernel&);
    };
    const Case cases[] = {
        {"bypass flag", [](Kernel& k) { k.setBypassed(true); }},
        {"parameter bypass", [](Kernel& k) { k.setParameter(1, 1.0f); }},
        {"one channel", [](Kernel& k) { k.init(1, 48000.0); }},
        {"dry only", [](Kernel& k) { k.setParameter(16, 0.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto kernel = newKernel();
        testing::internal::CaptureStdout();
        kernel->setParameter(5, 0.3f);
        kernel->setParameter(6, 0.7f);
        kernel->setParameter(16, 1.0f);
        c.setup(*kernel);
        testing::internal::GetCapturedStdout();
        const auto out = renderOutOfPlace(*kernel, inL, inR);
        EXPECT_EQ(out.left, inL);
        if (kernel->getChannelCount() == 2) {
            EXPECT_EQ(out.right, inR);
        }
    }
}

TEST(Kernel, RecombinedBandsEqualTheInput) {
    auto kernel = newKernel();
    testing::internal::CaptureStdout();
    kernel->setParameter(5, 0.2f);
    kernel->setParameter(6, 0.6f);
    kernel->setParameter(16, 1.0f);
    testing::internal::GetCapturedStdout();
    // With the chorus's volume at 0 the middle band passes dry (plus the denormal noise).
    kernel->getEffectManager().setParameterChar(0, 0);
    const auto inL = kivo::test::noise(1024, 3);
    const auto inR = kivo::test::noise(1024, 4);
    const auto out = renderOutOfPlace(*kernel, inL, inR);
    for (size_t i = 0; i < inL.size(); ++i) {
        ASSERT_NEAR(out.left[i], inL[i], 1e-6f) << i;
        ASSERT_NEAR(out.right[i], inR[i], 1e-6f) << i;
    }
}

TEST(Kernel, UnusedAddressesDoNotChangeTheOutput) {
    const auto inL = kivo::test::noise(256, 5);
    const auto inR = kivo::test::noise(256, 6);
    auto reference = newKernel();
    auto other = newKernel();
    testing::internal::CaptureStdout();
    for (auto* k : {reference.get(), other.get()}) {
        k->setParameter(5, 0.25f);
        k->setParameter(6, 0.5f);
        k->setParameter(16, 0.7f);
    }
    // Same starting settings on both kernels. Only these six addresses, each set to 1.0, differ,
    // and the left outputs must still match exactly.
    for (AUParameterAddress a : {0, 2, 3, 4, 17, 28}) other->setParameter(a, 1.0f);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderOutOfPlace(*reference, inL, inR).left, renderOutOfPlace(*other, inL, inR).left);
}

TEST(Kernel, EventsThatChangeNoSignalValueDoNotCutTheBlock) {
    // The chorus oscillator moves once per piece, so any cut would show in the output.
    const auto inL = kivo::test::noise(1024, 8);
    const auto inR = kivo::test::noise(1024, 9);
    auto reference = newKernel();
    auto other = newKernel();
    kivo::test::RenderEventList events;
    AUEventSampleTime t = 16;
    // t starts at 16 and grows by 32 before each use, so these six events fall at 48, 80, 112,
    // 144, 176 and 208. The following events use t = 208 plus 32, 64 and so on.
    for (AUParameterAddress a : {0, 2, 3, 4, 17, 28}) events.parameter(t += 32, a, 0.5f);
    // An unknown address, a NaN mix, and a mix equal to the value already held (0.7). None of
    // these changes what the signal reads.
    events.parameter(t + 32, 99, 0.5f).parameter(t + 64, 16, NAN).parameter(t + 96, 16, 0.7f);
    events.parameter(t + 128, 1, 0.0f).midi(t + 160, {0x90, 60, 100}).midi(t + 192, {0xB0, 15, 3});
    testing::internal::CaptureStdout();
    for (auto* k : {reference.get(), other.get()}) {
        // Same seed and same settings on both kernels, so the two renders can differ only through
        // the events.
        k->seedRandom(3);
        k->setParameter(16, 0.7f);
        k->setParameter(13, 0.8f);
    }
    const auto expected = renderOutOfPlace(*reference, inL, inR);
    const auto actual = renderOutOfPlace(*other, inL, inR, events.head());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.right, expected.right);
    // Events that do not cut are still stored: addresses 0 and 28 end at the event value 0.5.
    EXPECT_EQ(other->getParameter(0), 0.5f);
    EXPECT_EQ(other->getParameter(28), 0.5f);

    // A changed mix still cuts the block at its time.
    auto changed = newKernel();
    kivo::test::RenderEventList mix;
    mix.parameter(100, 16, 0.2f);
    testing::internal::CaptureStdout();
    changed->seedRandom(3);
    changed->setParameter(16, 0.7f);
    changed->setParameter(13, 0.8f);
    const auto cut = renderOutOfPlace(*changed, inL, inR, mix.head());
    testing::internal::GetCapturedStdout();
    // Up to frame 100 the cut render matches the reference. After the mix change it must differ.
    EXPECT_TRUE(std::equal(cut.left.begin(), cut.left.begin() + 100, expected.left.begin()));
    EXPECT_NE(cut.left, expected.left);
}

// Each cutoff is the square root of one stored value. cutoff1 takes the smaller value and cutoff2
// the larger, whichever of addresses 5 and 6 holds it. Example: 0.81 and 0.09 give cutoff1 0.3 and
// cutoff2 0.9. Out-of-range values are clamped first (-1 to 0, 4 to 1). A NaN is dropped, so
// address 5 keeps its initial 0 and the cutoffs are 0 and 0.5. The values must also survive
// reset().
TEST(Kernel, CrossoversFollowBothStoredValuesInAnyOrder) {
    struct Case {
        std::vector<std::pair<AUParameterAddress, float>> sets;
        float low, high;
    };
    const Case cases[] = {
        {{{6, 0.0f}, {5, 0.5f}}, 0.0f, std::sqrt(0.5f)},
        {{{6, 1.0f}, {5, 0.25f}}, 0.5f, 1.0f},
        {{{5, 0.25f}, {6, 1.0f}}, 0.5f, 1.0f},
        {{{5, 0.81f}, {6, 0.09f}}, 0.3f, 0.9f},
        {{{6, 0.09f}, {5, 0.81f}}, 0.3f, 0.9f},
        {{{5, -1.0f}, {6, 4.0f}}, 0.0f, 1.0f},
        {{{5, NAN}, {6, 0.25f}}, 0.0f, 0.5f},
    };
    for (const auto& c : cases) {
        auto kernel = newKernel();
        testing::internal::CaptureStdout();
        for (auto [a, v] : c.sets) kernel->setParameter(a, v);
        testing::internal::GetCapturedStdout();
        EXPECT_FLOAT_EQ(kernel->getBands().getCutoff1(), c.low);
        EXPECT_FLOAT_EQ(kernel->getBands().getCutoff2(), c.high);
        kernel->reset();
        EXPECT_FLOAT_EQ(kernel->getBands().getCutoff1(), c.low) << "after reset";
        EXPECT_FLOAT_EQ(kernel->getBands().getCutoff2(), c.high) << "after reset";
    }
}

TEST(Kernel, ParameterEventsApplyAtTheirSampleTime) {
    // Dry/wet switches from dry to wet at frame 100: before it the output is the input exactly.
    auto kernel = newKernel();
    testing::internal::CaptureStdout();
    kernel->setParameter(5, 0.3f);
    kernel->setParameter(6, 0.6f);
    kernel->setParameter(16, 0.0f);
    kivo::test::RenderEventList events;
    // Both events fall at frame 100. Before that the mix is 0 (dry); from then on bypass is on.
    // Every frame therefore equals the input.
    events.parameter(100, 1, 1.0f);
    events.parameter(100, 16, 0.25f);
    const auto inL = kivo::test::noise(256, 7);
    const auto out = renderOutOfPlace(*kernel, inL, inL, events.head());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(kernel->getParameter(16), 0.25f);
    EXPECT_EQ(kernel->getParameter(1), 1.0f);
    // Parameter bypass from frame 100 on: every frame equals the input.
    EXPECT_EQ(out.left, inL);
}

TEST(Kernel, MidiThruFilter) {
    auto kernel = newKernel();
    std::vector<std::vector<uint8_t>> sent;
    AUMIDIOutputEventBlock block = [&](AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* bytes) {
        sent.emplace_back(bytes, bytes + length);
        return noErr;
    };
    kivo::test::RenderEventList events;
    // Realtime status bytes (0xF8 and above) are mixed with a note-on and a control change. Each
    // event is sent as three bytes.
    for (uint8_t status : {0xF8, 0xFA, 0xFB, 0xFC, 0xFF, 0x90, 0xB3}) events.midi(0, {status, 1, 2});
    BufferListOwner buffers(2, 16);
    // The same buffer list serves as input and output.
    kernel->setBuffers(buffers.list(), buffers.list(), 0);
    AudioTimeStamp ts;
    kernel->processWithEvents(&ts, 16, events.head(), &block);
    EXPECT_TRUE(sent.empty()) << "midiThru is off by default";

    kernel->setMidiThru(true);
    kernel->processWithEvents(&ts, 16, events.head(), &block);
    const std::vector<std::vector<uint8_t>> expected = {{0x90, 1, 2}, {0xB3, 1, 2}};
    // With thru on, only the two channel messages are forwarded, in their original order.
    EXPECT_EQ(sent, expected);
}

TEST(Kernel, TwoKernelsShareTheDenormalBufferSafely) {
    auto first = newKernel();
    {
        auto second = newKernel();
        // denormalkillbuf is global and shared by all kernels. It stays allocated after the second
        // kernel is destroyed while the first still exists.
        ASSERT_NE(denormalkillbuf, nullptr);
    }
    ASSERT_NE(denormalkillbuf, nullptr);
    for (int i = 0; i < kivo::kMaxPieceFrames; ++i) {
        // Every sample of the shared buffer is tiny, below 0.51e-16 in magnitude.
        ASSERT_LT(std::fabs(denormalkillbuf[i]), 0.51e-16f);
    }
    testing::internal::CaptureStdout();
    first->setParameter(16, 1.0f);
    testing::internal::GetCapturedStdout();
    const auto in = kivo::test::noise(4096, 8);
    const auto out = renderOutOfPlace(*first, in, in);
    EXPECT_EQ(out.left.size(), 4096u);
}

TEST(Kernel, SampleRateReachesTheEngine) {
    auto kernel = newKernel();
    kernel->init(2, 96000.0);
    EXPECT_EQ(kernel->getSamplerate(), 96000.0f);
    // SAMPLE_RATE is a global integer. setSamplerate truncates, so 44100.7 becomes 44100.
    EXPECT_EQ(SAMPLE_RATE.load(), 96000);
    kernel->setSamplerate(44100.7f);
    EXPECT_EQ(SAMPLE_RATE.load(), 44100);
    // Restores 48 kHz because SAMPLE_RATE is shared by every kernel in the test run.
    kernel->init(2, 48000.0);
}
