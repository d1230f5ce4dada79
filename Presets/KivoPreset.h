// A preset or full state of the audio unit: the component description it belongs to and its
// patch, made from the parameter tree or from a patch dictionary or file, and turned back into
// either. Parameters reach a receiver only through reportParameters(), after the caller has
// checked what was read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AudioToolbox/AUParameterGroup.h"
#include "AudioToolbox/AudioComponent.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"
#include "Presets/KivoPresetDelegate.h"
#include "Presets/PresetPatch.h"

class KivoPreset {
public:
    KivoPreset();
    KivoPreset(const KivoPreset&) = delete;
    KivoPreset& operator=(const KivoPreset&) = delete;

    AudioComponentDescription componentDescription{};
    PresetPatch& patch() { return *patch_; }
    const PresetPatch& patch() const { return *patch_; }

    // Sets the description, the patch's type, manufacturer and subtype, its version and its name.
    void setDescription(const AudioComponentDescription& description, int64_t version, const std::string& name);
    // True when manufacturer, type and subtype equal the description's; version and flags are
    // not compared.
    bool checkDescription(const AudioComponentDescription& description, int64_t version = 1) const;
    // Appends the tree's groups (nested ones after their parent) with their parameters' current values.
    void makeFromTree(const AUParameterGroup* tree);
    // Reads a patch dictionary into the patch. False when it is absent, or refused (logged) with
    // the patch and the description unchanged.
    bool makeFromState(const std::optional<PropertyListValue::Dictionary>& state);
    PropertyListValue::Dictionary getDictionary();
    // False when the file could not be written (logged).
    bool save(const URL& url);
    // False when the file could not be read (logged); the patch and the description are then unchanged.
    bool load(const URL& url);
    // Hands every parameter of the patch, group by group, to the delegate on the calling thread.
    void reportParameters(KivoPresetDelegate& delegate) const;

private:
    std::unique_ptr<PresetPatch> patch_;
};
