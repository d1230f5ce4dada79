// Full state, factory and user presets of the audio unit, and the application of preset values.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "Common/FolderHelpers.h"
#include "Common/Logging.h"
#include "Foundation/FileManager.h"
#include "Foundation/FileName.h"
#include "Foundation/PropertyList.h"
#include "Presets/KivoPreset.h"
#include "kernel/ParameterTable.h"
#include "unit/UnitLines.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

using kivo::unit::kClass;
using kivo::unit::line;
// Written into each full state's description together with kStateVersion. A state or preset whose
// description fails checkDescription against the component description and this version is refused
// by every load path below.
constexpr const char* kStateName = "Kivo Zell Chorus Preset";
// Appended to a preset name to form its exact file name. The lookups through presetFile and the
// factory list also accept the extension in any letter case.
constexpr const char* kExtension = ".aupreset";
constexpr int64_t kStateVersion = 1;
// Longest name of a file in a folder (NAME_MAX of the file systems in use).
constexpr std::size_t kMaxFileNameLength = 255;

// The extension's Documents folder, asked for anew each time.
std::optional<URL> documents() {
    // The first Documents URL of the user domain. If there is none, both preset folders are null
    // and every preset operation below fails.
    const auto urls = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                         SearchPathDomainMask::userDomainMask);
    if (urls.empty()) return std::nullopt;
    return urls.front();
}

std::optional<URL> presetsFolder() {
    const auto base = documents();
    if (!base) return std::nullopt;
    // Factory presets live in Documents/Presets, and user presets in its "User" subfolder (see
    // userPresetsFolderURL).
    return base->appendingPathComponent("Presets", true);
}

std::optional<URL> userPresetsFolderURL() {
    const auto presets = presetsFolder();
    if (!presets) return std::nullopt;
    return presets->appendingPathComponent("User", true);
}

bool hasPresetExtension(const URL& url) {
    // The extension is upper-cased, so the match ignores case: "a.AuPreset" and "a.aupreset" both
    // count as preset files.
    std::string extension = url.pathExtension();
    for (auto& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == "AUPRESET";
}

// The preset file of a name: "<name>.aupreset", else a file of that name whose extension
// differs only in case (the factory list takes those too). Null when neither is a regular file.
std::optional<URL> presetFile(const URL& folder, const std::string& name) {
    auto& manager = FileManager::defaultManager();
    bool isDirectory = false;
    // The exact "<name>.aupreset" is tried first. The directory scan only runs when that is
    // missing or is a directory.
    const URL exact = folder.appendingPathComponent(name + kExtension);
    if (manager.fileExists(exact.path(), isDirectory) && !isDirectory) return exact;
    const auto names = manager.contentsOfDirectory(folder.path());
    if (!names) return std::nullopt;
    for (const auto& entry : *names) {
        const URL url = folder.appendingPathComponent(entry);
        // The stem must equal the name exactly; only the extension may differ in case. The first
        // match in directory order wins.
        if (url.deletingPathExtension().lastPathComponent() == name && hasPresetExtension(url) &&
            manager.fileExists(url.path(), isDirectory) && !isDirectory)
            return url;
    }
    return std::nullopt;
}

}  // namespace

// Full state

std::optional<AUAudioUnitState> Kivo_Zell_Chorus_Extension_AudioUnit::fullState() {
    // Each call builds a fresh preset from the live parameter tree and caches its dictionary in
    // _fullState, so the result always reflects the current values.
    KivoPreset preset;
    preset.setDescription(componentDescription(), kStateVersion, kStateName);
    preset.makeFromTree(parameterTree().get());
    _fullState = preset.getDictionary();
    return _fullState;
}

