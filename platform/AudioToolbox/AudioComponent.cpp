/*
 * Implements the component registry. Components live in a deque, so each handle stays put as more
 * are added. Lookups scan in registration order under mutex_, and instantiation runs the chosen
 * factory with no lock held. Manifest registration sorts a folder's .plist files and maps each
 * canonical path to its component under a second mutex, so a repeated search returns the earlier
 * handle instead of registering again.
 */
#include "AudioToolbox/AudioComponent.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AudioComponentManifest.h"
#include "AudioToolbox/SystemPeakLimiterUnit.h"
#include "Foundation/Places.h"

std::string AudioComponentDescription::description() const {
    char text[192];
    std::snprintf(text, sizeof text,
                  "AudioComponentDescription(componentType: %" PRIu32 ", componentSubType: %" PRIu32
                  ", componentManufacturer: %" PRIu32 ", componentFlags: %" PRIu32 ", componentFlagsMask: %" PRIu32 ")",
                  componentType, componentSubType, componentManufacturer, componentFlags, componentFlagsMask);
    return text;
}

bool AudioComponentDescriptionMatches(const AudioComponentDescription& pattern,
                                      const AudioComponentDescription& component) {
    // A zero code in the pattern is a wildcard: type 'aufx' with subtype and manufacturer 0 finds
    // every component of that type, whatever its subtype or manufacturer.
    if (pattern.componentType != 0 && pattern.componentType != component.componentType) return false;
    if (pattern.componentSubType != 0 && pattern.componentSubType != component.componentSubType) return false;
    if (pattern.componentManufacturer != 0 && pattern.componentManufacturer != component.componentManufacturer)
        return false;
    // With mask 0 the flags never matter. With mask 0x1 only bit 0 is compared, so component flags
    // 0x3 match pattern flags 0x1, because both give 1.
    const uint32_t mask = pattern.componentFlagsMask;
    return (component.componentFlags & mask) == (pattern.componentFlags & mask);
}

AudioComponentRegistry::AudioComponentRegistry() {
    // Registered here rather than by a static initialiser, so no initialisation order matters.
    SystemPeakLimiterUnit::registerComponent(*this);
}

AudioComponentRegistry& AudioComponentRegistry::shared() {
    // A function-local static is built once, on the first call, and C++ makes that thread-safe, so
    // the constructor's registrations precede any lookup through shared().
    static AudioComponentRegistry registry;
    return registry;
}

AudioComponent AudioComponentRegistry::registerComponent(const AudioComponentDescription& description,
                                                         std::string name, uint32_t version,
                                                         AudioComponentFactory factory) {
    std::lock_guard lock(mutex_);
    // push_back on a deque never moves existing elements, so the pointer returned below stays
    // valid as later components are added; a vector could invalidate earlier handles.
    components_.push_back(OpaqueAudioComponent{description, std::move(name), version, std::move(factory)});
    return &components_.back();
}

std::vector<AudioComponent> AudioComponentRegistry::findComponents(const AudioComponentDescription& pattern) const {
    std::lock_guard lock(mutex_);
    std::vector<AudioComponent> found;
    for (const auto& component : components_)
        if (AudioComponentDescriptionMatches(pattern, component.description)) found.push_back(&component);
    return found;
}

AudioComponent AudioComponentRegistry::componentForDescription(const AudioComponentDescription& description) const {
    std::lock_guard lock(mutex_);
    for (const auto& component : components_) {
        const auto& d = component.description;
        // Only the three codes are compared and zero is no wildcard here, unlike findComponents;
        // the flags and mask play no part.
        if (d.componentType == description.componentType && d.componentSubType == description.componentSubType &&
            d.componentManufacturer == description.componentManufacturer)
            return &component;
    }
    return nullptr;
}

std::expected<std::shared_ptr<AUAudioUnit>, Error> AudioComponentRegistry::instantiate(
    AudioComponent component, AudioComponentInstantiationOptions options) const {
    if (!component || !component->factory)
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, "The component cannot be instantiated."));
    auto unit = component->factory(component->description, options);
    // A factory's own error passes through unchanged, but a success holding a null pointer becomes
    // an error, so callers may dereference any success.
    if (unit && !*unit)
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, "The component made no audio unit."));
    return unit;
}

std::expected<std::shared_ptr<AUAudioUnit>, Error> AudioComponentRegistry::instantiate(
    const AudioComponentDescription& pattern, AudioComponentInstantiationOptions options) const {
    const auto found = findComponents(pattern);
    if (found.empty())
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, "No audio component matches the description."));
    // Only the first match in registration order is tried; if its factory fails, later matches are
    // not attempted.
    return instantiate(found.front(), options);
}

std::vector<AudioComponent> AudioComponentRegistry::registerManifestsIn(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> manifests;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    // Iteration stops at the first error; the manifests listed before it are still registered
    // after the message below.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".plist") manifests.push_back(it->path());
    if (ec) std::printf("AudioComponentRegistry: cannot search %s: %s\n", folder.c_str(), ec.message().c_str());
    // directory_iterator gives no defined order, so sorting the paths makes registration follow
    // file-name order on every run.
    std::sort(manifests.begin(), manifests.end());

    // Held across reading and registering, so two searches of one folder cannot both register the
    // same manifest; registerComponent takes mutex_ while this lock is held.
    std::lock_guard lock(manifestMutex_);
    std::vector<AudioComponent> found;
    for (const auto& path : manifests) {
        // The canonical path is the key, so one file reached through another spelling or a symlink
        // maps to a single entry.
        const auto key = fs::weakly_canonical(path, ec).string();
        if (ec) {
            std::printf("AudioComponentRegistry: skipping manifest %s: %s\n", path.c_str(), ec.message().c_str());
            continue;
        }
        if (const auto known = manifestComponents_.find(key); known != manifestComponents_.end()) {
            found.push_back(known->second);
            continue;
        }
        auto manifest = AudioComponentManifest::read(path.string());
        if (!manifest) {
            std::printf("AudioComponentRegistry: skipping manifest %s: %s\n", path.c_str(), manifest.error().c_str());
            continue;
        }
        // This factory defers loading the module to the first instantiation, so registering runs
        // no module code.
        const auto component = registerComponent(manifest->description, manifest->name, manifest->version,
                                                  manifest->lazyFactory());
        manifestComponents_.emplace(key, component);
        found.push_back(component);
    }
    std::fflush(stdout);
    return found;
}

std::vector<AudioComponent> AudioComponentRegistry::registerManifestsFromEnvironment() {
    std::vector<AudioComponent> found;
    for (const auto& folder : kivo::plugInSearchFolders()) {
        const auto components = registerManifestsIn(folder);
        found.insert(found.end(), components.begin(), components.end());
    }
    return found;
}

std::vector<AudioComponent> AudioComponentRegistry::manifestComponents() const {
    std::lock_guard lock(manifestMutex_);
    std::vector<AudioComponent> found;
    for (const auto& [path, component] : manifestComponents_) found.push_back(component);
    return found;
}
