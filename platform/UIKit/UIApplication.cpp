/*
 * Runs the application shell. A mutex-guarded registry maps names to delegate factories and to
 * storyboard initial scenes; registerClass and registerStoryboard fill it, and UIApplicationMain
 * looks names up in it. UIApplicationMain reads Info.plist from the bundle's resources, makes the
 * delegate and the SDL window, and puts the storyboard's initial scene in the window. It then
 * either runs a UI script or pumps the window, and tears everything down in a fixed order. The
 * shared UIApplication is a function-local static, made on first use.
 */
#include "UIKit/UIApplication.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Bundle.h"
#include "Foundation/Places.h"
#include "Foundation/PropertyList.h"
#include "UIKit/UIScript.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"
#include "UIKit/URLOpener.h"

namespace {

// Both maps share one mutex. Registering a name a second time replaces the earlier entry.
struct ApplicationRegistry {
    std::mutex mutex;
    std::map<std::string, UIApplication::DelegateFactory> classes;
    std::map<std::string, UIStoryboard::InitialScene> storyboards;
};

ApplicationRegistry& applicationRegistry() {
    static ApplicationRegistry shared;
    return shared;
}

void printError(const std::string& text) { std::fprintf(stderr, "UIApplicationMain: %s\n", text.c_str()); }

// The window size of the main scene, in points.
constexpr CGSize kWindowSize{1024, 640};

}  // namespace

UIApplication& UIApplication::shared() {
    static UIApplication application;
    return application;
}

void UIApplication::open(const URL& url, const OpenOptions&, std::function<void(bool)> completion) {
    const bool opened = kivo::openURLExternally(url.absoluteString());
    // The completion runs later on the main queue, never inside this call, even though the outcome
    // is already known here.
    if (completion) DispatchQueue::main().async([completion = std::move(completion), opened] { completion(opened); });
}

void UIApplication::registerClass(const std::string& name, DelegateFactory factory) {
    auto& r = applicationRegistry();
    std::lock_guard lock(r.mutex);
    r.classes[name] = std::move(factory);
}

void UIStoryboard::registerStoryboard(const std::string& name, InitialScene initialScene) {
    auto& r = applicationRegistry();
    std::lock_guard lock(r.mutex);
    r.storyboards[name] = std::move(initialScene);
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController(const std::string& name) {
    // The scene is copied out under the lock and called after the lock is released. This way a
    // scene that registers classes or storyboards while it runs cannot deadlock on the
    // non-recursive mutex. An unknown name or an empty scene gives null.
    InitialScene scene;
    {
        auto& r = applicationRegistry();
        std::lock_guard lock(r.mutex);
        const auto it = r.storyboards.find(name);
        if (it == r.storyboards.end()) return nullptr;
        scene = it->second;
    }
    return scene ? scene() : nullptr;
}

int UIApplicationMain(int, char**, const char*, const char* delegateClassName) {
    // The bundle information: the window's title and the main storyboard.
    const auto resources = Bundle::main().resourceURL();
    if (!resources) {
        printError("no resources folder");
        return 1;
    }
    const std::string infoPath = resources->appendingPathComponent("Info.plist").path();
    // The read is given a bound of 1 << 20 bytes. A read failure is carried into the same expected
    // type, so the single dictionary check below covers a missing file, a malformed one and a top
    // level that is not a dictionary.
    const auto data = kivo::readFileContents(infoPath, 1 << 20);
    const auto info = data ? PropertyListSerialization::propertyListWithData(*data)
                           : std::expected<PropertyListValue, Error>(std::unexpected(data.error()));
    const auto* dictionary = info ? info->get<PropertyListValue::Dictionary>() : nullptr;
    if (!dictionary) {
        printError("cannot read " + infoPath);
        return 1;
    }
    // A missing key and a non-string value both give an empty string. An empty CFBundleName then
    // falls back to the executable's name, and an empty storyboard name is looked up like any
    // other.
    const auto text = [&](const char* key) -> std::string {
        const auto it = dictionary->find(key);
        const auto* value = it != dictionary->end() ? it->second.get<std::string>() : nullptr;
        return value ? *value : std::string();
    };
    const std::string title = text("CFBundleName");
    const std::string storyboard = text("UIMainStoryboardFile");

    UIApplication::DelegateFactory factory;
    {
        auto& r = applicationRegistry();
        std::lock_guard lock(r.mutex);
        // A null class name is looked up as the empty string, so it only succeeds if a factory was
        // registered under "".
        const auto it = r.classes.find(delegateClassName ? delegateClassName : "");
        if (it != r.classes.end()) factory = it->second;
    }
    auto delegate = factory ? factory() : nullptr;
    if (!delegate) {
        printError(std::string("no application delegate class named ") + (delegateClassName ? delegateClassName : "(none)"));
        return 1;
    }
    auto window = UIWindow::makeSDL(title.empty() ? kivo::executableName() : title, kWindowSize);
    if (!window) {
        printError(window.error());
        return 1;
    }
    auto root = UIStoryboard::instantiateInitialViewController(storyboard);
    if (!root) {
        printError("no storyboard named \"" + storyboard + "\"");
        return 1;
    }
    auto& application = UIApplication::shared();
    delegate->setWindow(*window);
    (*window)->setRootViewController(root);
    // The shell keeps no reference of its own to the scene, so clearing the window's root at
    // shutdown can release it.
    root.reset();
    delegate->application(application, {});
    delegate->applicationDidBecomeActive(application);

    int status = 0;
    // A set but empty KIVO_UI_SCRIPT counts as unset. The script's result becomes the exit status,
    // while a run driven by the user exits with 0.
    if (const char* script = std::getenv("KIVO_UI_SCRIPT"); script && *script)
        status = kivo::runUIScript(**window, script);
    else
        (*window)->run();

    // The lifecycle callbacks run as resign, background, terminate, all before any object is
    // released.
    delegate->applicationWillResignActive(application);
    delegate->applicationDidEnterBackground(application);
    delegate->applicationWillTerminate(application);
    // The scenes go first, so that their audio engines stop while the process is whole.
    (*window)->setRootViewController(nullptr);
    delegate->setWindow(nullptr);
    // The main run loop is drained once after the scene is detached and again after the window and
    // delegate are dropped. This lets work queued by each teardown step run before the next
    // objects go.
    kivo::RunLoop::main().runUntilIdle();
    window->reset();
    delegate.reset();
    kivo::RunLoop::main().runUntilIdle();
    // SDL keeps the state of its drivers until it is told to quit.
    SDL_Quit();
    return status;
}
