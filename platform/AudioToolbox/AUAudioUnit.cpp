/*
 * Gives an audio unit its default behaviour. On init it records the description and the registry's
 * component, and it splits its names from the component name. It keeps the bus arrays, parameter
 * tree, current preset and host blocks. Render settings live in relaxed atomics, allocation only
 * flips a flag, and the default render block is empty. A shared owner link points at the unit and
 * is nulled in the destructor.
 */
#include "AudioToolbox/AUAudioUnit.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "Dispatch/DispatchQueue.h"

namespace {
// "Manufacturer: Name" split at the first ": ".
std::optional<std::string> namePart(AudioComponent component, bool manufacturer) {
    if (!component) return std::nullopt;
    const std::string& name = component->name;
    const auto colon = name.find(": ");
    // For the name "Studio: Delay" the manufacturer is "Studio" and the unit name is "Delay". A
    // name without ": " is all unit name and has no manufacturer.
    if (colon == std::string::npos) return manufacturer ? std::nullopt : std::optional<std::string>(name);
    return manufacturer ? name.substr(0, colon) : name.substr(colon + 2);
}
}  // namespace

// The owner link is made first and points at this unit. Both bus arrays are made with this unit as
// their owner.
AUAudioUnit::AUAudioUnit()
    : ownerLink_(std::make_shared<AUAudioUnitOwnerLink>(AUAudioUnitOwnerLink{this})),
      inputBusses_(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Input)),
      outputBusses_(std::make_shared<AUAudioUnitBusArray>(this, AUAudioUnitBusType::Output)) {}

// Anyone still holding the link sees null instead of a dangling unit.
AUAudioUnit::~AUAudioUnit() { ownerLink_->unit = nullptr; }

std::expected<void, Error> AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description,
                                                                     AudioComponentInstantiationOptions) {
    // A zero type, subtype or manufacturer fails before anything is recorded. Otherwise component_
    // holds whatever the registry finds, and the name methods treat a null component as absent.
    if (description.componentType == 0 || description.componentSubType == 0 || description.componentManufacturer == 0)
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization,
                                               "The component description names no component."));
    componentDescription_ = description;
    component_ = AudioComponentRegistry::shared().componentForDescription(description);
    return {};
}

std::optional<std::string> AUAudioUnit::componentName() const {
    if (!component_) return std::nullopt;
    return component_->name;
}

uint32_t AUAudioUnit::componentVersion() const { return component_ ? component_->version : 0; }

std::optional<std::string> AUAudioUnit::audioUnitName() const { return namePart(component_, false); }

std::optional<std::string> AUAudioUnit::audioUnitShortName() const { return std::nullopt; }

std::optional<std::string> AUAudioUnit::manufacturerName() const { return namePart(component_, true); }

std::string AUAudioUnit::description() const {
    // typeid of *this names the most derived class. When demangling fails the mangled name is
    // used, and free releases the demangled buffer even when it is null.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    char text[64];
    std::snprintf(text, sizeof text, ": %p>", static_cast<const void*>(this));
    std::string result = "<" + std::string(status == 0 && demangled ? demangled : mangled) + text;
    std::free(demangled);
    return result;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() { return inputBusses_; }

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() { return outputBusses_; }

// Lets a subclass replace both arrays; the arrays made in the constructor are then dropped.
void AUAudioUnit::setBusArrays(std::shared_ptr<AUAudioUnitBusArray> inputs, std::shared_ptr<AUAudioUnitBusArray> outputs) {
    inputBusses_ = std::move(inputs);
    outputBusses_ = std::move(outputs);
}

bool AUAudioUnit::shouldChangeToFormat(const AVAudioFormat&, const AUAudioUnitBus&, std::string*) { return true; }

std::expected<void, Error> AUAudioUnit::allocateRenderResources() {
    // Relaxed order is enough because the flag publishes no other data.
    renderResourcesAllocated_.store(true, std::memory_order_relaxed);
    return {};
}

void AUAudioUnit::deallocateRenderResources() { renderResourcesAllocated_.store(false, std::memory_order_relaxed); }

void AUAudioUnit::reset() {}

AUAudioFrameCount AUAudioUnit::maximumFramesToRender() const {
    return maximumFramesToRender_.load(std::memory_order_relaxed);
}

void AUAudioUnit::setMaximumFramesToRender(AUAudioFrameCount frames) {
    maximumFramesToRender_.store(frames, std::memory_order_relaxed);
}

bool AUAudioUnit::shouldBypassEffect() const { return shouldBypassEffect_.load(std::memory_order_relaxed); }

void AUAudioUnit::setShouldBypassEffect(bool bypass) { shouldBypassEffect_.store(bypass, std::memory_order_relaxed); }

// An empty render block, which UnitRenderer turns into silence with an Uninitialized status.
AUInternalRenderBlock AUAudioUnit::internalRenderBlock() { return {}; }

std::shared_ptr<AUParameterTree> AUAudioUnit::parameterTree() { return parameterTree_; }

void AUAudioUnit::setParameterTree(std::shared_ptr<AUParameterTree> tree) { parameterTree_ = std::move(tree); }

std::vector<AUParameterAddress> AUAudioUnit::parametersForOverview(NSInteger) { return {}; }

bool AUAudioUnit::isMusicDeviceOrEffect() const {
    // True only for the types 'aumu' and 'aumf' in the description recorded at init.
    return componentDescription_.componentType == fourCC("aumu") || componentDescription_.componentType == fourCC("aumf");
}

AUMIDIOutputEventBlock AUAudioUnit::midiOutputEventBlock() const { return midiOutputEventBlock_; }

void AUAudioUnit::setMidiOutputEventBlock(AUMIDIOutputEventBlock block) { midiOutputEventBlock_ = std::move(block); }

AUHostMusicalContextBlock AUAudioUnit::musicalContextBlock() const { return musicalContextBlock_; }

void AUAudioUnit::setMusicalContextBlock(AUHostMusicalContextBlock block) { musicalContextBlock_ = std::move(block); }

AUHostTransportStateBlock AUAudioUnit::transportStateBlock() const { return transportStateBlock_; }

void AUAudioUnit::setTransportStateBlock(AUHostTransportStateBlock block) { transportStateBlock_ = std::move(block); }

void AUAudioUnit::requestViewController(std::function<void(std::shared_ptr<AUViewController>)> completion) {
    if (!completion) return;
    // The controller is read from viewController_ now, but it is locked and passed on the main
    // queue later. A controller gone by then arrives as null.
    DispatchQueue::main().async(
        [controller = viewController_.load(), completion = std::move(completion)] { completion(controller.lock()); });
}

std::set<NSUInteger> AUAudioUnit::supportedViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& configurations) {
    std::set<NSUInteger> all;
    // Every offered configuration counts as supported: for three configurations the set is {0, 1,
    // 2}.
    for (NSUInteger i = 0; i < configurations.size(); ++i) all.insert(i);
    return all;
}

std::shared_ptr<AUAudioUnitPreset> AUAudioUnit::currentPreset() const { return currentPreset_; }

void AUAudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) { currentPreset_ = std::move(preset); }

// Gives no state by default, so saveUserPreset refuses a unit that returns none here.
std::optional<AUAudioUnitState> AUAudioUnit::fullState() { return std::nullopt; }

void AUAudioUnit::setFullState(std::optional<AUAudioUnitState>) {}

// Fails for every preset in the base unit.
std::expected<AUAudioUnitState, Error> AUAudioUnit::presetState(const AUAudioUnitPreset&) {
    return std::unexpected(Error::osStatus(kAudio_ParamError, "The audio unit keeps no preset states."));
}
