// The application shell: the application object, its delegate interface, classes registered by
// name, and UIApplicationMain, which reads the bundle information, makes the delegate, loads the
// main storyboard's initial scene into an SDL window and pumps it until the window closes.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Foundation/URL.h"

class UIWindow;
class UIApplication;

class UIResponder {
public:
    virtual ~UIResponder() = default;
};

class UIApplicationDelegate {
public:
    using LaunchOptions = std::map<std::string, std::any>;
    virtual ~UIApplicationDelegate() = default;
    // The window the platform fills with the main storyboard.
    virtual std::shared_ptr<UIWindow> window() const { return nullptr; }
    virtual void setWindow(std::shared_ptr<UIWindow>) {}
    virtual bool application(UIApplication&, const LaunchOptions&) { return true; }
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
};

class UIApplication {
public:
    using OpenOptions = std::map<std::string, std::any>;
    static UIApplication& shared();

    // [main thread] Opens the URL in the desktop's browser (see kivo::openURLExternally); the
    // completion, when given, gets the outcome on the main queue.
    void open(const URL& url, const OpenOptions& options = {}, std::function<void(bool)> completion = {});

    // Classes that UIApplicationMain can make by name (the delegate's class).
    using DelegateFactory = std::function<std::shared_ptr<UIApplicationDelegate>()>;
    static void registerClass(const std::string& name, DelegateFactory factory);

private:
    UIApplication() = default;
};

// The bundle information's window title and storyboard come from "Info.plist" in the resources
// folder. Returns 0 once the window is closed (the scenes released first, so their engines stop)
// and 1 when the shell cannot start. With $KIVO_UI_SCRIPT set the window is driven by that
// script (see UIScript.h) instead of the user.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);
