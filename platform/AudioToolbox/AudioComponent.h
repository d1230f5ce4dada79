// Component descriptions and the in-process component registry: a factory is registered for a
// description, hosts find components by (partly wildcard) descriptions and instantiate them.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioToolbox/AudioToolbox.h"
#include "Foundation/Error.h"

class AUAudioUnit;

using OSType = uint32_t;

// The four characters of a code, the first in the most significant byte: fourCC("aufx").
constexpr OSType fourCC(const char (&code)[5]) {
    return (static_cast<OSType>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<OSType>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<OSType>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<OSType>(static_cast<unsigned char>(code[3]));
}

struct AudioComponentDescription {
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    uint32_t componentFlags = 0;
    uint32_t componentFlagsMask = 0;

    bool operator==(const AudioComponentDescription&) const = default;
    // Swift's form: "AudioComponentDescription(componentType: 1635085670, …)", fields as numbers.
    std::string description() const;
};

// True when `component` is found by a search for `pattern`: a zero type, subtype or manufacturer
// in the pattern matches any value; the flags must agree in the bits of the pattern's mask.
bool AudioComponentDescriptionMatches(const AudioComponentDescription& pattern,
                                      const AudioComponentDescription& component);

using AudioComponentInstantiationOptions = uint32_t;

using AudioComponentFactory = std::function<std::expected<std::shared_ptr<AUAudioUnit>, Error>(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options)>;

// The factory a plug-in module hands out: a plain function, so that it crosses the module boundary.
using AudioComponentFactoryFunction = std::expected<std::shared_ptr<AUAudioUnit>, Error> (*)(
    const AudioComponentDescription& description, AudioComponentInstantiationOptions options);
// A module's entry symbol, named by its manifest: a C function that returns the module's factory.
using AudioComponentEntryFunction = AudioComponentFactoryFunction (*)();

// One registered component. Records are never removed, so a handle stays valid for the process.
struct OpaqueAudioComponent {
    const AudioComponentDescription description;
    const std::string name;  // "Manufacturer: Unit name"
    const uint32_t version;
    const AudioComponentFactory factory;
};
using AudioComponent = const OpaqueAudioComponent*;

// The process-wide registry; it lives in kivo_platform, so plug-in modules and hosts share it.
class AudioComponentRegistry {
public:
    // The registry, with the system components registered on first use.
    static AudioComponentRegistry& shared();

    // [any thread] Adds a component; a later registration of the same description is listed after
    // the earlier one.
    AudioComponent registerComponent(const AudioComponentDescription& description, std::string name,
                                     uint32_t version, AudioComponentFactory factory);

    // [any thread] Every component that the pattern matches, in registration order.
    std::vector<AudioComponent> findComponents(const AudioComponentDescription& pattern) const;

    // [any thread] The first component whose description equals `description` in type, subtype and
    // manufacturer, or null.
    AudioComponent componentForDescription(const AudioComponentDescription& description) const;

    // [any thread] Runs the component's factory (never under the registry's lock).
    std::expected<std::shared_ptr<AUAudioUnit>, Error> instantiate(
        AudioComponent component, AudioComponentInstantiationOptions options = 0) const;
    // Instantiates the first component that the pattern matches.
    std::expected<std::shared_ptr<AUAudioUnit>, Error> instantiate(
        const AudioComponentDescription& pattern, AudioComponentInstantiationOptions options = 0) const;

    // [any thread] Registers the plug-in module of every valid manifest ("*.plist", see
    // AudioComponentManifest.h) in `folder`, in file-name order. The module is loaded on the first
    // instantiation only, and then stays loaded. Bad manifests are skipped with a line on standard
    // output; a folder that does not exist gives none. A manifest registered before gives its
    // earlier component again. Returns the components of the folder's valid manifests.
    std::vector<AudioComponent> registerManifestsIn(const std::string& folder);
    // [any thread] registerManifestsIn() for each folder of kivo::plugInSearchFolders().
    std::vector<AudioComponent> registerManifestsFromEnvironment();
    // [any thread] Every component registered from a manifest, in registration order.
    std::vector<AudioComponent> manifestComponents() const;

private:
    AudioComponentRegistry();

    mutable std::mutex mutex_;
    std::deque<OpaqueAudioComponent> components_;
    // Serialises manifest searches; maps each registered manifest's absolute path to its component.
    mutable std::mutex manifestMutex_;
    std::map<std::string, AudioComponent> manifestComponents_;
};
