/*
 * Registers the delegate under its name and, at termination, joins the main screen's
 * extension-manager search before the process tears down.
 */
#include "app/interface/AppDelegate.h"

#include "app/interface/ViewController.h"

void AppDelegate::registerClass() {
    UIApplication::registerClass("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
}

void AppDelegate::applicationWillTerminate(UIApplication&) {
    const auto screen = window_ ? std::dynamic_pointer_cast<ViewController>(window_->rootViewController()) : nullptr;
    if (const auto manager = screen ? screen->audioUnitManager() : nullptr) manager->joinSearch();
}
