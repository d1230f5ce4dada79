// Base class of audio units: identity from the component registry, bus arrays, render resources,
// the parameter tree, the host's blocks, MIDI output, view and preset members. A subclass makes
// its instances with a factory that constructs the object, runs its own set-up and then the base
// initialiser initWithComponentDescription(), which can fail.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AudioToolbox/AUAudioUnitBusArray.h"
#include "AudioToolbox/AUAudioUnitPreset.h"
#include "AudioToolbox/AUParameterTree.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioToolbox/AudioToolbox.h"
#include "Foundation/Error.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

// A size a host offers for the unit's view.
struct AUAudioUnitViewConfiguration {
    double width = 0.0;
    double height = 0.0;
    bool hostHasController = false;
};

// A unit's full state or a preset's state: a property-list dictionary.
using AUAudioUnitState = PropertyListValue::Dictionary;

class AUViewController;

class AUAudioUnit : public std::enable_shared_from_this<AUAudioUnit> {
public:
    virtual ~AUAudioUnit();
    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    // Identity. The names come from the registered component ("Manufacturer: Name"); a unit whose
    // description is not registered has no component and no names.
    const AudioComponentDescription& componentDescription() const { return componentDescription_; }
    AudioComponent component() const { return component_; }
    std::optional<std::string> componentName() const;
    uint32_t componentVersion() const;
    std::optional<std::string> audioUnitName() const;
    std::optional<std::string> audioUnitShortName() const;
    std::optional<std::string> manufacturerName() const;
    std::string description() const;

    // Busses.
    virtual std::shared_ptr<AUAudioUnitBusArray> inputBusses();
    virtual std::shared_ptr<AUAudioUnitBusArray> outputBusses();
    // Asked by a bus of this unit before it takes a new format; false refuses it, with the reason.
    virtual bool shouldChangeToFormat(const AVAudioFormat& format, const AUAudioUnitBus& bus, std::string* reason);

    // Render resources. [main thread]
    virtual std::expected<void, Error> allocateRenderResources();
    virtual void deallocateRenderResources();
    bool renderResourcesAllocated() const { return renderResourcesAllocated_.load(std::memory_order_relaxed); }
    virtual void reset();
    virtual AUAudioFrameCount maximumFramesToRender() const;
    virtual void setMaximumFramesToRender(AUAudioFrameCount frames);
    virtual bool shouldBypassEffect() const;
    virtual void setShouldBypassEffect(bool bypass);
    // The render function; an empty function for a unit that does not render.
    virtual AUInternalRenderBlock internalRenderBlock();
    virtual bool canProcessInPlace() const { return false; }
    bool isRenderingOffline() const { return renderingOffline_; }
    void setRenderingOffline(bool offline) { renderingOffline_ = offline; }
    NSInteger renderQuality() const { return renderQuality_; }
    void setRenderQuality(NSInteger quality) { renderQuality_ = quality; }
    virtual double latency() const { return 0.0; }
    virtual double tailTime() const { return 0.0; }
    // Pairs of input and output channel counts the unit supports; none means any.
    virtual std::optional<std::vector<NSInteger>> channelCapabilities() const { return std::nullopt; }
    virtual std::optional<std::vector<NSInteger>> channelMap() const { return std::nullopt; }
    virtual bool canPerformInput() const { return false; }
    virtual bool canPerformOutput() const { return false; }

