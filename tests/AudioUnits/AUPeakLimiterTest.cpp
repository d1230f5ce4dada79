/*
 * Checks the system peak limiter wrapper: its construction message and start values, clamped
 * parameter writes and their notifications, its run and diagnostic printouts, and rendering. The
 * Limiter fixture builds the unit with stdout captured, drains the main queue, and records each
 * value the parameter tree reports, so tests can compare getters, tree values and pushes. Render
 * tests call allocate() first, which sets 48 kHz stereo formats, a frame limit and render
 * resources. They then feed non-interleaved buffers through the internal render block in place.
 * Diagnostic dumps arrive on the main queue and are read with drainMainQueue().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "AudioUnits/AppleUnits/Effects/AUPeakLimiter.h"
#include "support/RenderEvents.h"
#include "support/TestHelpers.h"

using kivo::test::BufferListOwner;
using kivo::test::drainMainQueue;

namespace {

constexpr double kRate = 48000.0;

// A 441 Hz sine starting at phase zero; one cycle is 48000 / 441 ≈ 108.8 frames, so it passes near
// zero about every 54 frames, which the ratio checks below skip.
std::vector<float> sine(double amplitude, size_t frames) {
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / kRate));
    return out;
}

// std::getline adds no element for a trailing newline but yields "" for a leading one, which is
// why the dumps below have an empty line at index 0.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A limiter made quietly, its dump drained, with every value pushed to the effect recorded.
struct Limiter {
    // Stdout is captured only around construction, so `construction` holds its message alone.
    // Draining keeps queued output out of later drains. The observer is added last, so `pushed`
    // starts empty and records only the tests' writes.
    Limiter() {
        kivo::test::StdoutCapture capture;
        limiter = std::make_unique<AUPeakLimiter>();
        construction = capture.take();
        drainMainQueue();
        unit = limiter->auAudioUnit();
        // The lambda captures `this`, so the Limiter must stay where it was built for as long as
        // the tree can still report to it.
        unit->parameterTree()->tokenByAddingParameterObserver(
            [this](AUParameterAddress address, AUValue value) { pushed.emplace_back(address, value); });
    }
    // Reads the tree's float value rather than the getter, so tests compare it with
    // EXPECT_FLOAT_EQ.
    double parameter(AUParameterAddress address) { return unit->parameterTree()->parameterWithAddress(address)->value(); }
    // Formats, frame limit and allocation as the audio unit sets them up.
    void allocate(AUAudioFrameCount maxFrames) {
        // ASSERT_TRUE here returns from allocate() only; the calling test continues, so its later
        // failures may stem from a failed setup.
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(kRate, 2)));
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(kRate, 2)));
        unit->setMaximumFramesToRender(maxFrames);
        ASSERT_TRUE(unit->allocateRenderResources().has_value());
        // These are written after allocation and are clamped: 0.1 s becomes an attack of 0.03 s
        // and a decay of 0.06 s. A pre-gain of -0.01 dB is the factor 10^(-0.01/20) ≈ 0.998849
        // that the quiet-signal test expects.
        limiter->setAttackTime(0.1);
        limiter->setDecayTime(0.1);
        limiter->setPreGain(-0.01);
    }
    // Limits both channels of `signal` in place, block by block.
    OSStatus render(std::vector<float>& left, std::vector<float>& right, AUAudioFrameCount block) {
        // The last step takes what is left: 4800 frames in blocks of 512 are nine full blocks
        // (4608 frames) and one of 192. Only left.size() bounds the loop, so both vectors need the
        // same length.
        auto renderBlock = unit->internalRenderBlock();
        BufferListOwner list(2, block);
        AudioTimeStamp ts;
        for (size_t at = 0; at < left.size(); at += block) {
            const auto n = static_cast<AUAudioFrameCount>(std::min<size_t>(block, left.size() - at));
            // Mono buffers of n * 4 bytes point straight into the vectors, so the limiter works in
            // place and the vectors hold the output afterwards.
            list.list()->mBuffers[0] = {1, n * 4, left.data() + at};
            list.list()->mBuffers[1] = {1, n * 4, right.data() + at};
            AudioUnitRenderActionFlags flags = 0;
            const OSStatus status = renderBlock(&flags, &ts, n, 0, list.list(), nullptr, nullptr);
            // The first failing block ends the walk; blocks before it stay processed.
            if (status != noErr) return status;
            // Keeps consecutive blocks contiguous in sample time.
            ts.mSampleTime += n;
        }
        return noErr;
    }

    std::unique_ptr<AUPeakLimiter> limiter;
    std::shared_ptr<AUAudioUnit> unit;
    std::string construction;
    // Every (address, value) the tree reported since the last clear, in arrival order.
    std::vector<std::pair<AUParameterAddress, AUValue>> pushed;
};

}  // namespace

TEST(AUPeakLimiter, ConstructionPushesTheInitialValuesAndSaysSo) {
    Limiter l;
    EXPECT_EQ(l.construction, "System Peak Limiter AudioUnit created and initialized.\n");
    ASSERT_NE(l.unit, nullptr);
    EXPECT_EQ(l.unit->componentDescription(), (AudioComponentDescription{fourCC("aufx"), fourCC("lmtr"), fourCC("appl"), 0, 0}));
    // Tree values are floats and are compared loosely; the getters below return doubles and are
    // compared exactly.
    EXPECT_FLOAT_EQ(l.parameter(AUPeakLimiter::kAttackTime), 0.012);
    EXPECT_FLOAT_EQ(l.parameter(AUPeakLimiter::kDecayTime), 0.024);
    EXPECT_EQ(l.parameter(AUPeakLimiter::kPreGain), 0.0);
    EXPECT_EQ(l.limiter->attackTime(), 0.012);
    EXPECT_EQ(l.limiter->decayTime(), 0.024);
    EXPECT_EQ(l.limiter->preGain(), 0.0);
}

TEST(AUPeakLimiter, WritesAreClampedAndPushedEveryTime) {
    Limiter l;
    struct Case {
        void (AUPeakLimiter::*set)(double);
        double (AUPeakLimiter::*get)() const;
        AUParameterAddress id;
        double written, kept;
    };
    // The rows show the clamping: attack stays within 0.001…0.03, decay within 0.001…0.06 and
    // pre-gain within -40…40. Values on a bound pass unchanged.
    const Case cases[] = {
        {&AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.1, 0.03},
        {&AUPeakLimiter::setDecayTime, &AUPeakLimiter::decayTime, 1, 0.1, 0.06},
        {&AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, -0.01, -0.01},
        {&AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.0005, 0.001},
        {&AUPeakLimiter::setDecayTime, &AUPeakLimiter::decayTime, 1, 0.0005, 0.001},
        {&AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, -50.0, -40.0},
        {&AUPeakLimiter::setPreGain, &AUPeakLimiter::preGain, 2, 50.0, 40.0},
        {&AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.001, 0.001},
        {&AUPeakLimiter::setAttackTime, &AUPeakLimiter::attackTime, 0, 0.03, 0.03},
    };
    for (const auto& c : cases) {
        // So that `pushed` holds only what this one write caused.
        l.pushed.clear();
        (l.limiter.get()->*c.set)(c.written);
        EXPECT_EQ((l.limiter.get()->*c.get)(), c.kept) << c.written;
        ASSERT_EQ(l.pushed.size(), 1u) << c.written;
        EXPECT_EQ(l.pushed[0].first, c.id);
        // The push carries the clamped value as a float, not the value written.
        EXPECT_EQ(l.pushed[0].second, static_cast<float>(c.kept));
        EXPECT_FLOAT_EQ(l.parameter(c.id), c.kept);
    }
    // The same value twice is pushed twice.
    l.pushed.clear();
    l.limiter->setDecayTime(0.05);
    l.limiter->setDecayTime(0.05);
    // Writing an unchanged value is still pushed.
    EXPECT_EQ(l.pushed.size(), 2u);
}

TEST(AUPeakLimiter, RunPrintsItsStepsAndLeavesTheEffectDetached) {
    Limiter l;
    kivo::test::StdoutCapture capture;
    l.limiter->run(nullptr);
    EXPECT_EQ(capture.take(), "CREATING AVAUDIO ENGINE ..\nATTACHING EFFECT ..\nDETACHING EFFECT ..\n");
    // After run() the internal effect has no engine, so it is left detached.
    EXPECT_EQ(l.limiter->internalEffect()->engine(), nullptr);
    // The dump waits on the main queue.
    const auto dump = lines(drainMainQueue());
    ASSERT_FALSE(dump.empty());
    // Index 1, since the dump opens with an empty line.
    EXPECT_EQ(dump[1], "AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------");
}

TEST(AUPeakLimiter, QuietSignalsPassWithThePreGainAfterAllocation) {
    Limiter l;
    l.allocate(512);
    auto left = sine(0.5, 4800), right = sine(0.25, 4800);
    const auto inLeft = left, inRight = right;
    ASSERT_EQ(l.render(left, right, 512), noErr);
    for (size_t i = 0; i < left.size(); ++i) {
        // Near-zero samples are skipped to avoid dividing by almost nothing. The right input is
        // half the left, so it is at least 0.025 wherever this check passes.
        if (std::fabs(inLeft[i]) < 0.05f) continue;
        ASSERT_NEAR(left[i] / inLeft[i], 0.998849, 1e-6) << i;
        ASSERT_NEAR(right[i] / inRight[i], 0.998849, 1e-6) << i;
    }
}

TEST(AUPeakLimiter, LoudSineStaysAtTheCeilingAndTheGainRecovers) {
    Limiter l;
    l.allocate(512);
    // At 0 dB pre-gain the loud part is shaped by the ceiling alone.
    l.limiter->setPreGain(0.0);
    // +12 dB over the ceiling for half a second, then a quiet sine.
    auto left = sine(4.0, 24000), right = sine(4.0, 24000);
    ASSERT_EQ(l.render(left, right, 512), noErr);
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    EXPECT_LE(peak, 1.0f);
    // Above 0.9 means the signal is held at the ceiling, not pushed far below it.
    EXPECT_GT(peak, 0.9f);

    // Rendered on the same unit, so the quiet part starts with the gain reduction the loud part
    // left behind.
    auto quietL = sine(0.5, 48000), quietR = sine(0.5, 48000);
    const auto in = quietL;
    ASSERT_EQ(l.render(quietL, quietR, 512), noErr);
    // Right after the loud part the quiet sine is still held down; after the hold and a dozen
    // decay times it is not.
    EXPECT_LT(std::fabs(quietL[200] / in[200]), 0.5f);
    // 36000 frames are 0.75 s into the quiet part; from there the gain must be within 0.1% of one.
    for (size_t i = 36000; i < in.size(); ++i) {
        if (std::fabs(in[i]) > 0.05f) {
            ASSERT_NEAR(quietL[i] / in[i], 1.0f, 1e-3f) << i;
        }
    }
}

TEST(AUPeakLimiter, RefusesMoreFramesThanAllocatedFor) {
    Limiter l;
    l.allocate(256);
    std::vector<float> left(257, 0.1f), right(257, 0.1f);
    // A single 257-frame block over a limit of 256 is refused before processing, so the input
    // stays as written.
    EXPECT_EQ(l.render(left, right, 257), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(left[0], 0.1f);
}

// The dump must be exactly 88 lines: empty, header, empty, then one line per label at indices 3 to
// 84, then the same frame at 85 to 87.
TEST(AUPeakLimiterDiagnostics, DumpHasItsFixedLabelsAndLineCount) {
    Limiter l;
    kivo::test::StdoutCapture quiet;
    l.limiter->nodeDiagnostics();
    quiet.take();
    const auto out = lines(drainMainQueue());
    const std::string header = "AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------";
    // 84 lines are written; each header line carries an empty line above and below.
    ASSERT_EQ(out.size(), 88u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], header);
    EXPECT_EQ(out[2], "");
    EXPECT_EQ(out[85], "");
    EXPECT_EQ(out[86], header);
    EXPECT_EQ(out[87], "");

    // Labels are in dump order: 2 node lines, 16 unit lines, 15 for input bus 0, 12 unit lines, 15
    // for output bus 0, 13 unit lines and 9 node lines, 82 in all.
    std::vector<std::string> labels = {" - node name: ", " - node unit: "};
    const std::vector<std::string> unitHead = {
        " -- unit all parameter values: ", " -- unit name: ", " -- unit short name: ", " -- unit can process inplace: ",
        " -- unit channel capabilities: ", " -- unit channel map: ", " -- unit component: ",
        " -- unit component description: ", " -- unit component name: ", " -- unit component version: ",
        " -- unit context name: ", " -- unit current preset: ", " -- unit .factory presets: ",
        " -- unit input busses: ", " -- unit input bus count: ", " -- unit input bus type: "};
    const std::vector<std::string> busLabels = {
        " type: ", " representation latency: ", " format: ", " format channel count: ", " format common format: ",
        " format channel layout: ", " format interleaved: ", " format standard: ", " format samplerate: ",
        " format settings: ", " index: ", " enabled: ", " max. channel count: ", " name: ", " should allocate buffer: "};
    const std::vector<std::string> unitMiddle = {
        " -- unit music device: ", " -- unit rendering offline: ", " -- unit latency: ", " -- unit manufacturer name: ",
        " -- unit max. frames to render: ", " -- unit midi buffer size: ", " -- unit midi output event block: ",
        " -- unit midi output names:", " -- unit musical context block: ", " -- unit output busses: ",
        " -- unit output bus count: ", " -- unit output bus type: "};
    const std::vector<std::string> unitTail = {
        " -- unit parameters for overview: ", " -- unit parameter tree: ", " -- unit provides user interface: ",
        " -- unit render quality: ", " -- unit resources allocated: ", " -- unit should bypass effect: ",
        " -- unit supported view configurations: ", " -- unit suppoerts MPE: ", " -- unit supports user presets: ",
        " -- unit tail time: ", " -- unit transport state block: ", " -- unit user presets: ", " -- unit midi cable count: "};
    auto append = [&labels](const std::vector<std::string>& more) { labels.insert(labels.end(), more.begin(), more.end()); };
    append(unitHead);
    for (const auto& b : busLabels) labels.push_back(" --- bus 0" + b);
    append(unitMiddle);
    for (const auto& b : busLabels) labels.push_back(" --- bus 0" + b);
    append(unitTail);
    append({" - node last render time: ", " - node latency: ", " - node number of inputs: ",
            " - node input bus 0 format: ", " - node input bus 0 name: ", " - node number of outputs: ",
            " - node output bus 0 format: ", " - node output bus 0 name: ", " - node output presentation latency: "});
    ASSERT_EQ(labels.size(), 82u);
    // A starts-with test; the values after the labels are checked below.
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(out[3 + i].rfind(labels[i], 0), 0u) << out[3 + i];

    // Returns the text after the first line starting with `label`, or "<missing>" so an absent
    // label fails the comparison. " --- bus 0 name: " occurs for both buses, and the input bus
    // comes first.
    auto value = [&](const std::string& label) {
        for (const auto& line : out)
            if (line.rfind(label, 0) == 0) return line.substr(label.size());
        return std::string("<missing>");
    };
    EXPECT_EQ(value(" -- unit component description: "),
              "AudioComponentDescription(componentType: 1635083896, componentSubType: 1819112562, componentManufacturer: "
              "1634758764, componentFlags: 0, componentFlagsMask: 0)");
    EXPECT_EQ(value(" -- unit midi output names:"), "[]");
    EXPECT_EQ(value(" -- unit channel capabilities: "), "Optional([2, 2])");
    EXPECT_EQ(value(" -- unit short name: "), "none");
    EXPECT_EQ(value(" --- bus 0 name: "), "none");
    EXPECT_EQ(value(" - node number of inputs: "), "1");
    EXPECT_EQ(value(" -- unit midi output event block: "), "nil");
    EXPECT_EQ(value(" -- unit component: ").size(), 18u);

    // Without an effect nothing at all is written.
    l.limiter->setInternalEffect(nullptr);
    l.limiter->nodeDiagnostics();
    EXPECT_EQ(drainMainQueue(), "");
}