// The host setter drops the result; a refused state leaves the previous one in place.
void Kivo_Zell_Chorus_Extension_AudioUnit::setFullState(std::optional<AUAudioUnitState> state) {
    applyFullState(state);
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::applyFullState(const std::optional<AUAudioUnitState>& state) {
    // The previous state is kept so that a refused state can be put back unchanged.
    auto previous = std::move(_fullState);
    _fullState = state;
    KivoPreset preset;
    // Checked before anything is applied: a refused or foreign state moves no parameter. A state
    // that is no valid patch has been reported by the model; its description was never read.
    const bool read = !state || preset.makeFromState(state);
    const bool accepted = read && preset.checkDescription(componentDescription(), kStateVersion);
    if (accepted) {
        // Values are applied only after both checks pass. _fullState then holds the preset's own
        // dictionary rather than the state as passed in.
        preset.reportParameters(*this);
        _fullState = preset.getDictionary();
    } else {
        if (read) debugprint(line("::fullState : ERROR: The component description of the patch does not match."));
        _fullState = std::move(previous);
    }
    // Runs on both paths, re-sending every tree value to the kernel through setParameter.
    updateParameters();
    return accepted;
}

// Presets

bool Kivo_Zell_Chorus_Extension_AudioUnit::supportsUserPresets() const {
    // Always true; user presets are stored in userPresetsFolder.
    debugprint(line("::supportsUserPresets: true"));
    return true;
}

std::optional<URL> Kivo_Zell_Chorus_Extension_AudioUnit::userPresetsFolder() const { return userPresetsFolderURL(); }

// Rebuilds the list from the factory folder on each call, creating the folder if it is missing. If
// the folder cannot be made or read, the previous list is returned untouched.
std::optional<std::vector<std::shared_ptr<AUAudioUnitPreset>>> Kivo_Zell_Chorus_Extension_AudioUnit::factoryPresets() {
    const auto folder = presetsFolder();
    if (!folder || !ensureDirectoryExists(*folder)) {
        debugprint("KivoModulePlayer_AudioUnit::factoryPresets : ERROR: Could not create required preset folders.");
        return _presets;
    }
    _presets.clear();
    auto& manager = FileManager::defaultManager();
    const auto names = manager.contentsOfDirectory(folder->path());
    if (!names) {
        debugprint("KivoModulePlayer_AudioUnit::factoryPresets : ERROR: Creating factory presets failed: " + names.error());
        return _presets;
    }
    for (const auto& entry : *names) {
        const URL url = folder->appendingPathComponent(entry);
        bool isDirectory = false;
        // Skips entries that are not preset files, that vanished since the listing, or that are
        // directories.
        if (!hasPresetExtension(url) || !manager.fileExists(url.path(), isDirectory) || isDirectory) continue;
        const std::string name = url.deletingPathExtension().lastPathComponent();
        // A name the selection would refuse, or one already listed (the file is found by its name), is left out.
        const bool listed = std::any_of(_presets.begin(), _presets.end(), [&](const auto& p) { return p->name() == name; });
        // Keeps only the first of two files whose stems match, for example "A.aupreset" and
        // "A.AUPRESET". Duplicates would be indistinguishable, because setCurrentPreset finds a
        // file by name only.
        if (listed || !kivo::isSafeFileName(name)) continue;
        // The preset number is its index in _presets, counting from 0 in directory order.
        // setCurrentPreset checks the number against this list's size.
        _presets.push_back(std::make_shared<AUAudioUnitPreset>(static_cast<NSInteger>(_presets.size()), name));
    }
    return _presets;
}

std::shared_ptr<AUAudioUnitPreset> Kivo_Zell_Chorus_Extension_AudioUnit::currentPreset() const { return _currentPreset; }

// A null preset clears the selection. A negative number marks a user preset, and a non-negative
// number a factory preset.
void Kivo_Zell_Chorus_Extension_AudioUnit::setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset) {
    if (!preset) {
        _currentPreset = nullptr;
        return;
    }
    if (preset->number() < 0) {
        // A user preset is read as a whole state from the user folder. It becomes current only if
        // applyFullState accepts it.
        const auto state = presetState(*preset);
        if (!state || !applyFullState(*state)) {
            debugprint(line("::currentPreset : ERROR: Unable to restore set for preset ", preset->name()));
            return;
        }
        _currentPreset = std::move(preset);
        return;
    }
    // The number only has to be below the current list size; the file itself is found by the
    // preset's name.
    if (preset->number() >= static_cast<NSInteger>(_presets.size())) {
        debugprint(line("::currentPreset : ERROR: The preset number ", std::to_string(preset->number()) + " is invalid."));
        return;
    }
    const auto folder = presetsFolder();
    // A name that isSafeFileName refuses is never looked up, so it ends in the missing-file error.
    const auto file = folder && kivo::isSafeFileName(preset->name()) ? presetFile(*folder, preset->name()) : std::nullopt;
    if (!file) {
        debugprint(line("::currentPreset : ERROR: The preset file '", preset->name() + kExtension + "' does not exist."));
        return;
    }
    KivoPreset factory;
    if (!factory.load(*file)) return;  // the model logged why
    if (!factory.checkDescription(componentDescription(), kStateVersion)) {
        debugprint(line("::currentPreset : ERROR: The component description of the preset does not match."));
        return;
    }
    // A factory preset's values are applied directly. _fullState is not replaced, and
    // updateParameters is not run on this path.
    factory.reportParameters(*this);
    _currentPreset = std::move(preset);
}

