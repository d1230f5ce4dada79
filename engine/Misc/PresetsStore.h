// The one store behind Presets: the clipboard and the list of preset files found on disk.
#pragma once

#include "engine/Misc/Config.h"

class XMLwrapper;

// Size of a preset-type text (at most 28 characters, so that a section's "n" still fits).
constexpr int MAX_PRESETTYPE_SIZE = 30;
// Entries of the preset-file list.
constexpr int MAX_PRESETS = 1000;

class PresetsStore {
public:
    PresetsStore();
    ~PresetsStore();
    PresetsStore(const PresetsStore&) = delete;
    PresetsStore& operator=(const PresetsStore&) = delete;

    // One preset file: its full path and display name, owned texts of MAX_STRING_SIZE bytes
    // (new[]); both null in empty entries, which come after the filled ones.
    struct presetstruct {
        char* file;
        char* name;
    };
    presetstruct presets[MAX_PRESETS];

    void clearpresets();
    void copyClipboard(XMLwrapper* xml, const char* type);
    bool pasteClipboard(XMLwrapper* xml);
    bool checkClipboardType(const char* type);
    void rescanPresets(const char* type);
    void copyPreset(XMLwrapper* xml, const char* type, const char* name);
    bool pastePreset(XMLwrapper* xml, int npreset);
    void deletePreset(int npreset);

private:
    struct {
        char* data;  // serialised document (malloc'd), or null
        char type[MAX_PRESETTYPE_SIZE];
    } clipboard;
};

// Order of the preset list: true when a's name sorts before b's, ignoring case; entries
// without a name never sort before anything.
bool Presets_compar(const PresetsStore::presetstruct& a, const PresetsStore::presetstruct& b);

// The engine's one presets store.
extern PresetsStore presetsstore;
