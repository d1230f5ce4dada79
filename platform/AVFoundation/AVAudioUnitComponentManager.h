// The host's view of the component registry: the registered components that a description finds,
// with the plug-in manifests of the plug-in folders registered when the manager first searches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AudioToolbox/AudioComponent.h"

class AVAudioUnitComponent {
public:
    explicit AVAudioUnitComponent(AudioComponent component) : component_(component) {}
    // The description the component was registered with (its flags too).
    AudioComponentDescription audioComponentDescription() const { return component_->description; }
    const std::string& name() const { return component_->name; }
    uint32_t version() const { return component_->version; }
    AudioComponent component() const { return component_; }

private:
    AudioComponent component_;
};

class AVAudioUnitComponentManager {
public:
    static AVAudioUnitComponentManager& shared();

    // [any thread] Every registered component that the description matches, in registration
    // order; the manifests of kivo::plugInSearchFolders() are registered first (once per folder
    // and manifest, so later calls also see folders named since).
    std::vector<std::shared_ptr<AVAudioUnitComponent>> components(const AudioComponentDescription& matching);

private:
    AVAudioUnitComponentManager() = default;
};
