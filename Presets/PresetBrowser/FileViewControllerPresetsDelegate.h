// What the preset browser reports to the effect's view controller.
#pragma once

#include <cstdint>
#include <string>

class FileViewControllerPresetsDelegate {
public:
    virtual ~FileViewControllerPresetsDelegate() = default;
    // A preset or full-state file was chosen: its row in the flat list and its full path.
    virtual void onPresetFileSelect(int64_t index, const std::string& path) = 0;
    virtual void onPresetFileSave() = 0;
    virtual void onPresetFileImport() = 0;
    // A preset row's export button.
    virtual void onPresetFileExport(const std::string& file) = 0;
};
