/*
 * Builds a preset through its PresetPatch. The description and name fill the patch's header
 * fields. Parameter groups are collected by walking an audio unit parameter tree, or are read from
 * a dictionary. The patch itself reads and writes files and dictionaries. reportParameters() then
 * hands the stored values to a delegate.
 */
#include "Presets/KivoPreset.h"

#include "Common/Logging.h"

// The patch gets a reference back to this preset. Copying is deleted, and with it the implicit
// move, so the preset never changes address under the patch.
KivoPreset::KivoPreset() : patch_(std::make_unique<PresetPatch>(*this)) {}

void KivoPreset::setDescription(const AudioComponentDescription& description, int64_t version,
                                const std::string& name) {
    // The full description is kept for checkDescription. The patch receives only the type,
    // manufacturer and subtype fields.
    componentDescription = description;
    patch_->type = description.componentType;
    patch_->manufacturer = description.componentManufacturer;
    patch_->subtype = description.componentSubType;
    patch_->version = version;
    patch_->name = name;
}

bool KivoPreset::checkDescription(const AudioComponentDescription& description, int64_t) const {
    return componentDescription.componentManufacturer == description.componentManufacturer &&
           componentDescription.componentType == description.componentType &&
           componentDescription.componentSubType == description.componentSubType;
}

// Each group is appended before its subgroups are walked, so groups appear in depth-first
// pre-order. Children that are not groups are skipped, so parameters sitting directly under the
// given tree are not recorded.
void KivoPreset::makeFromTree(const AUParameterGroup* tree) {
    if (!tree) {
        safeprint("KivoPreset::makeFrom() : The parameter group has no children.");
        return;
    }
    for (const auto& child : tree->children()) {
        const auto* group = dynamic_cast<const AUParameterGroup*>(child.get());
        if (!group) continue;
        auto presetGroup = std::make_unique<PresetGroup>();
        presetGroup->identifier = group->identifier();
        for (const auto& parameter : group->allParameters()) {
            PresetParam& param = presetGroup->params.emplace_back();
            param.address = parameter->address();
            param.identifier = parameter->identifier();
            param.value = parameter->value();
        }
        patch_->groups.push_back(std::move(presetGroup));
        // Recursion descends into the group just recorded. Its nested groups follow it in the
        // list.
        makeFromTree(group);
    }
}

bool KivoPreset::makeFromState(const std::optional<PropertyListValue::Dictionary>& state) {
    if (!state) return false;
    // An engaged result from fromDictionary carries the reason for refusing the state.
    if (auto reason = patch_->fromDictionary(*state)) {
        safeprint("KivoPreset::makeFrom() : ERROR: The state is not a valid patch: " + *reason + ".");
        return false;
    }
    return true;
}

PropertyListValue::Dictionary KivoPreset::getDictionary() { return patch_->toDictionary(); }

bool KivoPreset::save(const URL& url) { return patch_->saveToFile(url); }

bool KivoPreset::load(const URL& url) { return patch_->loadFromFile(url); }

void KivoPreset::reportParameters(KivoPresetDelegate& delegate) const {
    for (const auto& group : patch_->groups) {
        // A parameter without a group link is reported with group 0.
        for (const auto& param : group->params)
            delegate.onFoundParameter(param.group ? param.group->id : 0, param.identifier, param.address, param.value);
    }
}
