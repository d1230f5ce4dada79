// The application delegate: the platform fills its window from the main storyboard.
#pragma once

#include <memory>

#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

class AppDelegate : public UIResponder, public UIApplicationDelegate {
public:
    // Makes the class known to UIApplicationMain under its name, "AppDelegate".
    static void registerClass();

    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) override { window_ = std::move(window); }

    bool application(UIApplication&, const LaunchOptions&) override { return true; }
    void applicationWillResignActive(UIApplication&) override {}
    void applicationDidEnterBackground(UIApplication&) override {}
    void applicationWillEnterForeground(UIApplication&) override {}
    void applicationDidBecomeActive(UIApplication&) override {}
    // Waits for the effect's search and instantiation, which must not outlive the process's
    // teardown.
    void applicationWillTerminate(UIApplication&) override;

private:
    std::shared_ptr<UIWindow> window_;
};
