// Shared by the preset table and browser tests: log capture and a recording delegate.
#pragma once

#include <string>
#include <vector>

#include "Presets/PresetBrowser/FileViewControllerPresetsDelegate.h"
#include "UIKit/UIViewController.h"
#include "support/TestHelpers.h"

namespace kivo::test {

// What `action` logs: the queued lines, then those written directly.
template <typename Action>
std::string logged(Action action) {
    StdoutCapture capture;
    action();
    const std::string direct = capture.take();
    return drainMainQueue() + direct;
}

// Records the delegate's calls; with a presenter, each call says whether the browser was
// still shown ("shown ") or already dismissed ("dismissed ").
class RecordingDelegate : public FileViewControllerPresetsDelegate {
public:
    std::vector<std::string> calls;
    UIViewController* presenter = nullptr;
    void onPresetFileSelect(int64_t index, const std::string& path) override {
        mark("select " + std::to_string(index) + " " + path);
    }
    void onPresetFileSave() override { mark("save"); }
    void onPresetFileImport() override { mark("import"); }
    void onPresetFileExport(const std::string& file) override { mark("export " + file); }

private:
    void mark(const std::string& what) {
        if (!presenter)
            calls.push_back(what);
        else
            calls.push_back((presenter->presentedViewController() ? "shown " : "dismissed ") + what);
    }
};

}  // namespace kivo::test
