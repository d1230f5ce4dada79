/*
 * Drives the chorus unit from the fixture's instantiateUnit through start-up, host-facing
 * properties, parameters, allocation of render resources, and the independence of two instances.
 * Most checks compare the exact console text a call produces, captured with printed and cut with
 * splitLines, against lines built from kClass and kernelLine, so that text is part of what is
 * tested. Each test builds its own unit, and the unit wraps a peak limiter reached through
 * effect(). Checks on the limiter's settings, bus formats and the kernel's rate therefore show
 * which allocation steps ran.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "UnitFixture.h"

using namespace kivo::test;

namespace {

using kivo::test::kClass;

// Builds the exact line the kernel prints when a parameter reaches it. %f prints six decimals, so
// address 16 with 0.5 gives "unit received parameter : address:16, value:0.500000" plus a newline.
// snprintf truncates anything beyond the 96-byte buffer.
std::string kernelLine(int address, double value) {
    char text[96];
    std::snprintf(text, sizeof text, "unit received parameter : address:%d, value:%f\n", address, value);
    return text;
}

}  // namespace

TEST(AudioUnitStartUp, PrintsItsLinesInOrderAndPresentsTheLimiterBusses) {
    std::string out;
    auto unit = instantiateUnit(&out);
    ASSERT_NE(unit, nullptr);
    auto lines = splitLines(out);
    // Index 36 is read after one line is erased, so at least 38 lines must have been printed.
    ASSERT_GT(lines.size(), 37u);
    EXPECT_EQ(lines[0], kClass + "::init()");
    EXPECT_EQ(lines[1], "VLMR : kZlx");
    // The kernel's spectrum analyser announces itself when the kernel is built.
    EXPECT_EQ(lines[2].rfind("DIAGNOSTICS: FFT Analyzer loaded. [ 0x", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].back(), ']');
    // The analyser line is removed after checking it so the fixed indices below line up. The
    // defaults then occupy 2..30 and the limiter's lines start at 31.
    lines.erase(lines.begin() + 2);
    // The kernel reports the 29 defaults as the tree pushes them.
    for (int a = 0; a < 29; ++a) EXPECT_EQ(lines[2 + a] + "\n", kernelLine(a, unit->getParameter(a))) << a;
    EXPECT_EQ(lines[31], "System Peak Limiter AudioUnit created and initialized.");
    EXPECT_EQ(lines[32], "CREATING AVAUDIO ENGINE ..");
    EXPECT_EQ(lines[33], "ATTACHING EFFECT ..");
    EXPECT_EQ(lines[34], "DETACHING EFFECT ..");
    // The diagnostics dump follows from the main queue: 84 lines, two of them headers with blank lines.
    EXPECT_EQ(lines[36], "AUPeakLimiter::nodeDiagnostics(): ---------------------------------------------");
    // The total is 35 start-up lines (indices 0..34) plus 88 for the dump.
    EXPECT_EQ(lines.size(), 35u + 88u);

    EXPECT_EQ(unit->componentDescription(), Unit::kComponentDescription);
    EXPECT_EQ(unit->audioUnitName(), "Kivo Zell Chorus Extension");
    EXPECT_EQ(unit->manufacturerName(), "VLMR");
    EXPECT_TRUE(unit->monitor()->autoClear());

    // The host sees the limiter's own bus arrays; every read says so.
    const auto wrapped = unit->effect()->auAudioUnit();
    // shared_ptr equality below means the host receives the very objects the limiter owns, not
    // copies.
    std::shared_ptr<AUAudioUnitBusArray> inputs, outputs;
    EXPECT_EQ(printed([&] { inputs = unit->inputBusses(); }), kClass + "::inputBusses: 1\n");
    EXPECT_EQ(printed([&] { outputs = unit->outputBusses(); }), kClass + "::outputBusses: 1\n");
    EXPECT_EQ(inputs, wrapped->inputBusses());
    EXPECT_EQ(outputs, wrapped->outputBusses());
    // Formats the host sets land on the limiter, which takes stereo only.
    printed([&] {
        // Stereo is accepted.
        EXPECT_TRUE((*outputs)[0]->setFormat(AVAudioFormat::standardFormat(44100.0, 2)));
        std::string reason;
        // Mono is refused, and the reason string is filled.
        EXPECT_FALSE((*outputs)[0]->setFormat(AVAudioFormat::standardFormat(44100.0, 1), &reason));
        EXPECT_FALSE(reason.empty());
    });
    // The stereo format set through the host's array shows up on the limiter's bus.
    EXPECT_EQ((*wrapped->outputBusses())[0]->format()->sampleRate(), 44100.0);

    // Before any allocation the kernel runs at 48000 Hz with at most 4096 frames.
    EXPECT_EQ(unit->kernelAdapter()->kernel().getSamplerate(), 48000.0f);
    EXPECT_EQ(unit->kernelAdapter()->maximumFramesToRender(), 4096u);
}

// Option bits of 0xFF are accepted and leave the component description unchanged.
TEST(AudioUnitStartUp, OptionsChangeNothingAndABadDescriptionFails) {
    kivo::registerKivoZellChorusExtension();
    printed([] {
        auto withOptions = Unit::create(Unit::kComponentDescription, 0xFFu);
        ASSERT_TRUE(withOptions.has_value());
        EXPECT_EQ((*withOptions)->componentDescription(), Unit::kComponentDescription);
        // A description that names no component fails in the base initialiser.
        auto bad = Unit::create(AudioComponentDescription{fourCC("aumf"), fourCC("kZlx"), 0, 0, 0});
        ASSERT_FALSE(bad.has_value());
        // Creation returns an error value rather than a unit, with the failed-initialisation code.
        EXPECT_EQ(bad.error().code(), kAudioUnitErr_FailedInitialization);
    });
}

// Each case runs one read inside printed and expects exactly one line: kClass, the case's text,
// then a newline. The view-configuration case calls twice, so it expects two lines.
TEST(AudioUnitHostProperties, ValuesAndTheirLines) {
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    struct Case {
        std::function<void()> read;
        std::string line;
    };
    // The overview holds address 16 whether the host asks for 0, 1 or 10 parameters.
    const Case cases[] = {
        {[&] { EXPECT_EQ(unit->parametersForOverview(0), std::vector<AUParameterAddress>{16}); },
         "::parametersForOverview()"},
        {[&] { EXPECT_EQ(unit->parametersForOverview(1), std::vector<AUParameterAddress>{16}); },
         "::parametersForOverview()"},
        {[&] { EXPECT_EQ(unit->parametersForOverview(10), std::vector<AUParameterAddress>{16}); },
         "::parametersForOverview()"},
        {[&] { EXPECT_EQ(unit->channelCapabilities(), (std::vector<NSInteger>{2, 2})); },
         "::channelCapabilities() [2, 2]"},
        {[&] { EXPECT_EQ(unit->latency(), 0.0); }, "::latency: 0.0"},
        {[&] { EXPECT_EQ(unit->tailTime(), 4.0); }, "::tailTime: 4.0"},
        {[&] { EXPECT_EQ(unit->virtualMIDICableCount(), 1); }, "::virtualMIDICableCount: 1"},
        {[&] { EXPECT_EQ(unit->midiOutputNames(), std::vector<std::string>{"Kivo Zell Chorus MIDI Out"}); },
         "::midiOutputNames: [\"Kivo Zell Chorus MIDI Out\"]"},
        {[&] { EXPECT_TRUE(unit->isMusicDeviceOrEffect()); }, "::isMusicDeviceOrEffect: true"},
        {[&] { EXPECT_TRUE(unit->canPerformInput()); }, "::canPerformInput: true"},
        {[&] { EXPECT_TRUE(unit->canPerformOutput()); }, "::canPerformOutput: true"},
        {[&] { EXPECT_TRUE(unit->canProcessInPlace()); }, "::canProcessInPlace() true"},
        {[&] {
             // Only indices 1 and 3 are supported: 400×271 and 1200×800 pass, while 400×270 and
             // 400×0 do not.
             const std::vector<AUAudioUnitViewConfiguration> configurations = {
                 {400, 270, false}, {400, 271, false}, {400, 0, false}, {1200, 800, true}};
             EXPECT_EQ(unit->supportedViewConfigurations(configurations), (std::set<NSUInteger>{1, 3}));
             // An empty list yields an empty set.
             EXPECT_TRUE(unit->supportedViewConfigurations({}).empty());
         },
         "::supportedViewConfigurations()\n" + kClass + "::supportedViewConfigurations()"},
        {[&] { EXPECT_FALSE(unit->midiOutputEventBlock()); }, "::midiOutputEventBlock (get) "},
        {[&] {
             // Setting a new tree is refused: the unit keeps its own tree and prints "!!!".
             const auto own = unit->parameterTree();
             unit->setParameterTree(AUParameterTree::createTree({}));
             EXPECT_EQ(unit->parameterTree(), own);
         },
         "::parameterTree (set) !!!"},
    };
    for (const auto& c : cases) EXPECT_EQ(printed(c.read), kClass + c.line + "\n");
}

TEST(AudioUnitHostProperties, MaximumFramesBypassAndReset) {
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    // One setter propagates the frame limit to the unit, the kernel adapter and the limiter alike.
    EXPECT_EQ(printed([&] { unit->setMaximumFramesToRender(1024); }),
              kClass + "::maximumFramesToRender (did set): 1024\n");
    EXPECT_EQ(unit->maximumFramesToRender(), 1024u);
    EXPECT_EQ(unit->kernelAdapter()->maximumFramesToRender(), 1024u);
    EXPECT_EQ(unit->effect()->auAudioUnit()->maximumFramesToRender(), 1024u);

    EXPECT_EQ(printed([&] { unit->setShouldBypassEffect(true); }), kClass + "::shouldBypassEffect (did set)\n");
    EXPECT_TRUE(unit->kernelAdapter()->shouldBypassEffect());
    EXPECT_TRUE(unit->shouldBypassEffect());
    printed([&] { unit->setShouldBypassEffect(false); });
    EXPECT_FALSE(unit->kernelAdapter()->shouldBypassEffect());

    // An event is queued so that reset can be shown to clear the monitor.
    unit->monitor()->addMonitoring(AUMIDIEventEx(AURenderEventMIDI, {0x90, 60, 100}, 3, 0));
    EXPECT_EQ(printed([&] { unit->reset(); }), kClass + "::reset()\n");
    // After reset no monitor events remain and both peak meters read zero.
    EXPECT_EQ(unit->getMonitorEvents(), nullptr);
    EXPECT_EQ(unit->getPeakInput(), 0.0f);
    EXPECT_EQ(unit->getPeakOutput(), 0.0f);
}

TEST(AudioUnitParameters, SetGetAndUpdate) {
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    // The value the tree already holds reaches the kernel once; a new one twice (tree and direct).
    EXPECT_EQ(printed([&] { unit->setParameter(16, 0.5f); }), kernelLine(16, 0.5));
    EXPECT_EQ(printed([&] { unit->setParameter(16, 0.25f); }), kernelLine(16, 0.25) + kernelLine(16, 0.25));
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(16)->value(), 0.25f);
    EXPECT_EQ(unit->getParameter(16), 0.25f);

    // Addresses the tree does not hold, and values that are not finite, change nothing.
    for (int32_t address : {29, 99, -1, std::numeric_limits<int32_t>::min()})
        EXPECT_EQ(printed([&] { unit->setParameter(address, 0.9f); }), "") << address;
    for (AUValue bad : {std::numeric_limits<AUValue>::quiet_NaN(), -std::numeric_limits<AUValue>::infinity()})
        EXPECT_EQ(printed([&] { unit->setParameter(7, bad); }), "");
    // 0.33 is parameter 7's default, so neither NaN nor minus infinity reached it.
    EXPECT_EQ(unit->getParameter(7), 0.33f);
    // Controller bindings stay within -1 .. 127.
    printed([&] { unit->setParameter(19, 300.0f); });
    // A request of 300 for this binding is clamped to 127.
    EXPECT_EQ(unit->getParameter(19), 127.0f);

    // got starts at 1.0, so reading 0.0 afterwards proves the miss returned 0.
    float got = 1.0f;
    EXPECT_EQ(printed([&] { got = unit->getParameter(99); }),
              kClass + "::getParameter() : ERROR: The parameter could not be found.\n");
    EXPECT_EQ(got, 0.0f);
    EXPECT_EQ(printed([&] { got = unit->getParameter(-5); }),
              kClass + "::getParameter() : ERROR: The parameter could not be found.\n");

    // The kernel's value is what getParameter reports, even when the tree was bypassed.
    printed([&] { unit->kernelAdapter()->setParameterEx(9, 0.75f); });
    EXPECT_EQ(unit->getParameter(9), 0.75f);

    std::string expected;
    // updateParameters pushes every tree parameter to the kernel in the tree's order, one line
    // each.
    for (const auto& p : unit->parameterTree()->allParameters())
        expected += kernelLine(static_cast<int>(p->address()), p->value());
    EXPECT_EQ(printed([&] { unit->updateParameters(); }), expected);
}

TEST(AudioUnitAllocation, StepsAndLinesWithoutHostBlocks) {
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    // The host sets stereo at 44100 Hz, asks for no buffer, allows 256 frames and sets parameter
    // 7. The output is discarded so only allocation is compared.
    printed([&] {
        (*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(44100.0, 2));
        (*unit->outputBusses())[0]->setShouldAllocateBuffer(false);
        unit->setMaximumFramesToRender(256);
        unit->setParameter(7, 0.6f);
    });
    std::string defaults;
    for (int a = 0; a < 29; ++a) defaults += kernelLine(a, unit->getParameter(a));
    // The allocation first pushes every parameter at its current value (7 at 0.6). It then reads
    // the buses, warns about each host block left unset, and reports the limiter's rates before
    // and after copying the host's format.
    const std::string expected =
        defaults + kClass + "::allocateRenderResources()\n" +
        kClass + "::outputBusses: 1\n" +
        kClass + "::outputBusses: 1\n" +
        kClass + ": WARNING: The property 'musicalContextBlock' is NOT defined.\n" +
        kClass + ": WARNING: The property 'transportStateBlock' is NOT defined.\n" +
        kClass + ": WARNING: The property 'scheduleMIDIEventBlock' is NOT defined.\n" +
        kClass + "::midiOutputEventBlock (get) \n" +
        kClass + "::midiOutputEventBlock (get) \n" +
        kClass + ": WARNING: The property 'midiOutputEventBlock' is NOT defined.\n" +
        kClass + ": Native wrapped unit input samplerate (prior): 44100.0.\n" +
        kClass + ": Native wrapped unit output samplerate (prior): 44100.0.\n" +
        kClass + "::outputBusses: 1\n" +
        kClass + "::outputBusses: 1\n" +
        kClass + ": New wrapped unit input samplerate: 44100.0.\n" +
        kClass + ": New wrapped unit output samplerate: 44100.0.\n";
    std::string first, second;
    first = printed([&] { ASSERT_TRUE(unit->allocateRenderResources().has_value()); });
    EXPECT_EQ(first, expected);
    // Every step runs again on a second allocation.
    second = printed([&] { ASSERT_TRUE(unit->allocateRenderResources().has_value()); });
    // A second allocation repeats each step and line rather than short-circuiting.
    EXPECT_EQ(second, first);

    const auto wrapped = unit->effect()->auAudioUnit();
    // The host turned buffer allocation off on this same bus, yet after allocation it is on.
    EXPECT_TRUE((*wrapped->outputBusses())[0]->shouldAllocateBuffer());
    EXPECT_TRUE(wrapped->renderResourcesAllocated());
    // These limiter settings are applied by allocation; an unallocated unit has an attack of
    // 0.012.
    EXPECT_EQ(unit->effect()->attackTime(), 0.03);
    EXPECT_EQ(unit->effect()->decayTime(), 0.06);
    EXPECT_EQ(unit->effect()->preGain(), -0.01);
    // The limiter's input bus is given the output's format, so both sides match.
    EXPECT_EQ(*(*wrapped->inputBusses())[0]->format(), *(*wrapped->outputBusses())[0]->format());
    // The kernel processes at the host's rate.
    EXPECT_EQ(unit->kernelAdapter()->kernel().getSamplerate(), 44100.0f);
    EXPECT_EQ(unit->getParameter(7), 0.6f);
    // getSamplerate reads output bus 0 (and logs that read).
    EXPECT_EQ(printed([&] { EXPECT_EQ(unit->getSamplerate(), 44100.0); }), kClass + "::outputBusses: 1\n");

    EXPECT_EQ(printed([&] { unit->deallocateRenderResources(); }), kClass + "::deallocateRenderResources()\n");
    EXPECT_FALSE(wrapped->renderResourcesAllocated());
}

TEST(AudioUnitAllocation, HostBlocksThatAreSetReadAsDefined) {
    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    printed([&] {
        // Only the musical context and MIDI output blocks are set; the transport state block stays
        // unset.
        unit->setMusicalContextBlock([](double*, double*, NSInteger*, double*, NSInteger*, double*) { return true; });
        unit->setMidiOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return noErr; });
    });
    const auto out = printed([&] { ASSERT_TRUE(unit->allocateRenderResources().has_value()); });
    EXPECT_NE(out.find(kClass + ": The property 'musicalContextBlock' is defined.\n"), std::string::npos);
    EXPECT_NE(out.find(kClass + ": WARNING: The property 'transportStateBlock' is NOT defined.\n"), std::string::npos);
    EXPECT_NE(out.find(kClass + ": The property 'midiOutputEventBlock' is defined.\n"), std::string::npos);
    // The kernel adapter records which host blocks exist, matching the allocation's log.
    EXPECT_TRUE(unit->kernelAdapter()->hasMusicalContextBlock());
    EXPECT_FALSE(unit->kernelAdapter()->hasTransportStateBlock());
}

TEST(AudioUnitAllocation, FailuresReachTheirWarningsAndStopBeforeTheParameters) {
    // A wrapped input bus that refuses the host's format: the warning, then the limiter cannot
    // allocate with two different rates.
    {
        auto unit = instantiateUnit();
        ASSERT_NE(unit, nullptr);
        printed([&] {
            (*unit->outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2));
            (*unit->inputBusses())[0]->setMaximumChannelCount(1);
        });
        std::expected<void, Error> result;
        const auto lines = splitLines(printed([&] { result = unit->allocateRenderResources(); }));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), kAudioUnitErr_FormatNotSupported);
        ASSERT_GE(lines.size(), 3u);
        // The warning is third from last: the input keeps 44100 Hz while the output takes 48000
        // Hz.
        EXPECT_EQ(lines[lines.size() - 3],
                  kClass + ": WARNING: The format could not be set to the wrapped unit: The format has more channels "
                           "than the bus supports..");
        EXPECT_EQ(lines[lines.size() - 2], kClass + ": New wrapped unit input samplerate: 44100.0.");
        EXPECT_EQ(lines.back(), kClass + ": New wrapped unit output samplerate: 48000.0.");
        // The attack is still its unallocated value, so the limiter settings were never applied.
        EXPECT_EQ(unit->effect()->attackTime(), 0.012);
    }
    // A frame count the limiter cannot allocate for.
    {
        auto unit = instantiateUnit();
        ASSERT_NE(unit, nullptr);
        // This is 2^20 + 1 = 1048577 frames, which the limiter refuses.
        printed([&] { unit->setMaximumFramesToRender((1u << 20) + 1); });
        std::expected<void, Error> result;
        const auto out = printed([&] { result = unit->allocateRenderResources(); });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), kAudioUnitErr_TooManyFramesToProcess);
        EXPECT_EQ(splitLines(out).back(), kClass + ": New wrapped unit output samplerate: 44100.0.");
        // No parameter line was printed, so the failure came before the parameters were pushed.
        EXPECT_EQ(out.find("unit received parameter"), std::string::npos);
        // preGain stays 0.0 rather than the -0.01 a successful allocation sets.
        EXPECT_EQ(unit->effect()->preGain(), 0.0);
    }
}

TEST(AudioUnitInstances, TwoUnitsAreIndependent) {
    auto a = instantiateUnit();
    auto b = instantiateUnit();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->kernelAdapter(), b->kernelAdapter());
    EXPECT_NE(a->effect()->auAudioUnit(), b->effect()->auAudioUnit());
    EXPECT_NE(a->parameterTree(), b->parameterTree());
    printed([&] {
        a->setParameter(7, 0.9f);
        // This writes to a's tree node directly, not through setParameter.
        a->parameterTree()->parameterWithAddress(19)->setValue(40.0f);
        a->setShouldBypassEffect(true);
        a->setMaximumFramesToRender(128);
    });
    EXPECT_EQ(a->getParameter(7), 0.9f);
    // b keeps every default: 0.33 for parameter 7, 15 for parameter 19, no bypass and 512 frames.
    EXPECT_EQ(b->getParameter(7), 0.33f);
    EXPECT_EQ(b->getParameter(19), 15.0f);
    EXPECT_FALSE(b->kernelAdapter()->shouldBypassEffect());
    EXPECT_EQ(b->effect()->auAudioUnit()->maximumFramesToRender(), 512u);
    // Only a is allocated, so only a's limiter takes the allocated attack of 0.03.
    allocateUnit(*a);
    EXPECT_EQ(a->effect()->attackTime(), 0.03);
    EXPECT_EQ(b->effect()->attackTime(), 0.012);
}