    // Parameters.
    virtual std::shared_ptr<AUParameterTree> parameterTree();
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree);
    virtual std::vector<AUParameterAddress> parametersForOverview(NSInteger count);
    bool allParameterValues() const { return false; }

    // MIDI and the host's blocks. An empty function is an absent block.
    // True for music devices ('aumu') and music effects ('aumf').
    virtual bool isMusicDeviceOrEffect() const;
    virtual NSInteger virtualMIDICableCount() const { return 0; }
    virtual std::vector<std::string> midiOutputNames() const { return {}; }
    virtual AUMIDIOutputEventBlock midiOutputEventBlock() const;
    virtual void setMidiOutputEventBlock(AUMIDIOutputEventBlock block);
    NSInteger midiOutputBufferSizeHint() const { return midiOutputBufferSizeHint_; }
    void setMidiOutputBufferSizeHint(NSInteger hint) { midiOutputBufferSizeHint_ = hint; }
    virtual AUHostMusicalContextBlock musicalContextBlock() const;
    virtual void setMusicalContextBlock(AUHostMusicalContextBlock block);
    virtual AUHostTransportStateBlock transportStateBlock() const;
    virtual void setTransportStateBlock(AUHostTransportStateBlock block);
    // Offered by the unit to the host for scheduling MIDI; this base offers none.
    virtual AUScheduleMIDIEventBlock scheduleMIDIEventBlock() const { return {}; }
    virtual bool supportsMPE() const { return false; }
    const std::optional<std::string>& contextName() const { return contextName_; }
    void setContextName(std::optional<std::string> name) { contextName_ = std::move(name); }

    // View.
    virtual bool providesUserInterface() const { return false; }
    // [any thread] Answers on the main queue with the view controller that made the unit, or
    // null when none did (or it is gone).
    void requestViewController(std::function<void(std::shared_ptr<AUViewController>)> completion);
    // [any thread] Set by the plug-in's principal object that made the unit; not owned.
    void setViewController(std::weak_ptr<AUViewController> controller) { viewController_.store(std::move(controller)); }
    // Positions of the configurations the unit supports: all of them here.
    virtual std::set<NSUInteger> supportedViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& configurations);

    // Presets and state.
    virtual std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> factoryPresets() { return std::nullopt; }
    // The host's user presets: one "<name>.aupreset" file per preset, holding the unit's full
    // state as an XML property list, in the folder userPresetsFolder() names (none here, so
    // this base keeps none). Listed with the numbers -1, -2, ... in name order.
    virtual std::vector<std::shared_ptr<AUAudioUnitPreset>> userPresets() const;
    // [main thread] Needs supportsUserPresets(), a negative number and a safe file name.
    std::expected<void, Error> saveUserPreset(const AUAudioUnitPreset& preset);
    std::expected<void, Error> deleteUserPreset(const AUAudioUnitPreset& preset);
    virtual bool supportsUserPresets() const { return false; }
    virtual std::shared_ptr<AUAudioUnitPreset> currentPreset() const;
    virtual void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset);
    // This base keeps no state: none is returned and a given state is ignored.
    virtual std::optional<AUAudioUnitState> fullState();
    virtual void setFullState(std::optional<AUAudioUnitState> state);
    // Sets the full state and says whether the unit took it; this base takes every state.
    virtual bool applyFullState(const std::optional<AUAudioUnitState>& state) {
        setFullState(state);
        return true;
    }
    virtual std::expected<AUAudioUnitState, Error> presetState(const AUAudioUnitPreset& preset);

protected:
    AUAudioUnit();

    // The base initialiser: takes the description and looks its component up. Fails for a
    // description with a zero type, subtype or manufacturer, which names no component.
    std::expected<void, Error> initWithComponentDescription(const AudioComponentDescription& description,
                                                            AudioComponentInstantiationOptions options = 0);
    void setBusArrays(std::shared_ptr<AUAudioUnitBusArray> inputs, std::shared_ptr<AUAudioUnitBusArray> outputs);
    // Where the host's user presets are kept; none in this base.
    virtual std::optional<URL> userPresetsFolder() const { return std::nullopt; }

private:
    friend class AUAudioUnitBusArray;

    std::atomic<std::weak_ptr<AUViewController>> viewController_;

    // First member: the bus arrays made below take it.
    std::shared_ptr<AUAudioUnitOwnerLink> ownerLink_;
    AudioComponentDescription componentDescription_{};
    AudioComponent component_ = nullptr;
    std::shared_ptr<AUAudioUnitBusArray> inputBusses_;
    std::shared_ptr<AUAudioUnitBusArray> outputBusses_;
    std::atomic<bool> renderResourcesAllocated_{false};
    std::atomic<AUAudioFrameCount> maximumFramesToRender_{512};
    std::atomic<bool> shouldBypassEffect_{false};
    bool renderingOffline_ = false;
    NSInteger renderQuality_ = 0;
    std::shared_ptr<AUParameterTree> parameterTree_;
    AUMIDIOutputEventBlock midiOutputEventBlock_;
    NSInteger midiOutputBufferSizeHint_ = 0;
    AUHostMusicalContextBlock musicalContextBlock_;
    AUHostTransportStateBlock transportStateBlock_;
    std::optional<std::string> contextName_;
    std::shared_ptr<AUAudioUnitPreset> currentPreset_;
};
