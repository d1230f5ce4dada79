/*
 * Checks the unit's internal render block against a bare kernel adapter set up the way the unit
 * sets up its own. referenceAdapter and referenceOutput render the host's input through that
 * adapter, and collect renders the same input through a RenderHost, so the two sample streams can
 * be compared bit for bit or with the limiter's gain applied. MidiOut stands in for the host's
 * MIDI output block and records into fixed storage, so the allocation test counts only what the
 * unit allocates. The remaining tests cover event timing, value checks, frame limits, buses, MIDI
 * thru and the monitor, the main-queue hop queue, and rendering on one thread while the main
 * thread writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/RealtimeLog.h"
#include "UnitFixture.h"
#include "kernel/ParameterTable.h"
#include "support/AllocationCounter.h"

using namespace kivo::test;

namespace {

using kivo::test::kClass;

// What the host's MIDI output block received.
struct SentMidi {
    AUEventSampleTime time;
    uint8_t cable;
    std::vector<uint8_t> bytes;
    // A defaulted comparison lets a whole recorded sequence be compared with one EXPECT_EQ.
    bool operator==(const SentMidi&) const = default;
};

// Records what it is sent in fixed storage, so that calling it allocates nothing.
struct MidiOut {
    struct Raw {
        AUEventSampleTime time;
        uint8_t cable;
        NSInteger length;
        uint8_t bytes[8];
    };
    AUMIDIOutputEventBlock block() {
        return [this](AUEventSampleTime time, uint8_t cable, NSInteger length, const uint8_t* bytes) -> OSStatus {
            // Only the first 64 calls with a length of 0 to 8 are stored. The rest are dropped
            // without allocating, but every call still returns `status`.
            if (count < 64 && length >= 0 && length <= 8) {
                Raw& r = raw[count++];
                r = Raw{time, cable, length, {}};
                std::memcpy(r.bytes, bytes, static_cast<size_t>(length));
            }
            // Tests set `status` to a failure to act as a host whose output block fails.
            return status;
        };
    }
    // Builds vectors only after rendering, outside any counted region, so the recording itself
    // never allocates during a render.
    std::vector<SentMidi> sent() const {
        std::vector<SentMidi> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back({raw[i].time, raw[i].cable, std::vector<uint8_t>(raw[i].bytes, raw[i].bytes + raw[i].length)});
        return out;
    }
    Raw raw[64];
    size_t count = 0;
    OSStatus status = noErr;
};

// A bare adapter set up as the unit sets up its own: the reference for the unit's audio.
std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> referenceAdapter(double rate, AUAudioFrameCount maxFrames) {
    // Every parameter is set to its table default, then the rate and frame limit are set and
    // resources allocated, as the unit does before rendering.
    auto adapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create();
    printed([&] {
        for (const auto& p : kivo::kParameters) adapter->setParameterEx(static_cast<int32_t>(p.address), p.defaultValue);
        adapter->setSamplerate(static_cast<float>(rate));
        adapter->setMaximumFramesToRender(maxFrames);
        adapter->allocateRenderResources();
    });
    return adapter;
}

// Renders `blocks` blocks of the host's input through the reference adapter.
std::vector<float> referenceOutput(RenderHost& host, int blocks, AUAudioFrameCount frames) {
    // At 48 kHz with a 512-frame limit, callers must render blocks of 512 frames or fewer.
    auto adapter = referenceAdapter(48000.0, 512);
    BufferListOwner out(2, frames);
    std::vector<float> result;
    AudioTimeStamp ts;
    size_t position = 0;
    // Reads the host's own input from the same start and with the same wrapping, so the reference
    // sees exactly what the unit is given.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        for (uint32_t c = 0; c < 2; ++c)
            for (AUAudioFrameCount i = 0; i < n; ++i)
                static_cast<float*>(list->mBuffers[c].mData)[i] = host.input[c][(position + i) % host.input[c].size()];
        return noErr;
    };
    for (int b = 0; b < blocks; ++b) {
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(adapter->render(&flags, &ts, frames, 0, out.list(), nullptr, &pull), noErr);
        for (uint32_t c = 0; c < 2; ++c) result.insert(result.end(), out.channel(c), out.channel(c) + frames);
        position += frames;
        ts.mSampleTime += frames;
    }
    // Writes out what the adapter logged from its render calls.
    kivo::RealtimeLog::drain(stdout);
    return result;
}

// Renders through the unit's own render block and appends both channels of each block, in the same
// layout as referenceOutput.
std::vector<float> collect(RenderHost& host, int blocks, AUAudioFrameCount frames) {
    std::vector<float> result;
    for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(host.render(frames), noErr);
        for (uint32_t c = 0; c < 2; ++c) result.insert(result.end(), host.output.channel(c), host.output.channel(c) + frames);
    }
    return result;
}

void setQuietly(Unit& unit, int32_t address, AUValue value) {
    printed([&] { unit.setParameter(address, value); });
}

}  // namespace

// With the limiter off, the unit's render block must add nothing to the kernel. Every sample must
// equal the reference exactly.
TEST(RenderBlock, WithTheLimiterOffTheAudioIsTheKernelsOutput) {
    RenderHost host(instantiateUnit());
    setQuietly(*host.unit, kivo::kFinalLimiter, 0.0f);
    const auto expected = referenceOutput(host, 6, 256);
    std::vector<float> actual;
    printed([&] { actual = collect(host, 6, 256); });
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << i;
}

TEST(RenderBlock, TheLimiterWorksOnTheRenderedOutput) {
    // Quiet input: the output is the kernel's output with the limiter's pre-gain of -0.01 dB.
    {
        RenderHost host(instantiateUnit());
        const auto kernelOut = referenceOutput(host, 4, 256);
        std::vector<float> actual;
        printed([&] { actual = collect(host, 4, 256); });
        // Only the kernel pulls the host's input; the limiter works on what the kernel wrote.
        EXPECT_EQ(host.pulls, 4u);
        const double gain = std::pow(10.0, -0.01 / 20.0);  // 0.998849
        // The 1e-7 tolerance covers float rounding of the -0.01 dB gain, which is about 0.998849.
        for (size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], kernelOut[i] * gain, 1e-7) << i;
    }
    // Hot input: nothing leaves above the ceiling.
    {
        RenderHost host(instantiateUnit());
        // Noise at four times the level, so the limiter has to act.
        host.input[0] = noise(4096, 7, 4.0f);
        host.input[1] = noise(4096, 8, 4.0f);
        std::vector<float> actual;
        printed([&] { actual = collect(host, 16, 512); });
        float peak = 0.0f;
        for (float v : actual) peak = std::max(peak, std::fabs(v));
        EXPECT_LE(peak, 1.0f);
        // The lower bound rules out a limiter that passes the test by muting.
        EXPECT_GT(peak, 0.5f);
    }
}

TEST(RenderBlock, ParameterAndRampEventsApplyAtTheirSampleTimesThenReachTheTree) {
    RenderHost host(instantiateUnit());
    setQuietly(*host.unit, kivo::kFinalLimiter, 0.0f);
    // The block starts at 5000, so the event at 5100 lands at frame 100 and the ramps at frame
    // 200.
    host.timestamp.mSampleTime = 5000.0;
    RenderEventList events;
    // The depth ramp runs 1000 frames, longer than this 256-frame block. Even so, getParameter
    // reports its 0.8 target after the block.
    events.parameter(5100, kivo::kBypass, 1.0f)
        .parameter(5150, 99, 0.5f)  // no such parameter: ignored
        .ramp(5200, kivo::kBypass, 0.0f, 50)
        .ramp(5200, kivo::kChorusDepth, 0.8f, 1000);
    std::string out;
    out = printed([&] { ASSERT_EQ(host.render(256, events.head()), noErr); });
    const float* left = host.output.channel(0);
    const auto& in = host.input[0];
    // While bypassed, the output is the input sample for sample. The ramp back to 0 starts at
    // frame 200.
    for (size_t i = 100; i < 200; ++i) ASSERT_EQ(left[i], in[i]) << i;  // bypassed from 100 to 200
    auto differs = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (left[i] != in[i]) return true;
        return false;
    };
    EXPECT_TRUE(differs(0, 100));
    EXPECT_TRUE(differs(200, 256));
    EXPECT_FLOAT_EQ(host.unit->getParameter(kivo::kChorusDepth), 0.8f);
    EXPECT_EQ(host.unit->parameterTree()->parameterWithAddress(kivo::kChorusDepth)->value(), 0.8f);
    EXPECT_EQ(host.unit->getParameter(kivo::kBypass), 0.0f);
    // The kernel's lines from the render thread come first, then the tree follows on the main queue.
    EXPECT_EQ(out,
              "unit received parameter : address:1, value:1.000000\n"
              "unit received parameter : address:1, value:0.000000\n"
              "unit received parameter : address:7, value:0.800000\n"
              // hop for address 1 = 1: the tree changes (kernel twice)
              "unit received parameter : address:1, value:1.000000\n"
              "unit received parameter : address:1, value:1.000000\n"
              // hop for address 1 = 0
              "unit received parameter : address:1, value:0.000000\n"
              "unit received parameter : address:1, value:0.000000\n"
              // hop for address 7 = 0.8: the kernel already holds it, so the tree is not set
              "unit received parameter : address:7, value:0.800000\n");
}

// What a host's automation may send, through the render block: the kernel stores the checked
// value at once, the tree follows with the same value, the audio stays finite and bounded, and
// the next good event still applies.
TEST(RenderBlock, BadParameterEventsAreCheckedAndNeverSilenceTheUnit) {
    struct Case {
        AUParameterAddress address;
        AUValue value;
        std::optional<AUValue> held;  // none: the event is dropped
    };
    // Non-finite values and the unknown addresses 29 and -1 are dropped. Other values are clamped:
    // feedback 1.5 becomes 1, dry/wet 1e30 becomes 1, and the depth controller's 500 and -7 become
    // 127 and -1.
    const Case cases[] = {
        {kivo::kChorusDryWet, std::numeric_limits<AUValue>::quiet_NaN(), std::nullopt},
        {kivo::kChorusDryWet, std::numeric_limits<AUValue>::infinity(), std::nullopt},
        {kivo::kChorusDryWet, -std::numeric_limits<AUValue>::infinity(), std::nullopt},
        {kivo::kChorusFeedback, 1.5f, 1.0f},
        {kivo::kChorusDryWet, 1e30f, 1.0f},
        {kivo::kChorusDepthController, 500.0f, 127.0f},
        {kivo::kChorusDepthController, -7.0f, -1.0f},
        {29, 0.5f, std::nullopt},
        {static_cast<AUParameterAddress>(-1), 0.5f, std::nullopt},
    };
    for (const auto& c : cases) {
        RenderHost host(instantiateUnit());
        setQuietly(*host.unit, kivo::kFinalLimiter, 0.0f);
        // -1 cast to the unsigned address type is far above 29, so only real addresses have a
        // value read before the event.
        const AUValue before = c.address < 29 ? host.unit->getParameter(static_cast<int32_t>(c.address)) : 0.0f;
        RenderEventList bad;
        bad.parameter(0, c.address, c.value);
        std::string label = std::to_string(c.address) + " = " + std::to_string(c.value);
        float peak = 0.0f;
        printed([&] {
            ASSERT_EQ(host.render(256, bad.head()), noErr) << label;
            // Each pass checks the block rendered just before it, so 101 renders are made and 100
            // outputs are checked.
            for (int block = 0; block < 100; ++block) {
                for (uint32_t ch = 0; ch < 2; ++ch)
                    for (float v : host.output.samples(ch)) {
                        ASSERT_TRUE(std::isfinite(v)) << label;
                        peak = std::max(peak, std::fabs(v));
                    }
                ASSERT_EQ(host.render(256), noErr) << label;
            }
        });
        // Beyond being finite, the output must stay bounded while the checked value is held.
        EXPECT_LT(peak, 64.0f) << label;
        if (c.address < 29) {
            const auto address = static_cast<int32_t>(c.address);
            const AUValue expected = c.held.value_or(before);
            EXPECT_EQ(host.unit->getParameter(address), expected) << label;
            EXPECT_EQ(host.unit->parameterTree()->parameterWithAddress(c.address)->value(), expected) << label;
        }
        // The next good event is applied.
        RenderEventList good;
        // Placed at the current sample time, so it applies at frame 0 of the next block.
        good.parameter(static_cast<AUEventSampleTime>(host.timestamp.mSampleTime), kivo::kChorusDryWet, 0.25f);
        printed([&] { ASSERT_EQ(host.render(256, good.head()), noErr); });
        EXPECT_EQ(host.unit->getParameter(kivo::kChorusDryWet), 0.25f) << label;
        for (uint32_t ch = 0; ch < 2; ++ch)
            for (float v : host.output.samples(ch)) ASSERT_TRUE(std::isfinite(v)) << label;
    }
}

// One sample that is not finite in the host's input: the output is finite again within two
// blocks, with the limiter on and off.
TEST(RenderBlock, OneBadInputSampleIsGoneWithinTwoBlocks) {
    // Four runs: limiter off and on, each with a NaN and then an infinity.
    for (const float limiter : {0.0f, 1.0f}) {
        for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            RenderHost host(instantiateUnit());
            setQuietly(*host.unit, kivo::kFinalLimiter, limiter);
            // With 256-frame blocks, index 300 is frame 44 of block 1.
            host.input[0][300] = bad;
            printed([&] {
                for (int block = 0; block < 20; ++block) {
                    ASSERT_EQ(host.render(256), noErr);
                    // The bad sample is in block 1: it enters the stage as 0.
                    for (uint32_t ch = 0; ch < 2; ++ch)
                        for (float v : host.output.samples(ch)) ASSERT_TRUE(std::isfinite(v)) << block << " " << bad;
                }
            });
            host.input[0][300] = 0.0f;
        }
    }
}

// A host that never sets a frame limit gets the unit's default limit for kernel and limiter
// alike: a larger call is refused with nothing rendered.
TEST(RenderBlock, WithoutAHostFrameLimitLargerCallsAreRefusedUntouched) {
    // No RenderHost is used here, so nothing sets a frame limit before allocation.
    auto unit = instantiateUnit();
    printed([&] {
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2)));
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2)));
        ASSERT_TRUE(unit->allocateRenderResources().has_value());
    });
    // The kernel adapter and the limiter's unit must both take the unit's default limit.
    const AUAudioFrameCount limit = unit->maximumFramesToRender();
    EXPECT_EQ(unit->kernelAdapter()->maximumFramesToRender(), limit);
    EXPECT_EQ(unit->effect()->auAudioUnit()->maximumFramesToRender(), limit);
    // The 1024-frame call below must exceed the limit.
    ASSERT_LT(limit, 1024u);
    auto block = unit->internalRenderBlock();
    AURenderPullInputBlock pull = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                     AudioBufferList* list) -> OSStatus {
        for (uint32_t c = 0; c < list->mNumberBuffers; ++c)
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), n, 3.0f);
        return noErr;
    };
    BufferListOwner out(2, 1024);
    // Pre-filling with 7.0 makes any write by the refused call visible.
    for (uint32_t c = 0; c < 2; ++c) std::fill(out.samples(c).begin(), out.samples(c).end(), 7.0f);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    OSStatus status = noErr;
    printed([&] { status = block(&flags, &ts, 1024, 0, out.list(), nullptr, &pull); });
    EXPECT_EQ(status, kAudioUnitErr_TooManyFramesToProcess);
    for (uint32_t c = 0; c < 2; ++c)
        for (float v : out.samples(c)) ASSERT_EQ(v, 7.0f);
    // At the limit everything renders and the limiter holds the ceiling.
    printed([&] { status = block(&flags, &ts, limit, 0, out.list(), nullptr, &pull); });
    EXPECT_EQ(status, noErr);
    for (uint32_t c = 0; c < 2; ++c)
        for (AUAudioFrameCount i = 0; i < limit; ++i) ASSERT_LE(std::fabs(out.samples(c)[i]), 1.0f);
}

// A render block hands its MIDI copies to the monitor it captured, even after the unit's monitor
// was replaced.
TEST(RenderBlock, MonitorCopiesGoToTheCapturedMonitor) {
    RenderHost host(instantiateUnit());
    // The monitor in place when the host was set up. The replacement is installed only afterwards.
    const auto captured = host.unit->monitor();
    auto replacement = AUMIDIMonitor::create();
    host.unit->setMonitor(replacement);
    RenderEventList events;
    events.midi(0, {0x90, 60, 100});
    printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
    const auto event = captured->popMonitoring();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->array(), (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(replacement->popMonitoring(), nullptr);
}

TEST(RenderBlock, MidiThruSendsEveryMidiEventAtItsOffsetWithItsOwnBytes) {
    MidiOut midiOut;
    auto unit = instantiateUnit();
    printed([&] { unit->setMidiOutputEventBlock(midiOut.block()); });
    RenderHost host(unit);
    // Offsets are counted from sample 1000, with the fraction dropped. The event at 1010 is sent
    // at Immediate + 10, and the one at 990 at Immediate - 10.
    host.timestamp.mSampleTime = 1000.75;
    RenderEventList events;
    // The order of the list is kept, not the time order, and the cable travels with each event.
    events.midi(1010, {0x90, 60, 100}, 2)
        .midi(1000, {0xC5, 10})
        .parameter(1001, 7, 0.5f)
        .midi(1003, {0xF8})
        .midi(1004, {0xF0, 0x7E, 0xF7})
        .midi(1005, {0xF0, 1, 2, 3, 4, 0xF7})  // the record holds only the first three bytes
        .sysex(1006, {0xF0, 5, 0xF7})          // system exclusive events are not passed on
        .midi(990, {0x80, 60, 0});
    printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
    // The parameter event and the system exclusive event are absent, so 6 of the 8 events are
    // sent.
    const std::vector<SentMidi> expected = {
        {AUEventSampleTimeImmediate + 10, 2, {0x90, 60, 100}},
        {AUEventSampleTimeImmediate + 0, 0, {0xC5, 10}},
        {AUEventSampleTimeImmediate + 3, 0, {0xF8}},
        {AUEventSampleTimeImmediate + 4, 0, {0xF0, 0x7E, 0xF7}},
        {AUEventSampleTimeImmediate + 5, 0, {0xF0, 1, 2}},
        {AUEventSampleTimeImmediate - 10, 0, {0x80, 60, 0}},
    };
    EXPECT_EQ(midiOut.sent(), expected);

    // The monitor received a copy of each, in list order.
    std::vector<std::vector<uint8_t>> monitored;
    std::vector<AUEventSampleTime> times;
    // Monitor copies keep the absolute sample time, unlike the Immediate-relative times sent out.
    while (auto event = unit->getMonitorEvents()) {
        monitored.push_back(event->array());
        times.push_back(event->event().eventSampleTime);
        EXPECT_EQ(event->event().length, event->length());
    }
    EXPECT_EQ(monitored, (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}, {0xC5, 10}, {0xF8}, {0xF0, 0x7E, 0xF7},
                                                            {0xF0, 1, 2}, {0x80, 60, 0}}));
    EXPECT_EQ(times, (std::vector<AUEventSampleTime>{1010, 1000, 1003, 1004, 1005, 990}));

    // A failing output block is logged once per event and changes nothing else.
    midiOut.status = -1;
    RenderEventList one;
    one.midi(1100, {0x90, 61, 1});
    std::string out = printed([&] { EXPECT_EQ(host.render(64, one.head()), noErr); });
    EXPECT_NE(out.find("\nSENDING MIDI OUT failed!\n"), std::string::npos);
}

// The control change on controller 15 moves address 7 to 1.0, exactly one monitor copy exists, and
// the queue is empty after it.
TEST(RenderBlock, WithoutAMidiOutputBlockEventsStillReachMappingAndMonitor) {
    RenderHost host(instantiateUnit());
    RenderEventList events;
    events.midi(0, {0xB0, 15, 127});
    printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
    EXPECT_EQ(host.unit->getParameter(7), 1.0f);
    const auto event = host.unit->getMonitorEvents();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->array(), (std::vector<uint8_t>{0xB0, 15, 127}));
    EXPECT_EQ(host.unit->getMonitorEvents(), nullptr);
}

TEST(RenderBlock, TraceLinesAndTheMainQueueOrder) {
    RenderHost host(instantiateUnit());
    RenderEventList events;
    // Events are given out of time order, with a cable of 1 on the control change and a system
    // exclusive event at the end.
    events.midi(256, {0x90, 60, 100})
        .parameter(256, kivo::kDisplayContrast, 0.15f)
        .midi(0, {0xB3, 0x07, 0x64}, 1)
        .midi(300, {0xC5, 0x0A})
        .sysex(310, {0xF0, 0x41, 0xF7});
    // The expected lines show that system exclusive events are traced even though MIDI thru skips
    // them. 0xB3 appears as s:176 c:3, and the two-byte program change prints d2:0 with length 2.
    const std::string out = printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
    EXPECT_EQ(out,
              "unit received parameter : address:0, value:0.150000\n"
              "traceEvent() : 0? 0 - time:256 cable:0 MIDI = s:144 c:0 d1:60 d2:100 length: 3\n"
              "traceEvent() : 0? 0 - time:0 cable:1 MIDI = s:176 c:3 d1:7 d2:100 length: 3\n"
              "traceEvent() : 0? 0 - time:300 cable:0 MIDI = s:192 c:5 d1:10 d2:0 length: 2\n"
              "traceEvent() : 0? 0 - time:310 cable:0 MIDI = s:240 c:0 d1:65 d2:247 length: 3\n"
              "unit received parameter : address:0, value:0.150000\n");

    // Parameter events alone, and an empty list, trace nothing.
    RenderEventList parametersOnly;
    // Each call must print no traceEvent line, even when it carries a parameter event and a ramp.
    parametersOnly.parameter(0, kivo::kDisplayContrast, 0.15f).ramp(1, kivo::kDisplayContrast, 0.15f, 8);
    EXPECT_EQ(printed([&] { host.render(64, parametersOnly.head()); }).find("traceEvent"), std::string::npos);
    // A null event list prints nothing at all.
    EXPECT_EQ(printed([&] { host.render(64, nullptr); }), "");
}

TEST(RenderBlock, OtherBussesAreRefusedUntouched) {
    RenderHost host(instantiateUnit());
    // Pre-filling with 7.0 shows the refused call writes no sample.
    for (uint32_t c = 0; c < 2; ++c) std::fill(host.output.samples(c).begin(), host.output.samples(c).end(), 7.0f);
    RenderEventList events;
    events.midi(0, {0xB0, 15, 0}).parameter(0, 7, 0.9f);
    OSStatus status = noErr;
    // The third argument selects bus 1, which the render block refuses.
    const std::string out = printed([&] { status = host.render(64, events.head(), 1); });
    EXPECT_EQ(status, kAudioUnitErr_InvalidElement);
    EXPECT_EQ(out, kClass + "::internalRenderBlock : WARNING: We have a got a bus number != 0 : 1\n");
    for (uint32_t c = 0; c < 2; ++c)
        for (float v : host.output.samples(c)) ASSERT_EQ(v, 7.0f);
    // Neither the control change nor the parameter event was applied: address 7 keeps its 0.33
    // default and no monitor copy exists.
    EXPECT_EQ(host.unit->getParameter(7), 0.33f);
    EXPECT_EQ(host.unit->getMonitorEvents(), nullptr);
}

TEST(RenderBlock, KernelFailuresReachTheHostWithTheLimiterOnOrOff) {
    // A frame limit of 256, so a 257-frame call is one frame too many.
    RenderHost host(instantiateUnit(), 256);
    for (float limiter : {1.0f, 0.0f}) {
        setQuietly(*host.unit, kivo::kFinalLimiter, limiter);
        OSStatus status = noErr;
        const std::string out = printed([&] { status = host.render(257); });
        EXPECT_EQ(status, kAudioUnitErr_TooManyFramesToProcess) << limiter;
        // The kernel's status is passed to the host unchanged, with or without the limiter in the
        // path.
        EXPECT_EQ(out, kClass + "::internalRenderBlock : ERROR: We have a problem with the kernel! -10874\n");
    }
    // Raising the maximum after allocation does not let larger calls through.
    setQuietly(*host.unit, kivo::kFinalLimiter, 1.0f);
    // A new limit set after allocation is refused until the next allocation, so 1024 frames still
    // fail.
    printed([&] { host.unit->setMaximumFramesToRender(4096); });
    BufferListOwner big(2, 1024);
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = noErr;
    printed([&] { status = host.block(&flags, &host.timestamp, 1024, 0, big.list(), nullptr, &host.pull); });
    EXPECT_EQ(status, kAudioUnitErr_TooManyFramesToProcess);
    // After the next allocation they are.
    allocateUnit(*host.unit, 48000.0, 1024);
    printed([&] { status = host.block(&flags, &host.timestamp, 1024, 0, big.list(), nullptr, &host.pull); });
    EXPECT_EQ(status, noErr);
}

TEST(RenderBlock, HostBuffersWithoutMemoryAreRenderedInPlaceAndLimited) {
    RenderHost host(instantiateUnit());
    host.input[0] = noise(4096, 3, 4.0f);
    host.input[1] = noise(4096, 4, 4.0f);
    // Two one-channel buffers with no memory and a size of 0. The render block must point them at
    // memory of its own and limit what it writes there.
    std::vector<unsigned char> memory(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 0, nullptr};
    list->mBuffers[1] = {1, 0, nullptr};
    AudioUnitRenderActionFlags flags = 0;
    OSStatus status = -1;
    printed([&] { status = host.block(&flags, &host.timestamp, 256, 0, list, nullptr, &host.pull); });
    ASSERT_EQ(status, noErr);
    ASSERT_NE(list->mBuffers[0].mData, nullptr);
    for (uint32_t c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i) ASSERT_LE(std::fabs(static_cast<float*>(list->mBuffers[c].mData)[i]), 1.0f);
}

TEST(RenderBlock, ARenderCallWithMidiAndParameterEventsAllocatesNothing) {
    MidiOut midiOut;
    auto unit = instantiateUnit();
    printed([&] { unit->setMidiOutputEventBlock(midiOut.block()); });
    RenderHost host(unit);
    RenderEventList events;
    // A control change, a parameter event, a ramp, a note and a system exclusive event. Every
    // event kind passes through the call.
    events.midi(0, {0xB0, 15, 64}).parameter(16, 7, 0.4f).ramp(32, 8, 0.2f, 64).midi(40, {0x90, 60, 1}).sysex(41, {0xF0, 1, 0xF7});
    // Allocations made by the first call are outside what is measured, so only the second call is
    // counted.
    printed([&] { host.render(128, events.head()); });  // first call warms everything up
    // Counts only the second call's output. Two events are sent: the control change and the note,
    // since system exclusive events are not passed on.
    midiOut.count = 0;
    std::size_t allocations = 0;
    printed([&] {
        kivo::test::AllocationCounter counter;
        EXPECT_EQ(host.render(128, events.head()), noErr);
        allocations = counter.count();
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(midiOut.count, 2u);
}

TEST(RenderBlock, AFullHopQueueKeepsTheOldestAndReportsTheLossOnce) {
    RenderHost host(instantiateUnit());
    RenderEventList events;
    // With a capacity of 4096, 2 × 3000 − 4096 = 1904 hops are lost.
    const int count = 3000;  // two hops each: 6000 for a queue of 4096
    for (int i = 0; i < count; ++i) events.midi(0, {0xB0, 15, static_cast<uint8_t>(i % 100)});
    std::string out;
    out = printed([&] { ASSERT_EQ(host.render(64, events.head()), noErr); });
    const std::string report = kClass + "::internalRenderBlock : WARNING: " +
                               std::to_string(2 * count - Unit::kMainQueueHopCapacity) +
                               " render events could not be handed to the main queue (queue full).\n";
    const auto first = out.find(report);
    ASSERT_NE(first, std::string::npos);
    // The loss is reported in one line per render call, not once per lost hop.
    EXPECT_EQ(out.find(report, first + 1), std::string::npos);
    // The oldest hops were kept: the last control change applied is the last one that fitted.
    const int lastKept = static_cast<int>(Unit::kMainQueueHopCapacity / 2) - 1;
    EXPECT_FLOAT_EQ(host.unit->getParameter(7), static_cast<float>(lastKept % 100) / 127.0f);
    // The next call has room again.
    RenderEventList one;
    one.midi(0, {0xB0, 15, 127});
    // A single event fits again, so no loss is reported and the control change applies.
    out = printed([&] { ASSERT_EQ(host.render(64, one.head()), noErr); });
    EXPECT_EQ(out.find("could not be handed"), std::string::npos);
    EXPECT_EQ(host.unit->getParameter(7), 1.0f);
}

TEST(RenderBlock, TwoUnitsRenderIndependently) {
    // Two units from separate instantiations, each with its own host, input and output.
    RenderHost a(instantiateUnit()), b(instantiateUnit());
    setQuietly(*a.unit, kivo::kFinalLimiter, 0.0f);
    setQuietly(*b.unit, kivo::kFinalLimiter, 0.0f);
    RenderEventList bypass;
    bypass.parameter(0, kivo::kBypass, 1.0f);
    printed([&] {
        a.render(128, bypass.head());
        b.render(128);
    });
    EXPECT_EQ(a.unit->getParameter(kivo::kBypass), 1.0f);
    EXPECT_EQ(b.unit->getParameter(kivo::kBypass), 0.0f);
    printed([&] {
        a.render(128);
        b.render(128);
    });
    bool bDiffers = false;
    for (int i = 0; i < 128; ++i) {
        // In the second block, the bypassed unit returns its input exactly, while the other unit's
        // output must differ somewhere.
        ASSERT_EQ(a.output.channel(0)[i], a.input[0][128 + i]);
        bDiffers |= b.output.channel(0)[i] != b.input[0][128 + i];
    }
    EXPECT_TRUE(bDiffers);
}

namespace {

// Renders on a thread of its own while the main thread sets parameters, resets, and loads
// presets and full states; the audio stays finite and the last values written arrive.
void renderWhileTheMainThreadWrites(const std::shared_ptr<Unit>& unit) {
    RenderHost host(unit);
    TempDir documents;
    // Points the preset folder at a temporary directory for this scope, so savePreset and
    // loadPreset touch no real user files.
    ScopedEnv env("KIVO_DOCUMENTS", documents.str());
    StdoutCapture quiet;
    // The preset and the full state are saved before rendering starts, so the main thread reloads
    // a fixed setting.
    ASSERT_TRUE(unit->savePreset("steady"));
    const auto state = unit->fullState();
    std::atomic<bool> done{false};
    std::atomic<bool> allFinite{true};
    std::thread renderer([&] {
        for (int i = 0; i < 400; ++i) {
            const auto start = static_cast<AUEventSampleTime>(host.timestamp.mSampleTime);
            RenderEventList events;
            // Each block carries a control change, a parameter event, a ramp and a note, all at
            // offsets from the block's own start.
            events.midi(start, {0xB0, 15, static_cast<uint8_t>(i % 128)})
                .parameter(start + 8, 8, 0.3f)
                .ramp(start + 16, 5, 0.2f, 32)
                .midi(start + 20, {0x90, 60, 1});
            EXPECT_EQ(host.render(128, events.head()), noErr);
            for (uint32_t c = 0; c < 2; ++c)
                for (float v : host.output.samples(c))
                    if (!std::isfinite(v)) allFinite.store(false);
        }
        done.store(true);
    });
    // A fixed seed gives the same sequence of random writes on every run.
    std::mt19937 gen(5);
    std::uniform_int_distribution<int32_t> address(0, 28);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // Every 7th round resets, every 11th loads the preset and every 13th applies the full state.
    // The main queue is drained each round.
    for (int round = 0; !done.load(); ++round) {
        unit->setParameter(address(gen), value(gen));
        if (round % 7 == 0) unit->reset();
        if (round % 11 == 0) unit->loadPreset("steady");
        if (round % 13 == 0) unit->setFullState(state);
        kivo::RunLoop::main().runUntilIdle();
    }
    renderer.join();
    kivo::RunLoop::main().runUntilIdle();
    // The last values written reach the kernel and the tree, and the next render uses them.
    unit->setParameter(kivo::kChorusDryWet, 0.0f);
    unit->setParameter(kivo::kBypass, 0.0f);
    unit->setParameter(kivo::kFinalLimiter, 0.0f);
    unit->setParameter(kivo::kChorusDepth, 0.125f);
    EXPECT_EQ(host.render(128), noErr);
    kivo::RunLoop::main().runUntilIdle();
    quiet.take();
    EXPECT_TRUE(allFinite.load());
    EXPECT_EQ(unit->getParameter(kivo::kChorusDepth), 0.125f);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(kivo::kChorusDepth)->value(), 0.125f);
    // Fully dry: the output is the input of this block.
    const size_t from = host.position - 128;
    for (size_t i = 0; i < 128; ++i)
        ASSERT_EQ(host.output.samples(0)[i], host.input[0][(from + i) % host.input[0].size()]) << i;
}

}  // namespace

TEST(RenderBlockConcurrency, ParameterWritesAndPresetLoadsFromTheMainThreadDuringRendering) {
    renderWhileTheMainThreadWrites(instantiateUnit());
}
