// A help screen that loads nothing by itself, shown in a headless 1024 × 640 window.
#pragma once

#include <memory>

#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"
#include "WebKit/WKWebView.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"

namespace kivo::test {

struct HelpWindow {
    // The web view's top edge in the window (below the bar with Close).
    static constexpr double kWebTop = 56;

    HelpWindow() {
        window = UIWindow::makeHeadless({1024, 640});
        screen = kivo::app::makeHelpScene();
        screen->prepareInfo("none");
        window->setRootViewController(screen);
        web = screen->webView();
        window->renderNow();
    }
    // A press and release at (x, y) of the web view.
    void tap(double x, double y) {
        window->deliverTouch(UITouch::Phase::began, {x, kWebTop + y});
        window->deliverTouch(UITouch::Phase::ended, {x, kWebTop + y});
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<HelpViewController> screen;
    std::shared_ptr<WKWebView> web;
};

}  // namespace kivo::test