std::expected<AUAudioUnitState, Error> Kivo_Zell_Chorus_Extension_AudioUnit::presetState(const AUAudioUnitPreset& preset) {
    // Negative numbers read from the user folder; all others from the factory folder.
    const auto folder = preset.number() < 0 ? userPresetsFolderURL() : presetsFolder();
    const auto file = folder && kivo::isSafeFileName(preset.name()) ? presetFile(*folder, preset.name()) : std::nullopt;
    if (!file) {
        debugprint(line("::presetState() : ERROR: The preset file '", preset.name() + kExtension + "' does not exist."));
        return std::unexpected(Error::osStatus(kAudioUnitErr_InvalidFilePath));
    }
    KivoPreset read;
    // Only loads the file. The description check happens in whoever applies the result, such as
    // applyFullState.
    if (!read.load(*file)) return std::unexpected(Error::osStatus(kAudioUnitErr_InvalidFilePath));
    return read.getDictionary();
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::savePreset(const std::string& filename) {
    // The name becomes a file name as it stands, so anything isSafeFileName refuses is rejected
    // before any folder is touched.
    if (!kivo::isSafeFileName(filename)) {
        debugprint(line("::savePreset() : ERROR: The preset name '", filename + "' cannot be a file name."));
        return false;
    }
    // The file and the temporary file it is written through must both fit the file system's
    // limit for a name.
    if (filename.size() + std::char_traits<char>::length(kExtension) + kivo::kAtomicWriteNameOverhead > kMaxFileNameLength) {
        debugprint(line("::savePreset() : ERROR: The preset name '", filename + "' is too long."));
        return false;
    }
    const auto folder = userPresetsFolderURL();
    if (!folder || !ensureDirectoryExists(*folder)) {
        debugprint(line("::updateParameters() : ERROR: Could not ceate preset directory."));
        return false;
    }
    KivoPreset preset;
    // The saved preset is a fresh snapshot of the live tree, built through fullState.
    preset.makeFromState(fullState());
    return preset.save(folder->appendingPathComponent(filename + kExtension));
}

// Unlike presetFile, only the exact "<name>.aupreset" in the user folder is accepted. The folder
// is created if missing, so an absent folder gives "does not exist" rather than a folder error.
bool Kivo_Zell_Chorus_Extension_AudioUnit::loadPreset(const std::string& filename) {
    if (!kivo::isSafeFileName(filename)) {
        debugprint(line("::loadPreset() : ERROR: The preset name '", filename + "' cannot be a file name."));
        return false;
    }
    const auto folder = userPresetsFolderURL();
    if (!folder || !ensureDirectoryExists(*folder)) {
        debugprint(line("::updateParameters() : ERROR: Could not ceate preset directory."));
        return false;
    }
    const URL file = folder->appendingPathComponent(filename + kExtension);
    if (!FileManager::defaultManager().fileExists(file.path())) {
        debugprint(line("::updateParameters() : ERROR: The preset does not exist."));
        return false;
    }
    return loadPresetFile(file);
}

bool Kivo_Zell_Chorus_Extension_AudioUnit::loadPresetFile(const URL& url) {
    KivoPreset preset;
    // A file that cannot be read has printed its own error.
    if (!preset.load(url)) return false;
    // Checked here before applying; applyFullState checks the description again.
    if (!preset.checkDescription(componentDescription(), kStateVersion)) {
        safeprint(line("::loadPresetFile() : ERROR: The component description of the loaded preset does not match."));
        return false;
    }
    const bool applied = applyFullState(preset.getDictionary());
    updateParameters();
    return applied;
}

// Per-value handler for preset values. Addresses at or past kParameterCount and NaN or infinite
// values are skipped with a warning; all others go through setParameter.
void Kivo_Zell_Chorus_Extension_AudioUnit::onFoundParameter(int64_t, const std::string&, uint64_t address, float value) {
    if (address >= static_cast<uint64_t>(kivo::kParameterCount)) {
        debugprint(line("::onFoundParameter() : WARNING: The parameter address ",
                        std::to_string(address) + " is unknown; its value is ignored."));
        return;
    }
    if (!std::isfinite(value)) {
        debugprint(line("::onFoundParameter() : WARNING: The value of parameter ",
                        std::to_string(address) + " is not a finite number; it is ignored."));
        return;
    }
    // setParameter limits the value to the parameter's range.
    setParameter(static_cast<int32_t>(address), value);
}
