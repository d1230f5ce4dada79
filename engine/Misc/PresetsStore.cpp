/*
 * Keeps the global clipboard and the list of preset files that Presets copies to and pastes from.
 * The clipboard holds one XML text together with its type. The preset list is rebuilt by
 * rescanPresets from the presets folders of the configuration and is numbered from 1 in paste and
 * delete. New presets are saved only into the first presets folder.
 */
#include "engine/Misc/PresetsStore.h"

#include "engine/Misc/XMLwrapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <utility>

PresetsStore presetsstore;

namespace {

// "/" between folder and file name, unless the folder already ends with a separator.
const char* separatorAfter(const char* folder) {
    const size_t n = std::strlen(folder);
    if (n > 0 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) return "";
    return "/";
}

}  // namespace

// Orders by name, ignoring case. A null name is never less than anything, so empty slots never
// trigger a swap during the sort.
bool Presets_compar(const PresetsStore::presetstruct& a, const PresetsStore::presetstruct& b) {
    if (a.name == nullptr || b.name == nullptr) return false;
    return strcasecmp(a.name, b.name) < 0;
}

PresetsStore::PresetsStore() : presets{}, clipboard{} {
    clipboard.data = nullptr;
    clipboard.type[0] = '\0';
}

PresetsStore::~PresetsStore() {
    std::free(clipboard.data);
    clearpresets();
}

void PresetsStore::clearpresets() {
    for (auto& preset : presets) {
        delete[] preset.file;
        delete[] preset.name;
        preset.file = nullptr;
        preset.name = nullptr;
    }
}

// Frees the previous data and keeps the text taken from the document. The store holds it until the
// next copy or its destruction.
void PresetsStore::copyClipboard(XMLwrapper* xml, const char* type) {
    std::snprintf(clipboard.type, sizeof clipboard.type, "%s", type ? type : "");
    std::free(clipboard.data);
    clipboard.data = xml ? xml->getXMLdata() : nullptr;
}

bool PresetsStore::pasteClipboard(XMLwrapper* xml) {
    if (clipboard.data == nullptr || xml == nullptr) return false;
    // The data stays with the store, so one copy can be pasted any number of times.
    xml->putXMLdata(clipboard.data);
    return true;
}

bool PresetsStore::checkClipboardType(const char* type) {
    if (type == nullptr) return false;
    // Every oscillator kind pastes into every other.
    if (std::strstr(type, "Plfo") != nullptr && std::strstr(clipboard.type, "Plfo") != nullptr) return true;
    return std::strcmp(type, clipboard.type) == 0;
}

void PresetsStore::rescanPresets(const char* type) {
    clearpresets();
    char suffix[MAX_STRING_SIZE];
    // With type X the suffix is ".X.xpz". File "Soft.X.xpz" in folder "presets" is listed with
    // name "Soft" and file "presets/Soft.X.xpz".
    std::snprintf(suffix, sizeof suffix, ".%s.xpz", type ? type : "");

    int taken = 0;
    // Folders are scanned in list order, so the list fills from the earliest folder first. Null
    // folders and folders that cannot be opened are skipped.
    for (int i = 0; i < MAX_BANK_ROOT_DIRS; ++i) {
        const char* folder = config.cfg.presetsDirList[i];
        if (folder == nullptr) continue;
        DIR* dir = opendir(folder);
        if (dir == nullptr) continue;
        while (const dirent* entry = readdir(dir)) {
            // The suffix may stand anywhere in the file name.
            const char* found = std::strstr(entry->d_name, suffix);
            if (found == nullptr) continue;
            char* file = new char[MAX_STRING_SIZE];
            const int length = std::snprintf(file, MAX_STRING_SIZE, "%s%s%s", folder, separatorAfter(folder),
                                             entry->d_name);
            if (length < 0 || length >= MAX_STRING_SIZE) {
                delete[] file;  // a path that does not fit is not listed
                continue;
            }
            char* name = new char[MAX_STRING_SIZE];
            std::snprintf(name, MAX_STRING_SIZE, "%.*s", static_cast<int>(found - entry->d_name), entry->d_name);
            presets[taken].file = file;
            presets[taken].name = name;
            if (++taken >= MAX_PRESETS) {
                closedir(dir);
                return;  // a full list stays in the order found
            }
        }
        closedir(dir);
    }

    // Exchange sort over every slot. Filled slots run from 0 to taken - 1, and the empty slots
    // after them have null names, which the comparison never moves.
    for (int j = 0; j < MAX_PRESETS - 1; ++j) {
        for (int i = j + 1; i < MAX_PRESETS; ++i) {
            if (Presets_compar(presets[i], presets[j])) std::swap(presets[i], presets[j]);
        }
    }
}

void PresetsStore::copyPreset(XMLwrapper* xml, const char* type, const char* name) {
    const char* folder = config.cfg.presetsDirList[0];
    if (xml == nullptr || folder == nullptr || folder[0] == '\0') return;

    char cleaned[MAX_STRING_SIZE];
    // A null name becomes empty, leaving only the suffix as the file name.
    std::snprintf(cleaned, sizeof cleaned, "%s", name ? name : "");
    // Only letters, digits, "-" and blanks stay, so a name can never leave the folder.
    for (char* c = cleaned; *c; ++c) {
        const bool keep = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                          *c == '-' || *c == ' ';
        if (!keep) *c = '_';
    }

    char filename[MAX_STRING_SIZE];
    const int length = std::snprintf(filename, sizeof filename, "%s%s%s.%s.xpz", folder, separatorAfter(folder),
                                     cleaned, type ? type : "");
    // A path too long for the buffer is not saved.
    if (length < 0 || length >= MAX_STRING_SIZE) return;
    xml->saveXMLfile(filename);
}

bool PresetsStore::pastePreset(XMLwrapper* xml, int npreset) {
    if (xml == nullptr || npreset < 1 || npreset > MAX_PRESETS) return false;
    // npreset counts from 1, matching paste, where 0 means the clipboard.
    const char* file = presets[npreset - 1].file;
    if (file == nullptr) return false;
    return xml->loadXMLfile(file) >= 0;
}

void PresetsStore::deletePreset(int npreset) {
    if (npreset < 1 || npreset > MAX_PRESETS) return;
    const char* file = presets[npreset - 1].file;
    if (file == nullptr) return;
    // Only the file is removed. Its entry stays in the list until the next rescanPresets.
    std::remove(file);
}
