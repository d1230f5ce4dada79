/*
 * Tests an audio unit's bus arrays and its base-class defaults using BusUnit. BusUnit holds one
 * input array containing the bus it keeps in `kept`, and one output array of two stereo 48 kHz
 * busses. It vetoes one-channel formats in shouldChangeToFormat. The first test covers bus
 * numbering, format checks on a bus, and busses that outlive their unit; the second reads the base
 * class's defaults.
 */
#include <gtest/gtest.h>

#include "AudioToolbox/AUAudioUnit.h"

namespace {

// A unit with one input and two output busses that refuses mono formats.
class BusUnit : public AUAudioUnit {
public:
    // The constructor is private, so units are only built here; the complete but unregistered
    // description is accepted by the base initialiser.
    static std::shared_ptr<BusUnit> make() {
        std::shared_ptr<BusUnit> unit(new BusUnit());
        EXPECT_TRUE(unit->initWithComponentDescription({fourCC("aufx"), fourCC("bUsT"), fourCC("tEST"), 0, 0}));
        return unit;
    }
    // A bus asks its owner here before accepting a format; the reason is written only when a
    // pointer is given.
    bool shouldChangeToFormat(const AVAudioFormat& format, const AUAudioUnitBus&, std::string* reason) override {
        if (format.channelCount() == 1) {
            if (reason) *reason = "no mono";
            return false;
        }
        return true;
    }
    // The input array shares this bus, so the test can keep it after the unit is destroyed.
    std::shared_ptr<AUAudioUnitBus> kept;

private:
    BusUnit() {
        // Each call makes a fresh bus; only the first goes into `kept`, and the two output busses
        // are held by their array alone.
        auto bus = [] { return std::make_shared<AUAudioUnitBus>(AVAudioFormat::standardFormat(48000.0, 2)); };
        kept = bus();
        setBusArrays(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input,
                                                           std::vector<std::shared_ptr<AUAudioUnitBus>>{kept}),
                     std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output,
                                                           std::vector<std::shared_ptr<AUAudioUnitBus>>{bus(), bus()}));
    }
};

TEST(AudioUnitBus, ArraysNumberTheirBussesAndTheOwnerMayRefuseFormats) {
    auto unit = BusUnit::make();
    auto inputs = unit->inputBusses();
    auto outputs = unit->outputBusses();
    EXPECT_EQ(inputs->busType(), AUAudioUnitBusType::Input);
    EXPECT_EQ(inputs->ownerAudioUnit(), unit.get());
    ASSERT_EQ(outputs->count(), 2u);
    // Indexes follow the position in the vector given to the array.
    EXPECT_EQ((*outputs)[1]->index(), 1u);
    EXPECT_EQ((*outputs)[1]->busType(), AUAudioUnitBusType::Output);
    EXPECT_EQ((*inputs)[0]->busType(), AUAudioUnitBusType::Input);
    // Indexing past the end yields nullptr instead of failing.
    EXPECT_EQ((*outputs)[2], nullptr);

    auto bus = (*outputs)[0];
    EXPECT_TRUE(bus->isEnabled());
    EXPECT_TRUE(bus->shouldAllocateBuffer());
    EXPECT_FALSE(bus->name().has_value());
    // With a limit of 4, the cases are: 2 passes, 1 is vetoed by BusUnit, 5 is refused by the bus
    // with its own reason, and 4 sits exactly at the limit.
    bus->setMaximumChannelCount(4);
    struct Case {
        AUAudioChannelCount channels;
        bool accepted;
        const char* reason;
    } cases[] = {{2, true, ""}, {1, false, "no mono"}, {5, false, "The format has more channels than the bus supports."},
                 {4, true, ""}};
    for (const auto& c : cases) {
        std::string reason;
        // Snapshot kept so each refused case can show the format did not change.
        const auto before = bus->format();
        EXPECT_EQ(bus->setFormat(AVAudioFormat::standardFormat(44100.0, c.channels), &reason), c.accepted) << c.channels;
        EXPECT_EQ(reason, c.reason);
        if (!c.accepted) {
            EXPECT_EQ(bus->format(), before);
        }
    }
    std::string reason;
    EXPECT_FALSE(bus->setFormat(nullptr, &reason));
    EXPECT_FALSE(reason.empty());

    // Busses and arrays that outlive their unit no longer reach it.
    auto kept = unit->kept;
    unit.reset();
    EXPECT_EQ(kept->ownerAudioUnit(), nullptr);
    EXPECT_EQ(inputs->ownerAudioUnit(), nullptr);
    // With no owner left, nothing vetoes mono, so the format the unit refused is now accepted.
    EXPECT_TRUE(kept->setFormat(AVAudioFormat::standardFormat(44100.0, 1)));
}

TEST(AudioUnitBase, DefaultsOfTheBaseClass) {
    auto unit = BusUnit::make();
    // 512 is the base default before any setter runs.
    EXPECT_EQ(unit->maximumFramesToRender(), 512u);
    unit->setMaximumFramesToRender(1024);
    EXPECT_EQ(unit->maximumFramesToRender(), 1024u);
    EXPECT_FALSE(unit->renderResourcesAllocated());
    EXPECT_TRUE(unit->allocateRenderResources().has_value());
    EXPECT_TRUE(unit->renderResourcesAllocated());
    unit->deallocateRenderResources();
    EXPECT_FALSE(unit->renderResourcesAllocated());

    // The base class sets none of the render, MIDI or host blocks; setting the MIDI output block
    // makes it non-empty.
    EXPECT_FALSE(unit->internalRenderBlock());
    EXPECT_FALSE(unit->midiOutputEventBlock());
    EXPECT_FALSE(unit->musicalContextBlock());
    EXPECT_FALSE(unit->transportStateBlock());
    EXPECT_FALSE(unit->scheduleMIDIEventBlock());
    unit->setMidiOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return noErr; });
    EXPECT_TRUE(unit->midiOutputEventBlock());

    EXPECT_EQ(unit->supportedViewConfigurations({{100, 100, false}, {400, 300, true}}), (std::set<NSUInteger>{0, 1}));
    EXPECT_FALSE(unit->factoryPresets().has_value());
    EXPECT_EQ(unit->currentPreset(), nullptr);
    auto preset = std::make_shared<AUAudioUnitPreset>(-1, "Mine");
    unit->setCurrentPreset(preset);
    EXPECT_EQ(unit->currentPreset(), preset);
    // Presets compare by number and name, so a fresh object with the same pair equals the stored
    // one.
    EXPECT_EQ(*preset, AUAudioUnitPreset(-1, "Mine"));
    EXPECT_FALSE(unit->fullState().has_value());
    EXPECT_FALSE(unit->presetState(*preset).has_value());
    EXPECT_FALSE(unit->contextName().has_value());
    EXPECT_EQ(unit->parameterTree(), nullptr);
    EXPECT_NE(unit->description().find("BusUnit"), std::string::npos);
}

}  // namespace
