/*
 * Exercises AudioUnitBase, the host wrapper that instantiates an audio unit node on an engine and
 * forwards the unit's MIDI output and parameter changes to a delegate. It also prints diagnostic
 * reports and saves or loads the unit's full state as property lists. A registered TestUnit is
 * shaped by the process-wide nextUnit() spec, which is read at each instantiation; TestWrapper
 * opens protected helpers, and RecordingDelegate records the callbacks. Printed output and
 * parameter callbacks are queued on the main queue, so drainMainQueue() both runs that work and
 * returns what was printed. The HostWrapper fixture resets the spec and drains the queue around
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioMixerNode.h"
#include "AudioUnits/AudioUnitBase.h"
#include "Common/Logging.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/Describe.h"
#include "Foundation/PropertyList.h"
#include "support/AllocationCounter.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "unit/KivoZellChorusExtension.h"

using kivo::test::drainMainQueue;

namespace {

// Matches the description registered for TestUnit and is what TestWrapper reports by default, so
// create() instantiates a TestUnit.
constexpr AudioComponentDescription kTestDescription{fourCC("aufx"), fourCC("wRAP"), fourCC("tEST"), 0, 0};
// Used together with registerKivoZellChorusExtension() for the full-state round trip on a real
// unit.
constexpr AudioComponentDescription kChorusDescription{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 0, 0};

// What the next instantiated test unit looks like.
struct UnitSpec {
    std::vector<std::string> midiNames;
    // Null leaves the unit without a tree, the case WithoutATree reports.
    std::shared_ptr<AUParameterTree> tree;
    int inputs = 1;
    int outputs = 1;
};
// A function-local static, so the spec persists across tests. TestUnit::make reads it at
// instantiation, so a test must set it before create(); the fixture resets it and installs the
// two-parameter tree.
UnitSpec& nextUnit() {
    static UnitSpec spec;
    return spec;
}

class TestUnit : public AUAudioUnit {
public:
    // The constructor is private, hence shared_ptr over new. A failed initWithComponentDescription
    // returns its error instead of the unit.
    static std::expected<std::shared_ptr<AUAudioUnit>, Error> make(const AudioComponentDescription& description,
                                                                   AudioComponentInstantiationOptions options) {
        std::shared_ptr<TestUnit> unit(new TestUnit(nextUnit()));
        if (auto done = unit->initWithComponentDescription(description, options); !done)
            return std::unexpected(done.error());
        return unit;
    }
    // A unit outside the registry: no component, no names.
    static std::shared_ptr<TestUnit> unregistered(int inputs, int outputs) {
        // Starts from a default spec, so the unit has no tree and no MIDI names, and it is never
        // initialized with a description.
        UnitSpec spec;
        spec.inputs = inputs;
        spec.outputs = outputs;
        return std::shared_ptr<TestUnit>(new TestUnit(spec));
    }
    // Returns the names copied at construction, so later changes to nextUnit() leave existing
    // units alone.
    std::vector<std::string> midiOutputNames() const override { return names_; }
    // The state lives only in `state`; an empty optional means the unit has none.
    std::optional<AUAudioUnitState> fullState() override { return state; }
    void setFullState(std::optional<AUAudioUnitState> s) override { state = std::move(s); }
    // Refuses a state holding the key "refuse", with a line that says so.
    bool applyFullState(const std::optional<AUAudioUnitState>& s) override {
        // A state holding the key "refuse" is rejected and `state` is kept, which
        // FailedLoadsLeaveTheUnitAlone relies on; any other state replaces it whole.
        if (s && s->contains("refuse")) {
            safeprint("TestUnit: the state is refused");
            return false;
        }
        setFullState(s);
        return true;
    }

    // Public so tests can set and read the state directly through unitOf().
    std::optional<AUAudioUnitState> state;

private:
    // Every bus gets the same 48 kHz stereo standard format, and the tree is set only when the
    // spec has one.
    explicit TestUnit(const UnitSpec& spec) : names_(spec.midiNames) {
        auto busses = [](int count) {
            std::vector<std::shared_ptr<AUAudioUnitBus>> out;
            for (int i = 0; i < count; ++i)
                out.push_back(std::make_shared<AUAudioUnitBus>(AVAudioFormat::standardFormat(48000.0, 2)));
            return out;
        };
        setBusArrays(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input, busses(spec.inputs)),
                     std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output, busses(spec.outputs)));
        if (spec.tree) setParameterTree(spec.tree);
    }
    std::vector<std::string> names_;
};

// The static local registers the component once per process, even though SetUp calls this before
// every test.
void registerTestUnit() {
    static const AudioComponent component =
        AudioComponentRegistry::shared().registerComponent(kTestDescription, "tEST: Wrapped", 1, TestUnit::make);
    (void)component;
}

// Wraps the test unit (or the chorus) and opens the protected parts to the tests.
class TestWrapper : public AudioUnitBase {
public:
    // The description returned by nodeDescription() defaults to the test unit; the chorus test
    // passes its own to get the chorus instead.
    TestWrapper(Key key, std::shared_ptr<AVAudioEngine> engine, AudioComponentDescription description = kTestDescription)
        : AudioUnitBase(key, std::move(engine)), description_(description) {}
    using AudioUnitBase::extractParameters;
    using AudioUnitBase::findParameter;
    using AudioUnitBase::parameters;
    using AudioUnitBase::parameterTree;
    using AudioUnitBase::verboseFlags;
    using AudioUnitBase::verboseParameterKind;

protected:
    AudioComponentDescription nodeDescription() const override { return description_; }

private:
    AudioComponentDescription description_;
};

// `data` is the caller's pointer, not a copy; tests compare it with the sent array's address to
// show the bytes arrive untouched.
struct MIDIEvent {
    AudioUnitBase* unit;
    AUEventSampleTime sampleTime;
    uint8_t cable;
    NSInteger length;
    const uint8_t* data;
};

// Records what arrives; the MIDI list is reserved so that recording does not allocate.
class RecordingDelegate : public AudioUnitBaseDelegate {
public:
    // Reserving 64 entries keeps push_back from allocating while fewer are recorded, which
    // MIDIOnTheRenderThreadDoesNotAllocate needs.
    RecordingDelegate() { midi.reserve(64); }
    // Also prints "<created>" so the create test can see that the delegate is told after the
    // diagnostic report.
    void onAudioUnitCreated(AudioUnitBase& unit) override {
        created.push_back(&unit);
        safeprint("<created>");
    }
    void onAudioUnitMIDI(AudioUnitBase& unit, AUEventSampleTime sampleTime, uint8_t cable, NSInteger length,
                         const uint8_t* data) override {
        midi.push_back({&unit, sampleTime, cable, length, data});
    }
    void onAudioUnitParameter(AudioUnitBase& unit, AUParameterAddress address, AUValue value) override {
        parameters.push_back({&unit, address, value});
    }
    struct Change {
        AudioUnitBase* unit;
        AUParameterAddress address;
        AUValue value;
    };
    std::vector<AudioUnitBase*> created;
    std::vector<MIDIEvent> midi;
    std::vector<Change> parameters;
};

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Index of the first line equal to `line` at or after `from`, or npos if there is none.
size_t indexOf(const std::vector<std::string>& all, const std::string& line, size_t from = 0) {
    for (size_t i = from; i < all.size(); ++i)
        if (all[i] == line) return i;
    return std::string::npos;
}

// Restarts the search one character after each match, so overlapping matches count too: "aaa"
// holds "aa" twice.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::shared_ptr<AUParameter> parameter(const char* id, AUParameterAddress address,
                                       AudioUnitParameterOptions flags = 0,
                                       AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic,
                                       std::optional<std::string> unitName = std::nullopt,
                                       std::optional<std::vector<std::string>> strings = std::nullopt) {
    // Every test parameter has the range 0 to 1 and the display name "Name " followed by its id.
    return AUParameterTree::createParameter(id, std::string("Name ") + id, address, 0.0f, 1.0f, unit,
                                            std::move(unitName), flags, std::move(strings), std::nullopt);
}

// A tree with one group "kGlobal" of two parameters at addresses 0 and 1.
std::shared_ptr<AUParameterTree> twoParameterTree() {
    // "a" is readable and writable in decibels, with the unit name "dB" and the value strings x
    // and y; "b" keeps the defaults. This gives the two report blocks that
    // TreeReportOfOneGroupOfTwo expects.
    return AUParameterTree::createTree({AUParameterTree::createGroup(
        "kGlobal", "Global",
        {parameter("a", 0, kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable,
                   kAudioUnitParameterUnit_Decibels, "dB", std::vector<std::string>{"x", "y"}),
         parameter("b", 1)})});
}

class HostWrapper : public ::testing::Test {
protected:
    // Registers the component, resets the spec with the default tree, and drains leftovers so
    // earlier output cannot reach this test's drains.
    void SetUp() override {
        registerTestUnit();
        nextUnit() = UnitSpec{};
        nextUnit().tree = twoParameterTree();
        drainMainQueue();
    }
    void TearDown() override {
        // Reset again so tests outside the fixture see a default spec.
        nextUnit() = UnitSpec{};
        drainMainQueue();
    }
    // The delegate is set before create() so it receives onAudioUnitCreated; the drain consumes
    // the creation report.
    std::shared_ptr<TestWrapper> made(std::shared_ptr<AudioUnitBaseDelegate> delegate = nullptr) {
        auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
        if (delegate) wrapper->setDelegate(std::move(delegate));
        wrapper->create("ctx");
        drainMainQueue();
        return wrapper;
    }
    // A fresh engine for each test.
    std::shared_ptr<AVAudioEngine> engine = std::make_shared<AVAudioEngine>();
};

// MARK: Life cycle

TEST_F(HostWrapper, CreatePrintsItsStepsInOrderThenTellsTheDelegate) {
    // The unit reports two MIDI output names, so create() prints them and installs a MIDI block.
    nextUnit().midiNames = {"Out A", "Out B"};
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->setDelegate(delegate);
    wrapper->create("my host");
    const auto out = outputLines(drainMainQueue());

    const std::string separator = "AudioUnitBase::nodeDiagnostics(): ---------------------------------------------";
    const std::vector<std::string> milestones = {
        " - 'Out A'",
        " - 'Out B'",
        "AudioUnitBase:create(): The audio unit reports MIDI output names. Assigning a handling block.",
        "AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (my host): ",
        "AudioUnitBase::extractParameters(): Extracting the parameter tree for my host, level 0: ",
        "AudioUnitBase::makeParameters(): Connected parameters to the observer (my host).",
        separator,
        " - node name: Wrapped",
        " -- unit context name: my host",
        " - node last render time: <AVAudioTime",  // prefix, checked below
        separator,
        "<created>",
    };
    // Each milestone is searched as a prefix from just past the previous match, so their order is
    // enforced while other lines may sit between them.
    size_t at = 0;
    for (const auto& expected : milestones) {
        const auto found = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
                                        [&](const std::string& line) { return line.rfind(expected, 0) == 0; });
        ASSERT_NE(found, out.end()) << "missing in order: " << expected;
        at = static_cast<size_t>(found - out.begin()) + 1;
    }
    // Reaching out.size() means "<created>" was the last line printed.
    EXPECT_EQ(at, out.size()) << "the delegate is told last";
    ASSERT_EQ(delegate->created.size(), 1u);
    EXPECT_EQ(delegate->created[0], wrapper.get());
    EXPECT_EQ(wrapper->audioUnit()->contextName(), std::optional<std::string>("my host"));
    EXPECT_EQ(wrapper->contextName(), "my host");

    // The installed callback reaches the delegate with the bytes untouched.
    const auto block = wrapper->audioUnit()->midiOutputEventBlock();
    ASSERT_TRUE(block);
    const uint8_t note[3] = {0x90, 60, 100};
    EXPECT_EQ(block(42, 1, 3, note), 0);
    ASSERT_EQ(delegate->midi.size(), 1u);
    EXPECT_EQ(delegate->midi[0].data, note);

    // create() also attached the node to the fixture's engine.
    auto attached = engine->attachedNodes();
    EXPECT_NE(std::find(attached.begin(), attached.end(), wrapper->audioNode()), attached.end());
}

TEST_F(HostWrapper, UnitWithoutMIDINamesKeepsItsCallbackAndPrintsNoNames) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->create("plain");
    const auto out = drainMainQueue();
    EXPECT_EQ(out.find(" - '"), std::string::npos);
    EXPECT_EQ(out.find("Assigning a handling block"), std::string::npos);
    // Without names no block is installed, and the wrapper does not count as a MIDI receiver.
    EXPECT_FALSE(wrapper->audioUnit()->midiOutputEventBlock());
    EXPECT_FALSE(wrapper->isMIDIReceiver());
}

// The block and node are kept outside the scope. The wrapper's only holders are the scope and the
// process's current-wrapper slot until init() replaces it.
TEST_F(HostWrapper, MIDICallbackDoesNotKeepTheWrapperAlive) {
    nextUnit().midiNames = {"Out"};
    std::weak_ptr<TestWrapper> weak;
    AUMIDIOutputEventBlock block;
    std::shared_ptr<AVAudioUnit> node;
    {
        auto wrapper = made();
        weak = wrapper;
        node = wrapper->avAudioUnit();
        block = node->auAudioUnit()->midiOutputEventBlock();
        AudioUnitBase::init(engine);  // replaces the process's current wrapper
    }
    drainMainQueue();
    // After the drain nothing keeps the wrapper, so the block holds no strong reference to it.
    EXPECT_TRUE(weak.expired());
    const uint8_t note[3] = {0x90, 60, 100};
    // A call after that still returns 0 and prints nothing.
    EXPECT_EQ(block(0, 0, 3, note), 0);
    EXPECT_EQ(drainMainQueue(), "");
}

TEST_F(HostWrapper, CreateWithoutEngineMakesNoNode) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    // Without an engine, create() only records the context name and reports the error; destroy()
    // reports it as well.
    wrapper->setEngine(nullptr);
    wrapper->create("lonely");
    EXPECT_EQ(drainMainQueue(), "AudioUnitBase::create(): ERROR: Engine is nil.\n");
    EXPECT_EQ(wrapper->contextName(), "lonely");
    EXPECT_FALSE(wrapper->avAudioUnit());
    wrapper->destroy();
    EXPECT_EQ(drainMainQueue(), "AudioUnitBase::destroy(): ERROR: Engine is nil.\n");
}

// A second create() makes a new node without detaching the first, so both stay attached.
TEST_F(HostWrapper, SecondCreateLeavesTheFirstNodeAttached) {
    auto wrapper = made();
    const auto first = wrapper->avAudioUnit();
    wrapper->create("again");
    drainMainQueue();
    const auto attached = engine->attachedNodes();
    EXPECT_NE(std::find(attached.begin(), attached.end(), first), attached.end());
    EXPECT_NE(std::find(attached.begin(), attached.end(), wrapper->avAudioUnit()), attached.end());
    EXPECT_NE(first, wrapper->avAudioUnit());
}

TEST_F(HostWrapper, DestroyDetachesAndKeepsTheRest) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    // destroy() before any create() is silent.
    wrapper->destroy();
    EXPECT_EQ(drainMainQueue(), "");

    auto delegate = std::make_shared<RecordingDelegate>();
    wrapper->setDelegate(delegate);
    wrapper->create("ctx");
    drainMainQueue();
    const auto node = wrapper->avAudioUnit();
    const auto mixer = engine->mainMixerNode();
    engine->connect(node, mixer, nullptr);
    drainMainQueue();
    const auto unit = wrapper->audioUnit();
    const auto tree = wrapper->parameterTree();

    // Destroying twice is silent. The node leaves the engine and avAudioUnit() becomes null, while
    // the delegate, context name, tree and parameter list stay.
    wrapper->destroy();
    wrapper->destroy();
    EXPECT_EQ(drainMainQueue(), "");
    EXPECT_FALSE(wrapper->avAudioUnit());
    const auto attached = engine->attachedNodes();
    EXPECT_EQ(std::find(attached.begin(), attached.end(), node), attached.end());
    EXPECT_EQ(wrapper->delegate(), delegate);
    EXPECT_EQ(wrapper->contextName(), "ctx");
    EXPECT_EQ(wrapper->parameterTree(), tree);
    EXPECT_EQ(wrapper->parameters().size(), 2u);

    // The observer stays registered: a change still reaches the delegate.
    tree->parameterWithAddress(1)->setValue(0.5f);
    drainMainQueue();
    // The change still reaches the delegate after the drain, because the observer stays on the
    // tree.
    EXPECT_EQ(delegate->parameters.size(), 1u);
    (void)unit;
}

TEST_F(HostWrapper, WritingTheComputedProperties) {
    auto wrapper = made();
    const auto node = wrapper->avAudioUnit();
    // Clearing the unit does not touch the node, so avAudioUnit() still returns it.
    wrapper->setAudioUnit(nullptr);
    EXPECT_EQ(wrapper->avAudioUnit(), node);
    // A mixer node is not an audio unit node, so avAudioUnit() and audioUnit() are both null until
    // a unit node is set back.
    wrapper->setAudioNode(std::make_shared<AVAudioMixerNode>());
    EXPECT_FALSE(wrapper->avAudioUnit());
    EXPECT_FALSE(wrapper->audioUnit());
    wrapper->setAudioNode(node);
    EXPECT_EQ(wrapper->avAudioUnit(), node);
}

// MARK: MIDI

TEST_F(HostWrapper, MIDIReachesTheDelegateOnlyForStatusBytes) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto withDelegate = AudioUnitBase::init<TestWrapper>(engine);
    withDelegate->setDelegate(delegate);
    auto without = AudioUnitBase::init<TestWrapper>(engine);
    drainMainQueue();

    struct Case {
        uint8_t first;
        NSInteger length;
        bool reaches;
    };
    // Only messages with a length above zero and a first byte with the top bit set (0x80 and 0xF8
    // here) reach the delegate; midi() returns 0 in every case.
    for (const Case c : {Case{0x00, 1, false}, Case{0x7F, 1, false}, Case{0x80, 3, true}, Case{0xF8, 1, true},
                         Case{0x90, 0, false}}) {
        SCOPED_TRACE(static_cast<int>(c.first));
        const uint8_t bytes[3] = {c.first, 64, 1};
        delegate->midi.clear();
        EXPECT_EQ(withDelegate->midi(-7, 3, c.length, bytes), 0);
        EXPECT_EQ(drainMainQueue(), "");
        ASSERT_EQ(delegate->midi.size(), c.reaches ? 1u : 0u);
        if (c.reaches) {
            const auto& e = delegate->midi[0];
            EXPECT_EQ(e.unit, withDelegate.get());
            EXPECT_EQ(e.sampleTime, -7);
            EXPECT_EQ(e.cable, 3);
            EXPECT_EQ(e.length, c.length);
            EXPECT_EQ(e.data, bytes);
        }
        EXPECT_EQ(without->midi(0, 0, c.length, bytes), 0);
        // The wrapper without a delegate warns exactly for the messages that would have reached
        // one.
        EXPECT_EQ(drainMainQueue(), c.reaches ? "WARNING: No delegate defined for Audio Unit MIDI messages.\n" : "");
    }
    // Null data with length 1 passes nothing on and prints nothing.
    EXPECT_EQ(without->midi(0, 0, 1, nullptr), 0);
    EXPECT_EQ(drainMainQueue(), "");
}

// midi_static() goes to externalAudioUnit(), the wrapper made last by init(), so the first
// wrapper's delegate hears nothing.
TEST_F(HostWrapper, StaticMIDIReachesOnlyTheLatestWrapper) {
    auto first = AudioUnitBase::init<TestWrapper>(engine);
    auto firstDelegate = std::make_shared<RecordingDelegate>();
    first->setDelegate(firstDelegate);
    auto second = AudioUnitBase::init<TestWrapper>(engine);
    auto secondDelegate = std::make_shared<RecordingDelegate>();
    second->setDelegate(secondDelegate);
    EXPECT_EQ(AudioUnitBase::externalAudioUnit(), second);

    const uint8_t note[3] = {0x90, 1, 2}, data[1] = {0x10}, zero[1] = {0x00};
    // Of these four calls only the note passes: 0x10 and 0x00 lack the top bit, and the last has
    // length 0.
    EXPECT_EQ(midi_static(5, 0, 3, note), 0);
    EXPECT_EQ(midi_static(5, 0, 1, data), 0);
    EXPECT_EQ(midi_static(5, 0, 1, zero), 0);
    EXPECT_EQ(midi_static(5, 0, 0, note), 0);
    EXPECT_EQ(drainMainQueue(), "");
    EXPECT_TRUE(firstDelegate->midi.empty());
    ASSERT_EQ(secondDelegate->midi.size(), 1u);
    EXPECT_EQ(secondDelegate->midi[0].data, note);
}

// Exits with 0 when midi_static() warns for the first bytes 0x90 and 0x01 and not for 0.
void staticMIDIWithoutWrapper() {
    const uint8_t note[1] = {0x90};
    const uint8_t data[1] = {0x01};
    const uint8_t zero[1] = {0x00};
    midi_static(0, 0, 1, note);
    midi_static(0, 0, 1, data);
    midi_static(0, 0, 1, zero);
    const auto out = drainMainQueue();
    // The result leaves the child process only as its exit code: 0 when exactly two warnings were
    // printed.
    std::exit(count(out, "WARNING: No delegate defined for Audio Unit MIDI messages.\n") == 2 ? 0 : 1);
}

// Runs in a fresh process (the death-test child), where no wrapper has been made yet.
TEST(HostWrapperDeathTest, StaticMIDIWithoutAWrapperWarnsForEveryNonZeroFirstByte) {
    // The threadsafe style re-runs the test binary for the child, so the child starts with no
    // wrapper made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(staticMIDIWithoutWrapper(), ::testing::ExitedWithCode(0), "");
}

TEST_F(HostWrapper, MIDIOnTheRenderThreadDoesNotAllocate) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->setDelegate(delegate);
    auto bare = AudioUnitBase::init<TestWrapper>(engine);
    const uint8_t note[3] = {0x90, 60, 100};
    size_t allocations = 0;
    {
        // Both calls run inside the render-thread scope with allocations counted; the second one,
        // without a delegate, still warns.
        kivo::RenderThreadScope render;
        kivo::test::AllocationCounter counter;
        wrapper->midi(1, 0, 3, note);
        bare->midi(1, 0, 3, note);  // the warning goes through the render-safe path
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(delegate->midi.size(), 1u);
    // The warning surfaces only when the main queue is drained.
    EXPECT_EQ(drainMainQueue(), "WARNING: No delegate defined for Audio Unit MIDI messages.\n");
}

// MARK: Parameters

TEST_F(HostWrapper, SetAndGetByAddress) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = made(delegate);
    // setParameter() returns true for a known address. The delegate hears of the change only after
    // the drain, but getParameter() sees the value at once.
    EXPECT_TRUE(wrapper->setParameter(1, 0.25f));
    EXPECT_TRUE(delegate->parameters.empty()) << "changes arrive on the main queue only";
    EXPECT_EQ(drainMainQueue(), "");
    ASSERT_EQ(delegate->parameters.size(), 1u);
    EXPECT_EQ(delegate->parameters[0].unit, wrapper.get());
    EXPECT_EQ(delegate->parameters[0].address, 1u);
    EXPECT_EQ(delegate->parameters[0].value, 0.25f);
    EXPECT_EQ(wrapper->getParameter(1), 0.25f);

    // Unchecked: a value outside the range goes on as it is.
    wrapper->setParameter(0, 7.5f);
    // 7.5 lies outside 0…1 yet is stored as written.
    EXPECT_EQ(wrapper->getParameter(0), 7.5f);

    struct Case {
        int64_t address;
        const char* number;
    };
    // Unknown addresses, negative ones included, fail: set returns false, get returns 0, and each
    // call prints its own error line.
    for (const Case c : {Case{5, "5"}, Case{-1, "-1"}}) {
        EXPECT_FALSE(wrapper->setParameter(c.address, 0.5f));
        EXPECT_EQ(wrapper->getParameter(c.address), 0.0f);
        EXPECT_EQ(drainMainQueue(), std::string("AudioUnitBase::setParameter(): ERROR: The parameter address ") +
                                        c.number + " is not there in ctx.\n" +
                                        "AudioUnitBase::getParameter(): ERROR: The parameter address " + c.number +
                                        " is not therein ctx.\n");
    }
    // Only the two successful writes were reported.
    EXPECT_EQ(delegate->parameters.size(), 2u);
}

TEST_F(HostWrapper, WithoutATree) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    // Before create() there is no unit, so the context name prints empty and set and get report a
    // missing tree.
    wrapper->makeParameters();
    wrapper->setParameter(0, 1.0f);
    EXPECT_EQ(wrapper->getParameter(0), 0.0f);
    EXPECT_EQ(drainMainQueue(),
              "AudioUnitBase::makeParameters(): ERROR: The audio unit () is nil.\n"
              "AudioUnitBase::setParameter(): ERROR: The parameter tree is not initialized.\n"
              "AudioUnitBase::getParameter(): ERROR: The parameter tree is not initialized.\n");
    EXPECT_FALSE(wrapper->findParameter(0));

    // With no tree in the spec, create() reports the failed retrieval and goes on to the node
    // report.
    nextUnit().tree = nullptr;
    wrapper->create("bare");
    const auto out = drainMainQueue();
    EXPECT_NE(out.find("AudioUnitBase::makeParameters(): Retriving parameters from the audio unit (bare): \n"
                       "AudioUnitBase::makeParameters(): ERROR: Calling up parameter tree from the audio unit (bare) "
                       "failed.\n\nAudioUnitBase::nodeDiagnostics()"),
              std::string::npos)
        << out;
}

// A queued observer change keeps the wrapper alive until the main queue runs it. Once the wrapper
// is gone, a later change prints an error and does not reach the delegate.
TEST_F(HostWrapper, ObserverAfterTheWrapperIsGone) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = made(delegate);
    const auto tree = wrapper->parameterTree();
    std::weak_ptr<TestWrapper> weak = wrapper;

    tree->parameterWithAddress(0)->setValue(0.5f);  // queued while the wrapper lives
    wrapper.reset();
    AudioUnitBase::init(engine);  // drops the process's hold on it
    EXPECT_FALSE(weak.expired()) << "the queued change keeps it";
    EXPECT_EQ(drainMainQueue(), "");
    ASSERT_EQ(delegate->parameters.size(), 1u);
    EXPECT_EQ(delegate->parameters[0].value, 0.5f);
    EXPECT_TRUE(weak.expired());

    tree->parameterWithAddress(1)->setValue(0.75f);
    EXPECT_EQ(drainMainQueue(), "AudioUnitBase::observer(): ERROR: Weak self is nil.\n");
    EXPECT_EQ(delegate->parameters.size(), 1u);
}

// create() already ran makeParameters(); this second call adds a second observer, so one write
// reaches the delegate twice.
TEST_F(HostWrapper, EveryMakeParametersAddsAnObserver) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = made(delegate);
    wrapper->makeParameters();
    drainMainQueue();
    wrapper->setParameter(0, 0.5f);
    drainMainQueue();
    EXPECT_EQ(delegate->parameters.size(), 2u);

    // Without a delegate a change prints nothing.
    wrapper->setDelegate(nullptr);
    wrapper->setParameter(0, 0.25f);
    EXPECT_EQ(drainMainQueue(), "");
}

// An address of -1 does not match the largest unsigned address. Of the two parameters at address
// 9, the first in tree order is returned.
TEST_F(HostWrapper, FindParameterComparesSignedWithUnsignedByValue) {
    const auto largest = std::numeric_limits<AUParameterAddress>::max();
    auto firstOfTwo = parameter("first", 9);
    nextUnit().tree = AUParameterTree::createTree(
        {AUParameterTree::createGroup("g", "G", {parameter("top", largest), firstOfTwo, parameter("second", 9)})});
    auto wrapper = made();
    EXPECT_EQ(wrapper->parameters().size(), 3u);
    EXPECT_FALSE(wrapper->findParameter(-1));
    EXPECT_EQ(wrapper->findParameter(9), firstOfTwo);
    EXPECT_FALSE(wrapper->findParameter(10));
}

// MARK: Parameter tree report

TEST_F(HostWrapper, TreeReportOfOneGroupOfTwo) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->setContextName("ctx");
    const auto tree = twoParameterTree();
    // At level 0 the group's parameters print first, each indented by one tab, then the line "->
    // kGlobal", then the recursion into level 1.
    wrapper->extractParameters(tree.get(), 0);
    // 3221225472 is 0xC0000000, which FlagsAreDecodedBitByBit lists as readable and writable.
    EXPECT_EQ(drainMainQueue(),
              "AudioUnitBase::extractParameters(): Extracting the parameter tree for ctx, level 0: \n"
              "\n"
              "\tAudioUnitBase::printParameter(): Folllowing AU parameter ctx was found... \n"
              "\t- address: 0\n"
              "\t- displayName: Name a\n"
              "\t- value: 0.0\n"
              "\t- options: AudioUnitParameterOptions(rawValue: 3221225472)\n"
              "\t- The flag value includes the following flags... \n"
              "\t - flag_IsReadable\n"
              "\t - flag_IsWritable\n"
              "\t- maxValue: 1.0\n"
              "\t- minValue: 0.0\n"
              "\t- unit: (type 13) decibels\n"
              "\t- unitName: dB\n"
              "\t- valueStrings: [\"x\", \"y\"]\n"
              "\n"
              "\tAudioUnitBase::printParameter(): Folllowing AU parameter ctx was found... \n"
              "\t- address: 1\n"
              "\t- displayName: Name b\n"
              "\t- value: 0.0\n"
              "\t- options: AudioUnitParameterOptions(rawValue: 0)\n"
              "\t- The flag value includes the following flags... \n"
              "\t- maxValue: 1.0\n"
              "\t- minValue: 0.0\n"
              "\t- unit: (type 0) generic\n"
              "\t- unitName: \n"
              "\t- valueStrings: []\n"
              "-> kGlobal\n"
              "\tAudioUnitBase::extractParameters(): Extracting the parameter tree for ctx, level 1: \n");

    // A null tree prints the header and a no-children line.
    wrapper->extractParameters(nullptr, 0);
    EXPECT_EQ(drainMainQueue(),
              "AudioUnitBase::extractParameters(): Extracting the parameter tree for ctx, level 0: \n"
              "AudioUnitBase::extractParameters(): The parameter group for ctx has no children.\n");

    // Parameters straight in the tree are passed over.
    const auto flat = AUParameterTree::createTree({parameter("p", 3)});
    // Top-level parameters outside any group print nothing after the header.
    wrapper->extractParameters(flat.get(), 0);
    EXPECT_EQ(drainMainQueue(), "AudioUnitBase::extractParameters(): Extracting the parameter tree for ctx, level 0: \n");
}

TEST_F(HostWrapper, NestedGroupPrintsItsParameterAtEachLevel) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->setContextName("ctx");
    const auto tree = AUParameterTree::createTree({AUParameterTree::createGroup(
        "A", "A", {AUParameterTree::createGroup("B", "B", {parameter("p", 4, kAudioUnitParameterFlag_IsReadable)})})});
    // p is printed while walking A and again while walking B, one tab deeper each time; group
    // paths join the names with dots.
    wrapper->extractParameters(tree.get(), 0);
    const auto out = outputLines(drainMainQueue());
    std::vector<size_t> blocks;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].find("printParameter()") != std::string::npos) blocks.push_back(i);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(out[blocks[0]].rfind("\tAudioUnitBase::printParameter()", 0), 0u);
    EXPECT_EQ(out[blocks[1]].rfind("\t\tAudioUnitBase::printParameter()", 0), 0u);
    // A block's header is followed by the address, display name, value and options lines, so +5 is
    // the flag header and +6 the first flag.
    EXPECT_EQ(out[blocks[1] + 5], "\t\t- The flag value includes the following flags... ");
    EXPECT_EQ(out[blocks[1] + 6], "\t\t - flag_IsReadable");
    const auto a = indexOf(out, "-> A"), b = indexOf(out, "\t-> A.B");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(blocks[0], a);
    EXPECT_LT(a, blocks[1]);
    EXPECT_LT(blocks[1], b);
    // The last line is the header for level 2, below B.
    EXPECT_EQ(out.back(), "\t\tAudioUnitBase::extractParameters(): Extracting the parameter tree for ctx, level 2: ");
}

// Names are matched bit by bit, so one display value can yield several names; 0x30000 lists three.
// The last row sets only bits without names, so only the header line appears.
TEST_F(HostWrapper, FlagsAreDecodedBitByBit) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    struct Case {
        AudioUnitParameterOptions flags;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {}},
        {0xC0000000u, {"flag_IsReadable", "flag_IsWritable"}},
        {0x30000u, {"flag_DisplaySquareRoot", "flag_DisplaySquared", "flag_DisplayCubed"}},
        {0x50000u, {"flag_DisplaySquareRoot", "flag_DisplayCubeRoot", "flag_DisplayExponential"}},
        {0x70000u,
         {"flag_DisplaySquareRoot", "flag_DisplaySquared", "flag_DisplayCubed", "flag_DisplayCubeRoot",
          "flag_DisplayExponential"}},
        {0x470000u,
         {"flag_DisplayMask", "flag_DisplaySquareRoot", "flag_DisplaySquared", "flag_DisplayCubed",
          "flag_DisplayCubeRoot", "flag_DisplayExponential", "flag_DisplayLogarithmic"}},
        {0x10u | 0x2000u | 0x1000000u, {"flag_CFNameRelease", "flag_OmitFromPresets", "flag_NonRealTime"}},
        {0x0F | 0x1FE0 | 0x80000, {}},  // bits that have no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // The second argument sets the indent to two tabs.
        wrapper->verboseFlags(c.flags, 2);
        std::string expected = "\t\t- The flag value includes the following flags... \n";
        for (const auto& name : c.names) expected += "\t\t - " + name + "\n";
        EXPECT_EQ(drainMainQueue(), expected);
    }
}

TEST_F(HostWrapper, UnitKindNames) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    struct Case {
        uint32_t raw;
        const char* name;
    };
    // Kinds 27 and above print as unknown.
    for (const Case c : {Case{0, "generic"}, Case{13, "decibels"}, Case{22, "BPM"}, Case{26, "customUnit"},
                         Case{27, "unknown parameter kind"}, Case{0xFFFFFFFFu, "unknown parameter kind"}})
        EXPECT_EQ(wrapper->verboseParameterKind(static_cast<AudioUnitParameterUnit>(c.raw)), c.name) << c.raw;
}

TEST_F(HostWrapper, ValueStringsAreEscaped) {
    nextUnit().tree = AUParameterTree::createTree({AUParameterTree::createGroup(
        "g", "G",
        {parameter("q", 0, 0, static_cast<AudioUnitParameterUnit>(27), std::nullopt,
                   std::vector<std::string>{"say \"hi\"", "back\\slash"})})});
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    wrapper->create("c");
    const auto out = drainMainQueue();
    // Quotes and backslashes inside value strings are escaped with a backslash.
    EXPECT_NE(out.find("\t- valueStrings: [\"say \\\"hi\\\"\", \"back\\\\slash\"]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t- unit: (type 27) unknown parameter kind\n"), std::string::npos);
}

// MARK: Unit, bus and node reports

TEST_F(HostWrapper, UnitReportHasFifteenLinesPerBus) {
    // A unit report has 41 lines plus 15 per bus, so 2 inputs and 3 outputs give 41 + 75 = 116
    // lines.
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    struct Case {
        int inputs, outputs;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 3}}) {
        const auto unit = TestUnit::unregistered(c.inputs, c.outputs);
        wrapper->unitDiagnostics(*unit);
        const auto out = outputLines(drainMainQueue());
        EXPECT_EQ(out.size(), 41u + 15u * static_cast<size_t>(c.inputs + c.outputs));
        const auto type = indexOf(out, " -- unit input bus type: " + kivo::describe(static_cast<NSInteger>(AUAudioUnitBusType::Input)));
        ASSERT_NE(type, std::string::npos);
        // With no input bus, the line after the input bus type is the first of the middle unit
        // lines.
        if (c.inputs == 0) {
            EXPECT_EQ(out[type + 1].rfind(" -- unit music device: ", 0), 0u);
        } else {
            for (size_t i = 0; i < 15; ++i) EXPECT_EQ(out[type + 1 + i].rfind(" --- bus 0 ", 0), 0u) << out[type + 1 + i];
        }
        // A unit without a component has no names, and they print as "none".
        EXPECT_NE(indexOf(out, " -- unit name: none"), std::string::npos);
        EXPECT_NE(indexOf(out, " -- unit short name: none"), std::string::npos);
        EXPECT_NE(indexOf(out, " -- unit component name: none"), std::string::npos);
        EXPECT_NE(indexOf(out, " -- unit context name: none"), std::string::npos);
        EXPECT_NE(indexOf(out, " -- unit manufacturer name: none"), std::string::npos);
        EXPECT_NE(indexOf(out, " -- unit midi output names:[]"), std::string::npos);
        // These four values never print "none", even when unset.
        for (const auto& line : out) {
            if (line.rfind(" -- unit current preset: ", 0) == 0 || line.rfind(" -- unit parameter tree: ", 0) == 0 ||
                line.rfind(" -- unit midi output event block: ", 0) == 0 || line.rfind(" -- unit channel map: ", 0) == 0) {
                EXPECT_EQ(line.find("none"), std::string::npos) << line;
            }
        }
    }
    const auto unit = TestUnit::unregistered(1, 1);
    unit->setMidiOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) -> OSStatus { return 0; });
    wrapper->unitDiagnostics(*unit);
    const auto out = outputLines(drainMainQueue());
    // With a block set, one input and one output bus give 41 + 30 = 71 lines.
    EXPECT_EQ(out.size(), 71u);
    EXPECT_NE(indexOf(out, " -- unit midi output event block: Optional((Function))"), std::string::npos);
}

TEST_F(HostWrapper, NodeReport) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    // Before create() there is no node, so nothing is printed.
    wrapper->nodeDiagnostics();
    EXPECT_EQ(drainMainQueue(), "");

    nextUnit().inputs = 0;
    wrapper->create("n");
    drainMainQueue();
    wrapper->nodeDiagnostics();
    const auto text = drainMainQueue();
    const auto out = outputLines(text);
    const std::string separator = "AudioUnitBase::nodeDiagnostics(): ---------------------------------------------";
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[1], separator);
    EXPECT_EQ(out[2], "");
    EXPECT_EQ(out[3], " - node name: Wrapped");
    EXPECT_EQ(out[out.size() - 3], "");
    EXPECT_EQ(out[out.size() - 2], separator);
    EXPECT_EQ(out.back(), "");
    EXPECT_NE(text.find(" - node number of inputs: 0\n - node number of outputs: 1\n"), std::string::npos);
    EXPECT_NE(text.find(" - node output bus 0 name: none\n"), std::string::npos);
    const auto time = std::find_if(out.begin(), out.end(),
                                   [](const std::string& l) { return l.rfind(" - node last render time: ", 0) == 0; });
    ASSERT_NE(time, out.end());
    // The last render time shows host time 0.
    EXPECT_NE(time->find("host time 0>"), std::string::npos) << *time;
    // 4 lines before the unit report, the unit report with one bus, then 9 lines and the closing separator.
    EXPECT_EQ(out.size(), 3u + 2u + 56u + 1u + 1u + 1u + 1u + 2u + 1u + 3u);

    wrapper->destroy();
    // After destroy() the node is gone and the report is empty again.
    wrapper->nodeDiagnostics();
    EXPECT_EQ(drainMainQueue(), "");
}

// MARK: Full state

class HostWrapperFullState : public HostWrapper {
protected:
    // A temporary directory per test for the state files.
    kivo::test::TempDir dir;
    std::string path(const char* name) const { return (dir.path() / name).string(); }
    // Valid only when the wrapper made a TestUnit, not the chorus.
    static TestUnit& unitOf(AudioUnitBase& wrapper) { return static_cast<TestUnit&>(*wrapper.audioUnit()); }
};

TEST_F(HostWrapperFullState, BeforeCreateBothSayNil) {
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine);
    // Both calls fail before create() and write no file.
    wrapper->saveFullState(URL::fileURLWithPath(path("a.plist")));
    wrapper->loadFullState(URL::fileURLWithPath(path("a.plist")));
    EXPECT_EQ(drainMainQueue(),
              "AudioUnitBase::saveFullState(): ERROR: The audio unit () is nil.\n"
              "AudioUnitBase::loadFullState(): ERROR: The audio unit () is nil.\n");
    EXPECT_FALSE(std::filesystem::exists(path("a.plist")));
}

// A float as Python's repr writes it: the shortest form that reads back, with ".0" on whole values.
std::string pythonReal(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string out(text, end);
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
}

// One "path kind value" line per leaf, keys sorted, as the Python walk in the test prints them.
std::string flattenedForPython(const PropertyListValue& value, const std::string& path = "") {
    std::string out;
    if (const auto* dict = value.get<PropertyListValue::Dictionary>()) {
        for (const auto& [key, item] : *dict) out += flattenedForPython(item, path + "/" + key);
    } else if (const auto* array = value.get<PropertyListValue::Array>()) {
        for (std::size_t i = 0; i < array->size(); ++i) out += flattenedForPython((*array)[i], path + "/" + std::to_string(i));
    } else if (const auto* flag = value.get<bool>()) {
        out += path + " bool " + (*flag ? "true" : "false") + "\n";
    } else if (const auto* integer = value.get<std::int64_t>()) {
        out += path + " int " + std::to_string(*integer) + "\n";
    } else if (const auto* real = value.get<double>()) {
        out += path + " real " + pythonReal(*real) + "\n";
    } else if (const auto* data = value.get<PropertyListValue::Data>()) {
        static const char* const kHex = "0123456789abcdef";
        out += path + " data ";
        for (const std::uint8_t byte : *data) out += std::string{kHex[byte >> 4], kHex[byte & 15]};
        out += "\n";
    } else if (const auto* text = value.get<std::string>()) {
        out += path + " str " + *text + "\n";
    } else {
        out += path + " datetime\n";
    }
    return out;
}

TEST_F(HostWrapperFullState, ChorusRoundTripReadByPlistlib) {
    kivo::registerKivoZellChorusExtension();
    auto wrapper = AudioUnitBase::init<TestWrapper>(engine, kChorusDescription);
    wrapper->create("chorus");
    drainMainQueue();
    ASSERT_TRUE(wrapper->audioUnit());
    const auto target = wrapper->parameters().at(0);
    const AUValue original = target->value();
    // A value 37.5% of the way through the parameter's range, distinct from the original.
    const AUValue changed = target->minValue() + (target->maxValue() - target->minValue()) * 0.375f;
    ASSERT_NE(original, changed);
    const auto address = static_cast<int64_t>(target->address());

    // The state is saved with the changed value and the parameter is then reset, so a load that
    // restores the value must read it from the file.
    wrapper->setParameter(address, changed);
    wrapper->saveFullState(URL::fileURLWithPath(path("state.plist")));
    wrapper->setParameter(address, original);
    EXPECT_EQ(wrapper->getParameter(address), original);
    EXPECT_TRUE(wrapper->loadFullState(URL::fileURLWithPath(path("state.plist"))));
    drainMainQueue();
    EXPECT_FLOAT_EQ(wrapper->getParameter(address), changed);

    // Another reader finds every key and value of the unit's state in the file.
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    const auto seen = kivo::test::runPython(
        "import plistlib,sys\n"
        "def walk(path, v):\n"
        "    if isinstance(v, dict):\n"
        "        for k in sorted(v): walk(path + '/' + k, v[k])\n"
        "    elif isinstance(v, list):\n"
        "        for i, x in enumerate(v): walk(path + '/' + str(i), x)\n"
        "    elif isinstance(v, bool): print(path, 'bool', str(v).lower())\n"
        "    elif isinstance(v, int): print(path, 'int', v)\n"
        "    elif isinstance(v, float): print(path, 'real', repr(v))\n"
        "    elif isinstance(v, bytes): print(path, 'data', v.hex())\n"
        "    else: print(path, type(v).__name__, v)\n"
        "walk('', plistlib.load(open(sys.argv[1],'rb')))\n",
        {path("state.plist")});
    ASSERT_TRUE(seen);
    const auto state = wrapper->audioUnit()->fullState();
    ASSERT_TRUE(state);
    // The Python listing must equal the unit's own state flattened the same way, key for key.
    EXPECT_EQ(*seen, flattenedForPython(PropertyListValue(*state)));
    EXPECT_NE(seen->find(" real " + pythonReal(changed) + "\n"), std::string::npos) << *seen;
}

TEST_F(HostWrapperFullState, EmptyStateSavingTwiceAndAFailedWrite) {
    auto wrapper = made();
    const auto file = path("s.plist");
    // A unit with no state saves an empty dictionary and prints nothing.
    EXPECT_TRUE(wrapper->saveFullState(URL::fileURLWithPath(file)));
    EXPECT_EQ(drainMainQueue(), "");
    const auto empty = PropertyListSerialization::propertyListWithData(*kivo::readFileContents(file, 1 << 20));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, PropertyListValue(PropertyListValue::Dictionary{}));
    wrapper->loadFullState(URL::fileURLWithPath(file));
    // Loading that file gives an empty state, not an absent one.
    EXPECT_EQ(unitOf(*wrapper).state, std::optional<AUAudioUnitState>(AUAudioUnitState{}));

    unitOf(*wrapper).state = AUAudioUnitState{{"k", PropertyListValue(7)}};
    wrapper->saveFullState(URL::fileURLWithPath(file));
    const auto saved = kivo::test::readText(file);
    EXPECT_NE(saved.find("<key>k</key>"), std::string::npos);

    // Below a regular file nothing can be written; the earlier file stays.
    EXPECT_FALSE(wrapper->saveFullState(URL::fileURLWithPath(file + "/inner.plist")));
    const auto out = drainMainQueue();
    // The write fails below a regular file; the error line is printed in German, and the earlier
    // file stays unchanged.
    EXPECT_EQ(out.rfind("AudioUnitBase::saveFullState(): FEHLER: Die Daten konnten nicht gespeichert werden. (", 0), 0u)
        << out;
    EXPECT_EQ(kivo::test::readText(file), saved);
}

TEST_F(HostWrapperFullState, FailedLoadsLeaveTheUnitAlone) {
    auto wrapper = made();
    const AUAudioUnitState kept{{"kept", PropertyListValue("yes")}};
    unitOf(*wrapper).state = kept;
    // The failing inputs are a missing path, a directory, an empty file, a list whose root is an
    // array, and a dictionary the unit refuses.
    kivo::test::writeText(path("empty.plist"), "");
    const auto array = *PropertyListSerialization::dataWithPropertyList(
        PropertyListValue(PropertyListValue::Array{PropertyListValue(1)}), PropertyListFormat::xml);
    kivo::test::writeText(path("array.plist"), std::string(array.begin(), array.end()));
    std::filesystem::create_directory(path("folder"));
    const auto refused = *PropertyListSerialization::dataWithPropertyList(
        PropertyListValue(PropertyListValue::Dictionary{{"refuse", PropertyListValue(1)}}), PropertyListFormat::xml);
    kivo::test::writeText(path("refused.plist"), std::string(refused.begin(), refused.end()));

    struct Case {
        std::string file;
        std::string expected;  // prefix of the line
    };
    const Case cases[] = {
        {path("missing.plist"),
         "AudioUnitBase::loadFullState(): ERROR: The path " + path("missing.plist") + " for loading presets does not exist.\n"},
        {path("folder"), "AudioUnitBase::loadFullState(): ERROR: The file is not readable.\n"},
        {path("empty.plist"), "AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: "},
        {path("array.plist"),
         "AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: the root is not a "
         "dictionary, Format: 100\n"},
        // The unit's own line says why; the wrapper adds none.
        {path("refused.plist"), "TestUnit: the state is refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(wrapper->loadFullState(URL::fileURLWithPath(c.file)));
        const auto out = drainMainQueue();
        EXPECT_EQ(out.rfind(c.expected, 0), 0u) << out;
        // Each failure prints exactly one line and leaves the state as it was.
        EXPECT_EQ(count(out, "\n"), 1u);
        EXPECT_EQ(unitOf(*wrapper).state, std::optional<AUAudioUnitState>(kept));
    }
}

TEST_F(HostWrapperFullState, BinaryPropertyListFromPlistlibLoads) {
    ASSERT_TRUE(kivo::test::pythonImports({"plistlib"}));
    auto wrapper = made();
    // Python writes a binary property list, which loads silently into the unit.
    ASSERT_TRUE(kivo::test::runPython(
        "import plistlib,sys\n"
        "open(sys.argv[1],'wb').write(plistlib.dumps({'name':'Py','n':5},fmt=plistlib.FMT_BINARY))",
        {path("b.plist")}));
    wrapper->loadFullState(URL::fileURLWithPath(path("b.plist")));
    EXPECT_EQ(drainMainQueue(), "");
    EXPECT_EQ(unitOf(*wrapper).state,
              std::optional<AUAudioUnitState>(AUAudioUnitState{{"name", PropertyListValue("Py")}, {"n", PropertyListValue(5)}}));

    // A broken binary list names the binary format.
    auto bytes = kivo::test::readText(path("b.plist"));
    // The first 12 bytes alone fail to parse and print the load error line.
    kivo::test::writeText(path("broken.plist"), bytes.substr(0, 12));
    wrapper->loadFullState(URL::fileURLWithPath(path("broken.plist")));
    const auto out = drainMainQueue();
    EXPECT_EQ(out.rfind("AudioUnitBase::loadFullState(): FEHLER: Die Datei konnte nicht eingelesen werden: ", 0), 0u);
}

}  // namespace
