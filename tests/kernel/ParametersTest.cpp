/*
 * Checks the parameter tree built over a kernel adapter against a table of 29 parameters written
 * out here by hand. Building Kivo_Zell_Chorus_Extension_Parameters from the adapter pushes each
 * default into the kernel, and each push prints one line. The fixture captures those lines. Values
 * set through the tree pass the kernel's clamping and rejection of values that are not finite. The
 * tree then reads back what the kernel holds, and observers are called only after the kernel
 * already has the value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/Kivo_Zell_Chorus_ExtensionDSPKernelAdapter.h"
#include "kernel/Kivo_Zell_Chorus_Extension_Parameters.h"
#include "support/TestHelpers.h"

namespace {

// One row per parameter. A row's index in kExpected is the parameter's address.
struct Expected {
    const char* identifier;
    const char* name;
    float min, max;
    AudioUnitParameterUnit unit;
    float defaultValue;
    const char* group;
};

// The published table of the 29 parameters, written out independently of the code's table.
const Expected kExpected[29] = {
    {"kDisplayContrast", "Display Contrast", 0, 1, kAudioUnitParameterUnit_Generic, 0.15f, "kGlobal"},
    {"kBypass", "Effect Bypass", 0, 1, kAudioUnitParameterUnit_Boolean, 0, "kGlobal"},
    {"kVolumeIn", "Input Gain", 0, 2, kAudioUnitParameterUnit_Generic, 1, "kGlobal"},
    {"kVolumeOut", "Output Gain", 0, 2, kAudioUnitParameterUnit_Generic, 1, "kGlobal"},
    {"kFinalLimiter", "Output Limiter", 0, 1, kAudioUnitParameterUnit_Boolean, 1, "kGlobal"},
    {"kFrequencySplitLP", "Frequency Split LP", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, "kGlobal"},
    {"kFrequencySplitHP", "Frequency Split HP", 0, 1, kAudioUnitParameterUnit_Generic, 0.66f, "kGlobal"},
    {"kChorusDepth", "Chorus Depth", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, "kParameters"},
    {"kChorusDelay", "Chorus Delay", 0, 1, kAudioUnitParameterUnit_Generic, 0.25f, "kParameters"},
    {"kChorusFeedback", "Chorus Feedback", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, "kParameters"},
    {"kChorusCross", "Chorus Xmod", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, "kParameters"},
    {"kChorusPanning", "Chorus Panning", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, "kParameters"},
    {"kChorusLFOFrequency", "LFO Frequency", 0, 1, kAudioUnitParameterUnit_Generic, 0.25f, "kParameters"},
    {"kChorusLFORandom", "LFO Randomness", 0, 1, kAudioUnitParameterUnit_Generic, 0.33f, "kParameters"},
    {"kChorusLFOType", "LFO Shape", 0, 1, kAudioUnitParameterUnit_Generic, 0, "kParameters"},
    {"kChorusLFOStereo", "LFO Stereo", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, "kParameters"},
    {"kChorusDryWet", "Chorus Mix", 0, 1, kAudioUnitParameterUnit_Generic, 0.5f, "kParameters"},
    {"kFrequencySplitLPController", "Frequency Split LP CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 13, "kControllers"},
    {"kFrequencySplitHPController", "Frequency Split HP CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 14, "kControllers"},
    {"kChorusDepthController", "Chorus Depth CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 15, "kControllers"},
    {"kChorusDelayController", "Chorus Delay CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 16, "kControllers"},
    {"kChorusFeedbackController", "Chorus Feedback CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 17, "kControllers"},
    {"kChorusCrossController", "Chorus Cross CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 18, "kControllers"},
    {"kChorusPanningController", "Chorus Panning CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 19, "kControllers"},
    {"kChorusLFOFrequencyController", "LFO Frequency CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 20, "kControllers"},
    {"kChorusLFORandomController", "LFO Randomness CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 21, "kControllers"},
    {"kChorusLFOTypeController", "Chorus Shape CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 22, "kControllers"},
    {"kChorusLFOStereoController", "Chorus Stereo CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 23, "kControllers"},
    {"kChorusDryWetController", "Chorus Mix CCO", -1, 127, kAudioUnitParameterUnit_Indexed, 24, "kControllers"},
};

// Order matters: the adapter must exist before the parameters object is built from it. The capture
// must also be active during that construction to collect the default lines.
struct TreeFixture {
    TreeFixture() {
        adapter = Kivo_Zell_Chorus_ExtensionDSPKernelAdapter::create();
        kivo::test::StdoutCapture capture;
        parameters = std::make_unique<Kivo_Zell_Chorus_Extension_Parameters>(adapter);
        // Kept for the test that compares the construction output line by line.
        constructionOutput = capture.take();
        tree = parameters->parameterTree();
    }
    // Sets a value through the tree, swallowing the kernel's line.
    void set(AUParameterAddress address, AUValue value) {
        kivo::test::StdoutCapture capture;
        // The capture is a local object, so the kernel's line is swallowed until the end of this
        // call.
        tree->parameterWithAddress(address)->setValue(value);
    }
    std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> adapter;
    std::unique_ptr<Kivo_Zell_Chorus_Extension_Parameters> parameters;
    // Held from parameterTree() so the tests can query groups, addresses and observers directly.
    std::shared_ptr<AUParameterTree> tree;
    std::string constructionOutput;
};

}  // namespace

TEST(ParameterTree, MatchesThePublishedTable) {
    TreeFixture f;
    const auto& groups = f.tree->children();
    ASSERT_EQ(groups.size(), 3u);
    const std::pair<const char*, const char*> groupNames[3] = {{"kGlobal", "Kivo Zell Chorus Global"},
                                                               {"kParameters", "Kivo Zell Chorus Parameters"},
                                                               {"kControllers", "Kivo Zell Chorus Controllers"}};
    // 7 + 10 + 12 = 29. Addresses run on without a gap from one group to the next, which is why
    // the running address can index kExpected.
    const size_t groupSizes[3] = {7, 10, 12};
    AUParameterAddress address = 0;
    for (size_t g = 0; g < 3; ++g) {
        const auto group = std::dynamic_pointer_cast<AUParameterGroup>(groups[g]);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->identifier(), groupNames[g].first);
        EXPECT_EQ(group->displayName(), groupNames[g].second);
        ASSERT_EQ(group->children().size(), groupSizes[g]);
        for (const auto& child : group->children()) {
            const auto p = std::dynamic_pointer_cast<AUParameter>(child);
            ASSERT_NE(p, nullptr);
            const Expected& e = kExpected[address];
            SCOPED_TRACE(e.identifier);
            EXPECT_EQ(p->address(), address);
            EXPECT_EQ(p->identifier(), e.identifier);
            EXPECT_EQ(p->displayName(), e.name);
            EXPECT_EQ(p->minValue(), e.min);
            EXPECT_EQ(p->maxValue(), e.max);
            EXPECT_EQ(p->unit(), e.unit);
            EXPECT_EQ(std::string(e.group), group->identifier());
            EXPECT_EQ(p->flags(), 0xC0000000u);
            EXPECT_FALSE(p->unitName().has_value());
            EXPECT_FALSE(p->valueStrings().has_value());
            EXPECT_FALSE(p->dependentParameters().has_value());
            // The default is what the kernel holds and what the tree reads back.
            EXPECT_EQ(p->value(), e.defaultValue);
            // Reads the kernel directly through the adapter, so the default is checked on both
            // sides.
            EXPECT_EQ(f.adapter->getParameterEx(static_cast<int32_t>(address)), e.defaultValue);
            // Looking up a parameter by address must return the same object as walking the groups.
            EXPECT_EQ(f.tree->parameterWithAddress(address), p);
            ++address;
        }
    }
    EXPECT_EQ(address, 29u);
    const auto all = f.tree->allParameters();
    ASSERT_EQ(all.size(), 29u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->address(), i);
    // Address 29, one past the last row, yields no parameter.
    EXPECT_EQ(f.tree->parameterWithAddress(29), nullptr);
    EXPECT_EQ(f.parameters->unit(), nullptr);
    EXPECT_EQ(f.parameters->groups().size(), 3u);
}

TEST(ParameterTree, ConstructionPushesEveryDefaultIntoTheKernelInAddressOrder) {
    TreeFixture f;
    std::string expected;
    char line[96];
    for (const auto& e : kExpected) {
        std::snprintf(line, sizeof line, "unit received parameter : address:%zu, value:%f\n",
                      static_cast<size_t>(&e - kExpected), static_cast<double>(e.defaultValue));
        expected += line;
    }
    // Exact string equality checks both the values and that the defaults arrive in address order 0
    // to 28.
    EXPECT_EQ(f.constructionOutput, expected);
}

TEST(ParameterTree, ValuesSetThroughTheTreeReachTheKernelAndReadBack) {
    TreeFixture f;
    struct Case {
        AUParameterAddress address;
        AUValue given, held;
    };
    // Traced cases: address 2 has range 0 to 2, so 3.0 is held as 2.0. The controller addresses
    // clamp to -1 to 127, so 200 becomes 127 and -7 becomes -1.
    const Case cases[] = {
        {2, 3.0f, 2.0f},      // every value is limited to its parameter's range
        {16, 1e30f, 1.0f},
        {7, 0.8f, 0.8f},
        {16, 0.0f, 0.0f},
        {19, 40.0f, 40.0f},
        {19, 200.0f, 127.0f},  // a controller binding stays within -1 .. 127
        {20, -7.0f, -1.0f},
    };
    for (const auto& c : cases) {
        f.set(c.address, c.given);
        EXPECT_EQ(f.adapter->getParameterEx(static_cast<int32_t>(c.address)), c.held) << c.address;
        EXPECT_EQ(f.tree->parameterWithAddress(c.address)->value(), c.held) << c.address;
    }
    // A value that is not finite never reaches the kernel.
    for (AUValue bad : {std::numeric_limits<AUValue>::quiet_NaN(), std::numeric_limits<AUValue>::infinity()}) {
        // The case above left address 7 at 0.8, and neither NaN nor infinity may replace it.
        f.set(7, bad);
        EXPECT_EQ(f.adapter->getParameterEx(7), 0.8f);
    }
    // The kernel's own changes are what the tree reads.
    f.adapter->setParameterEx(8, 0.125f);
    EXPECT_EQ(f.tree->parameterWithAddress(8)->value(), 0.125f);
    const AUValue v = 0.5f;
    // The tree formats 0.5 as "0.5", unlike the six-decimal %f line the kernel prints.
    EXPECT_EQ(f.tree->parameterWithAddress(8)->stringFromValue(&v), "0.5");
}

TEST(ParameterTree, ObserverTokensSeeEverySetAfterTheKernelUntilRemoved) {
    TreeFixture f;
    std::vector<std::pair<AUParameterAddress, AUValue>> seen;
    std::vector<AUValue> kernelAtCall;
    const auto token = f.tree->tokenByAddingParameterObserver([&](AUParameterAddress address, AUValue value) {
        seen.emplace_back(address, value);
        // Reading the kernel inside the callback shows the value was already stored when the
        // observer ran.
        kernelAtCall.push_back(f.adapter->getParameterEx(static_cast<int32_t>(address)));
    });
    f.set(9, 0.7f);
    f.set(28, 5.0f);
    // Observers get the value the unit accepted: a binding of 200 is reported as 127, a value
    // that is not finite not at all.
    f.set(20, 200.0f);
    // Neither set is reported, because the kernel rejects values that are not finite.
    f.set(7, std::numeric_limits<AUValue>::quiet_NaN());
    f.set(7, -std::numeric_limits<AUValue>::infinity());
    EXPECT_EQ(seen, (std::vector<std::pair<AUParameterAddress, AUValue>>{{9, 0.7f}, {28, 5.0f}, {20, 127.0f}}));
    EXPECT_EQ(kernelAtCall, (std::vector<AUValue>{0.7f, 5.0f, 127.0f}));
    // After removal the observer sees nothing more, but sets still reach the kernel.
    f.tree->removeParameterObserver(token);
    f.set(9, 0.1f);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(f.adapter->getParameterEx(9), 0.1f);
}
