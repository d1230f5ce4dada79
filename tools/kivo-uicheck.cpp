// Opens a window with the plug-in frame and a slider that drives its contrast, to try the
// drawing, the window and the touches by hand.
//
//   kivo-uicheck [--scale S] [--png FILE]
//
// --scale draws each point as S window pixels; --png draws the same view tree headless into
// FILE and exits without opening a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "interface/PluginFrameEx.h"
#include "tools/ToolArgs.h"

namespace {

constexpr CGSize kSize{640, 300};

class CheckViewController final : public UIViewController {
public:
    void viewDidLoad() override {
        auto root = view();
        root->setFrame(CGRect{{0, 0}, kSize});
        frame_ = std::make_shared<PluginFrameEx>(CGRect::make(20, 20, kSize.width - 40, kSize.height - 90));
        frame_->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
        root->addSubview(frame_);
        slider_ = std::make_shared<UISlider>(CGRect::make(20, kSize.height - 55, kSize.width - 40, 30));
        slider_->setAutoresizingMask(UIView::flexibleWidth);
        slider_->setValue(frame_->contrast());
        auto frame = frame_;
        slider_->addTarget(
            [frame](UIControl& sender) {
                frame->setContrast(static_cast<UISlider&>(sender).value());
                frame->setNeedsDisplay();
            },
            UIControl::valueChanged);
        root->addSubview(slider_);
    }

    void viewDidLayoutSubviews() override {
        // The slider stays at the bottom when the window is resized.
        const CGRect b = view()->bounds();
        slider_->setFrame(CGRect::make(20, b.size.height - 55, b.size.width - 40, 30));
    }

private:
    std::shared_ptr<PluginFrameEx> frame_;
    std::shared_ptr<UISlider> slider_;
};

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-uicheck", "kivo-uicheck [--scale S] [--png FILE]");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    double scale = 0;
    std::string png;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale") {
            if (i + 1 >= argc) return usage.missingValue(arg);
            char* end = nullptr;
            scale = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end || !(scale > 0 && scale <= 8))
                return usage.badValue(arg, argv[i], "a number above 0, at most 8");
        } else if (arg == "--png") {
            if (i + 1 >= argc || kivo::tools::Usage::isOption(argv[i + 1])) return usage.missingValue(arg);
            png = argv[++i];
        } else {
            return usage.unexpected(arg);
        }
    }
    auto controller = std::make_shared<CheckViewController>();
    if (!png.empty()) {
        auto window = UIWindow::makeHeadless(kSize, scale > 0 ? scale : 1.0);
        window->setBackgroundColor(UIColor::black());
        window->setRootViewController(controller);
        if (auto written = window->renderPNG(png); !written) {
            std::fprintf(stderr, "kivo-uicheck: %s\n", written.error().c_str());
            return 1;
        }
        return 0;
    }
    auto window = UIWindow::makeSDL("Kivo Zell Chorus UI check", kSize, scale);
    if (!window) {
        std::fprintf(stderr, "kivo-uicheck: %s\n", window.error().c_str());
        return 1;
    }
    (*window)->setRootViewController(controller);
    (*window)->run();
    return 0;
}
