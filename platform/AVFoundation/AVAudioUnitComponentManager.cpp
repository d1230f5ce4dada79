/*
 * Lists the registry's components that match a description, after registering the manifests from
 * the search folders. Components from a manifest are offered only if this search returned them;
 * all other matching components are offered.
 */
#include "AVFoundation/AVAudioUnitComponentManager.h"

#include <algorithm>

AVAudioUnitComponentManager& AVAudioUnitComponentManager::shared() {
    static AVAudioUnitComponentManager manager;
    return manager;
}

std::vector<std::shared_ptr<AVAudioUnitComponent>> AVAudioUnitComponentManager::components(
    const AudioComponentDescription& matching) {
    auto& registry = AudioComponentRegistry::shared();
    // Plug-ins of folders no longer searched stay registered but are not offered.
    const auto searched = registry.registerManifestsFromEnvironment();
    const auto manifestComponents = registry.manifestComponents();
    std::vector<std::shared_ptr<AVAudioUnitComponent>> found;
    for (const auto component : registry.findComponents(matching)) {
        const bool fromManifest =
            std::find(manifestComponents.begin(), manifestComponents.end(), component) != manifestComponents.end();
        const bool offered = std::find(searched.begin(), searched.end(), component) != searched.end();
        // A component from no manifest always passes; a manifest component passes only if this
        // search returned it.
        if (!fromManifest || offered) found.push_back(std::make_shared<AVAudioUnitComponent>(component));
    }
    return found;
}
