// The host-side store of user presets of AUAudioUnit.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "AudioToolbox/AUAudioUnit.h"
#include "Foundation/FileManager.h"
#include "Foundation/FileName.h"

namespace {

constexpr const char* kExtension = ".aupreset";

// Needs a non-empty stem before the last dot and an extension equal to .aupreset in any letter
// case. So MyPreset.AUPRESET passes and .aupreset alone does not.
bool isPresetFileName(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == kExtension;
}

Error posixError(int code) { return Error(NSPOSIXErrorDomain, code, std::strerror(code)); }

}  // namespace

std::vector<std::shared_ptr<AUAudioUnitPreset>> AUAudioUnit::userPresets() const {
    const auto folder = userPresetsFolder();
    if (!folder) return {};
    const auto names = FileManager::defaultManager().contentsOfDirectory(folder->path());
    if (!names) return {};
    std::vector<std::shared_ptr<AUAudioUnitPreset>> presets;
    for (const auto& name : *names) {
        bool isDirectory = false;
        // Skips directories, and names that no longer exist when checked.
        if (!isPresetFileName(name) ||
            !FileManager::defaultManager().fileExists(folder->appendingPathComponent(name).path(), isDirectory) ||
            isDirectory)
            continue;
        const std::string presetName = name.substr(0, name.rfind('.'));
        // Names differing only in the case of their extension map to one preset; the first one
        // listed wins. Stems that fail isSafeFileName are skipped too.
        const bool listed = std::any_of(presets.begin(), presets.end(), [&](const auto& p) { return p->name() == presetName; });
        if (listed || !kivo::isSafeFileName(presetName)) continue;
        // User presets are numbered -1, -2 and so on in the order the folder lists them.
        presets.push_back(std::make_shared<AUAudioUnitPreset>(-static_cast<NSInteger>(presets.size()) - 1, presetName));
    }
    return presets;
}

std::expected<void, Error> AUAudioUnit::saveUserPreset(const AUAudioUnitPreset& preset) {
    const auto folder = userPresetsFolder();
    if (!folder || !supportsUserPresets())
        return std::unexpected(Error::osStatus(kAudio_ParamError, "The audio unit keeps no user presets."));
    // A negative number marks a user preset, and the name becomes the file name, so it must pass
    // isSafeFileName.
    if (preset.number() >= 0 || !kivo::isSafeFileName(preset.name()))
        return std::unexpected(Error::osStatus(kAudio_ParamError, "A user preset needs a negative number and a file name."));
    const auto state = fullState();
    if (!state) return std::unexpected(Error::osStatus(kAudio_ParamError, "The audio unit has no state to save."));
    // The unit's full state is stored as an XML property list.
    const auto bytes = PropertyListSerialization::dataWithPropertyList(PropertyListValue(*state), PropertyListFormat::xml);
    if (!bytes) return std::unexpected(bytes.error());
    // The folder is created when needed; a failure becomes an EIO error that carries the manager's
    // text.
    if (auto made = FileManager::defaultManager().createDirectory(*folder, true); !made)
        return std::unexpected(Error(NSPOSIXErrorDomain, EIO, made.error()));
    // The file is the preset name plus .aupreset, which is how userPresets lists it back.
    return kivo::writeFileAtomically(folder->appendingPathComponent(preset.name() + kExtension).path(), *bytes);
}

std::expected<void, Error> AUAudioUnit::deleteUserPreset(const AUAudioUnitPreset& preset) {
    const auto folder = userPresetsFolder();
    if (!folder || preset.number() >= 0 || !kivo::isSafeFileName(preset.name()))
        return std::unexpected(Error::osStatus(kAudio_ParamError, "No such user preset."));
    std::error_code ec;
    // remove returns false both for a missing file and on error; a missing file without an error
    // code becomes ENOENT.
    if (!std::filesystem::remove(folder->appendingPathComponent(preset.name() + kExtension).path(), ec))
        return std::unexpected(posixError(ec ? ec.value() : ENOENT));
    return {};
}
