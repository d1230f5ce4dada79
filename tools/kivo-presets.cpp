// Opens the preset browser over an empty plug-in frame, with a unit made in this process, to
// try the browser by hand: a click on a preset loads it into the unit, a right click (or
// Delete on the highlighted row) asks to delete the row, a click on the frame opens the
// browser again.
//
//   kivo-presets [--user] [--png FILE]
//
// The sets are "Presets/Factory" and "Presets/User" under $KIVO_DOCUMENTS (or the Documents
// folder of the XDG data folder). --user opens on the user set; --png draws the open browser
// headless into FILE and exits.
#include <cstdio>
#include <string>

#include "Dispatch/RunLoop.h"
#include "Presets/PresetBrowser/FileTableViewPresets.h"
#include "Presets/PresetBrowser/FileViewControllerPresets.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "interface/PluginFrameEx.h"
#include "tools/ToolArgs.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

namespace {

constexpr CGSize kSize{720, 480};

// Loads a chosen file into the unit and prints what the browser asks for.
class LoadingDelegate final : public FileViewControllerPresetsDelegate {
public:
    explicit LoadingDelegate(std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit) : unit_(std::move(unit)) {}
    void onPresetFileSelect(int64_t, const std::string& path) override {
        const bool loaded = unit_ && unit_->loadPresetFile(URL::fileURLWithPath(path));
        std::printf("kivo-presets: %s '%s'\n", loaded ? "loaded" : "could not load", path.c_str());
        std::fflush(stdout);
    }
    void onPresetFileSave() override { note("save asked"); }
    void onPresetFileImport() override { note("import asked"); }
    void onPresetFileExport(const std::string& file) override { note("export asked for '" + file + "'"); }

private:
    static void note(const std::string& text) {
        std::printf("kivo-presets: %s\n", text.c_str());
        std::fflush(stdout);
    }
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit_;
};

class FrameViewController final : public UIViewController {
public:
    FrameViewController(std::shared_ptr<FileViewControllerPresetsDelegate> delegate, bool user)
        : delegate_(std::move(delegate)), user_(user) {}

    void viewDidLoad() override {
        auto frame = std::make_shared<PluginFrameEx>(CGRect{{0, 0}, kSize});
        frame->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        auto* self = this;
        frame->addTarget([self](UIControl&) { self->showPresets(); }, UIControl::touchUpInside);
        view()->addSubview(frame);
    }

    // A new browser for every opening, as the panel's Presets button will do.
    void showPresets() {
        if (presentedViewController()) return;
        auto browser = FileViewControllerPresets::makeFromScene();
        browser->delegate = delegate_;
        browser->loadUserFolder = user_;
        present(browser, true);
    }

private:
    std::shared_ptr<FileViewControllerPresetsDelegate> delegate_;
    bool user_;
};

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-presets", "kivo-presets [--user] [--png FILE]");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    std::string png;
    bool user = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png") {
            if (i + 1 >= argc || kivo::tools::Usage::isOption(argv[i + 1])) return usage.missingValue(arg);
            png = argv[++i];
        } else if (arg == "--user") {
            user = true;
        } else {
            return usage.unexpected(arg);
        }
    }
    auto unit = Kivo_Zell_Chorus_Extension_AudioUnit::create(Kivo_Zell_Chorus_Extension_AudioUnit::kComponentDescription);
    if (!unit) {
        std::fprintf(stderr, "kivo-presets: the unit could not be made: %s\n", unit.error().localizedDescription().c_str());
        return 1;
    }
    auto delegate = std::make_shared<LoadingDelegate>(*unit);
    auto controller = std::make_shared<FrameViewController>(delegate, user);

    std::shared_ptr<UIWindow> window;
    if (!png.empty()) {
        window = UIWindow::makeHeadless(kSize, 1.0);
    } else {
        auto opened = UIWindow::makeSDL("Kivo Zell Chorus presets", kSize);
        if (!opened) {
            std::fprintf(stderr, "kivo-presets: %s\n", opened.error().c_str());
            return 1;
        }
        window = *opened;
    }
    window->setRootViewController(controller);
    controller->showPresets();
    if (!png.empty()) {
        kivo::RunLoop::main().runUntilIdle();
        if (auto written = window->renderPNG(png); !written) {
            std::fprintf(stderr, "kivo-presets: %s\n", written.error().c_str());
            return 1;
        }
        kivo::RunLoop::main().runUntilIdle();
        return 0;
    }
    window->run();
    return 0;
}
