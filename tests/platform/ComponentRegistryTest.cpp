/*
 * Tests the component registry and the types built on it: four-character codes, matching of search
 * descriptions, registration and instantiation, initialiser errors and Error texts. A component is
 * registered with a description, display name, version and factory. findComponents returns
 * matching handles in registration order, and instantiate calls the handle's factory and hands
 * back its unit or error. A null unit or an unknown description also yields an error. The last
 * tests wrap the built-in peak limiter in an effect node, set its parameter through the raw unit
 * handle, and attach nodes to engines.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AUComponent.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioToolbox/SystemPeakLimiterUnit.h"

namespace {

// A unit that only runs the base initialiser.
class PlainUnit : public AUAudioUnit {
public:
    // Registry-shaped factory: the initialiser's error is returned in place of a half-built unit.
    static std::expected<std::shared_ptr<AUAudioUnit>, Error> make(const AudioComponentDescription& description,
                                                                   AudioComponentInstantiationOptions options) {
        std::shared_ptr<PlainUnit> unit(new PlainUnit());
        if (auto done = unit->initWithComponentDescription(description, options); !done)
            return std::unexpected(done.error());
        return unit;
    }
};

// The array-reference parameters only accept literals of exactly four characters plus the
// terminator.
AudioComponentDescription describe(const char (&type)[5], const char (&subtype)[5], const char (&maker)[5],
                                   uint32_t flags = 0, uint32_t mask = 0) {
    return {fourCC(type), fourCC(subtype), fourCC(maker), flags, mask};
}

TEST(ComponentRegistry, FourCharacterCodes) {
    // static_assert shows fourCC can be evaluated at compile time.
    static_assert(fourCC("aufx") == 1635083896u);
    EXPECT_EQ(fourCC("lmtr"), 1819112562u);
    EXPECT_EQ(fourCC("appl"), 1634758764u);
    EXPECT_EQ(fourCC("VLMR"), 0x564C4D52u);
}

TEST(ComponentRegistry, MatchingTreatsZeroFieldsAsWildcardsAndComparesFlagsUnderMask) {
    // The component's flags are 0b0110. A pattern's flags count only on the bits set in its mask,
    // so 0b0010 under mask 0b0010 matches, 0b0001 under 0b0001 does not, and any flags under mask
    // 0 match.
    const auto component = describe("aumf", "kZlx", "VLMR", 0b0110);
    struct Case {
        AudioComponentDescription pattern;
        bool matches;
    } cases[] = {
        {describe("aumf", "kZlx", "VLMR"), true},
        {{0, 0, 0, 0, 0}, true},
        {{fourCC("aumf"), 0, 0, 0, 0}, true},
        {{0, fourCC("kZlx"), 0, 0, 0}, true},
        {{0, 0, fourCC("VLMR"), 0, 0}, true},
        {describe("aufx", "kZlx", "VLMR"), false},
        {describe("aumf", "lmtr", "VLMR"), false},
        {describe("aumf", "kZlx", "appl"), false},
        {describe("aumf", "kZlx", "VLMR", 0b0010, 0b0010), true},
        {describe("aumf", "kZlx", "VLMR", 0b0001, 0b0001), false},
        {describe("aumf", "kZlx", "VLMR", 0b0001, 0b0000), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioComponentDescriptionMatches(c.pattern, component), c.matches)
            << c.pattern.componentType << " " << c.pattern.componentSubType << " " << c.pattern.componentFlags;
}

TEST(ComponentRegistry, SystemPeakLimiterIsRegisteredAndInstantiates) {
    auto& registry = AudioComponentRegistry::shared();
    // The limiter is found without this test registering it, and exactly once.
    const auto found = registry.findComponents(SystemPeakLimiterUnit::kComponentDescription);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->description, SystemPeakLimiterUnit::kComponentDescription);

    auto unit = registry.instantiate(found[0]);
    ASSERT_TRUE(unit.has_value());
    // The factory builds the limiter's own class, not a generic unit.
    ASSERT_NE(std::dynamic_pointer_cast<SystemPeakLimiterUnit>(*unit), nullptr);
    EXPECT_EQ((*unit)->componentDescription(), SystemPeakLimiterUnit::kComponentDescription);
    EXPECT_EQ((*unit)->component(), found[0]);
    // The registered name "System: Peak Limiter" yields the full component name, the part after
    // the colon as unit name and the part before it as manufacturer.
    EXPECT_EQ((*unit)->componentName(), std::optional<std::string>("System: Peak Limiter"));
    EXPECT_EQ((*unit)->audioUnitName(), std::optional<std::string>("Peak Limiter"));
    EXPECT_EQ((*unit)->manufacturerName(), std::optional<std::string>("System"));
    // False here but true for the unit registered below, so the answer differs by component.
    EXPECT_FALSE((*unit)->isMusicDeviceOrEffect());
}

TEST(ComponentRegistry, RegisteredFactoriesAreFoundInOrderAndTheirErrorsReachTheCaller) {
    auto& registry = AudioComponentRegistry::shared();
    const auto good = describe("aumf", "tRg1", "tEST");
    const auto failing = describe("aumf", "tRg2", "tEST");
    const auto empty = describe("aumf", "tRg3", "tEST");
    // These registrations stay in the shared registry for the rest of the process.
    const auto goodHandle = registry.registerComponent(good, "Test: Good", 7, &PlainUnit::make);
    registry.registerComponent(failing, "Test: Failing", 1, [](const AudioComponentDescription&, AudioComponentInstantiationOptions) {
        return std::expected<std::shared_ptr<AUAudioUnit>, Error>(std::unexpect, Error("TestDomain", 42, "refused"));
    });
    registry.registerComponent(empty, "Test: Empty", 1, [](const AudioComponentDescription&, AudioComponentInstantiationOptions) {
        return std::expected<std::shared_ptr<AUAudioUnit>, Error>(std::shared_ptr<AUAudioUnit>());
    });

    // A pattern with only the maker set finds all three, in registration order; this relies on no
    // other component in the shared registry using this maker.
    const auto all = registry.findComponents({0, 0, fourCC("tEST"), 0, 0});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], goodHandle);
    EXPECT_EQ(all[2]->name, "Test: Empty");
    EXPECT_EQ(registry.componentForDescription(good), goodHandle);

    auto made = registry.instantiate(good);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ((*made)->component(), goodHandle);
    // The version given at registration, 7, is reported by the instance.
    EXPECT_EQ((*made)->componentVersion(), 7u);
    EXPECT_TRUE((*made)->isMusicDeviceOrEffect());

    auto refused = registry.instantiate(failing);
    ASSERT_FALSE(refused.has_value());
    // The factory's error reaches the caller unchanged: domain, code and text.
    EXPECT_EQ(refused.error().domain(), "TestDomain");
    EXPECT_EQ(refused.error().code(), 42);
    EXPECT_EQ(refused.error().localizedDescription(), "refused");

    // A factory that succeeds with a null pointer still counts as failure.
    EXPECT_FALSE(registry.instantiate(empty).has_value());
    auto missing = registry.instantiate(describe("aumf", "none", "tEST"));
    ASSERT_FALSE(missing.has_value());
    // No matching registration produces the failed-initialization status.
    EXPECT_EQ(missing.error().code(), kAudioUnitErr_FailedInitialization);
}

TEST(ComponentRegistry, BaseInitialiserRefusesADescriptionThatNamesNoComponent) {
    // Each description leaves one of type, subtype or maker at zero, and each is refused the same
    // way.
    for (const auto& description : {AudioComponentDescription{0, fourCC("aaaa"), fourCC("bbbb"), 0, 0},
                                    AudioComponentDescription{fourCC("aufx"), 0, fourCC("bbbb"), 0, 0},
                                    AudioComponentDescription{fourCC("aufx"), fourCC("aaaa"), 0, 0, 0}}) {
        auto unit = PlainUnit::make(description, 0);
        ASSERT_FALSE(unit.has_value());
        EXPECT_EQ(unit.error().domain(), NSOSStatusErrorDomain);
        EXPECT_EQ(unit.error().code(), kAudioUnitErr_FailedInitialization);
    }
    // An unregistered but complete description initialises, without component or names.
    auto unregistered = PlainUnit::make(describe("aumf", "nReg", "tEST"), 0);
    ASSERT_TRUE(unregistered.has_value());
    // A complete description with no registration initialises but has no component handle and no
    // names.
    EXPECT_EQ((*unregistered)->component(), nullptr);
    EXPECT_FALSE((*unregistered)->audioUnitName().has_value());
}

TEST(ComponentRegistry, ErrorDescriptions) {
    // An OSStatus error with no description gets a generic text naming its domain and code.
    const auto status = Error::osStatus(kAudioUnitErr_InvalidFilePath);
    EXPECT_EQ(status.domain(), "NSOSStatusErrorDomain");
    EXPECT_EQ(status.code(), -66742);
    EXPECT_EQ(status.localizedDescription(), "The operation couldn’t be completed. (OSStatus error -66742.)");
    EXPECT_FALSE(status.localizedFailureReason().has_value());

    // The empty braces leave the description out, so the generic text is built; the fourth
    // argument becomes the failure reason.
    const Error other("SomeDomain", 3, {}, "because");
    EXPECT_EQ(other.localizedDescription(), "The operation couldn’t be completed. (SomeDomain error 3.)");
    EXPECT_EQ(other.localizedFailureReason(), std::optional<std::string>("because"));
    // An explicit description replaces the generic text.
    EXPECT_EQ(Error::osStatus(-50, "bad").localizedDescription(), "bad");
}

TEST(AudioUnitEffect, WrapsTheRegisteredUnitAndItsParameterHandle) {
    auto effect = std::make_shared<AVAudioUnitEffect>(SystemPeakLimiterUnit::kComponentDescription);
    ASSERT_NE(effect->auAudioUnit(), nullptr);
    ASSERT_NE(effect->audioUnit(), nullptr);
    EXPECT_EQ(effect->numberOfInputs(), 1u);
    EXPECT_EQ(effect->numberOfOutputs(), 1u);
    // The unit has one input and one output, so bus 1 has no format.
    ASSERT_NE(effect->inputFormatForBus(0), nullptr);
    EXPECT_EQ(effect->outputFormatForBus(0)->channelCount(), 2u);
    EXPECT_EQ(effect->inputFormatForBus(1), nullptr);
    EXPECT_FALSE(effect->nameForOutputBus(0).has_value());
    EXPECT_EQ(effect->lastRenderTime(), nullptr);
    EXPECT_EQ(effect->latency(), 0.0);

    // Each case below breaks one argument of the C-style setter: null unit, scope 1, element 1, an
    // ID the limiter lacks, or a NaN value; each gets its own status.
    const AudioUnit handle = effect->audioUnit();
    struct Case {
        AudioUnit unit;
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        float value;
        OSStatus status;
    } cases[] = {
        {handle, SystemPeakLimiterUnit::kPreGain, kAudioUnitScope_Global, 0, -0.01f, noErr},
        {nullptr, SystemPeakLimiterUnit::kPreGain, kAudioUnitScope_Global, 0, 1.0f, kAudio_ParamError},
        {handle, SystemPeakLimiterUnit::kPreGain, 1, 0, 1.0f, kAudioUnitErr_InvalidScope},
        {handle, SystemPeakLimiterUnit::kPreGain, kAudioUnitScope_Global, 1, 1.0f, kAudioUnitErr_InvalidElement},
        {handle, 3, kAudioUnitScope_Global, 0, 1.0f, kAudioUnitErr_InvalidParameter},
        {handle, SystemPeakLimiterUnit::kPreGain, kAudioUnitScope_Global, 0, NAN, kAudio_ParamError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioUnitSetParameter(c.unit, c.id, c.scope, c.element, c.value, 0), c.status) << c.id << " " << c.scope;
    // Only the first case succeeds, so the tree holds -0.01 and none of the 1.0 values.
    EXPECT_EQ(effect->auAudioUnit()->parameterTree()->parameterWithAddress(SystemPeakLimiterUnit::kPreGain)->value(), -0.01f);
}

TEST(AudioUnitEffect, WithoutAMatchingComponentHasNoUnit) {
    // A description with no registered component still constructs the node, leaving it with no
    // unit, no busses and null formats.
    AVAudioUnitEffect effect(describe("aufx", "nONE", "nONE"));
    EXPECT_EQ(effect.auAudioUnit(), nullptr);
    EXPECT_EQ(effect.audioUnit(), nullptr);
    EXPECT_EQ(effect.numberOfInputs(), 0u);
    EXPECT_EQ(effect.outputFormatForBus(0), nullptr);
}

TEST(AudioEngine, AttachesAndDetachesNodes) {
    auto effect = std::make_shared<AVAudioUnitEffect>(SystemPeakLimiterUnit::kComponentDescription);
    auto other = std::make_shared<AVAudioUnitEffect>(SystemPeakLimiterUnit::kComponentDescription);
    auto engine = std::make_unique<AVAudioEngine>();
    engine->attach(effect);
    // A second attach of the same node is ignored, leaving one entry.
    engine->attach(effect);
    EXPECT_EQ(effect->engine(), engine.get());
    EXPECT_EQ(engine->attachedNodes().size(), 1u);

    AVAudioEngine second;
    second.attach(effect);  // attached elsewhere: left as it is
    EXPECT_EQ(effect->engine(), engine.get());
    EXPECT_TRUE(second.attachedNodes().empty());

    engine->detach(other);  // not attached: nothing happens
    engine->detach(effect);
    EXPECT_EQ(effect->engine(), nullptr);
    EXPECT_TRUE(engine->attachedNodes().empty());

    engine->attach(other);
    // Destroying the engine clears the engine pointer of nodes still attached to it.
    engine.reset();
    EXPECT_EQ(other->engine(), nullptr);
}

}  // namespace
