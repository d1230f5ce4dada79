// Storyboards by name: each is registered as the function that makes its initial scene.
#pragma once

#include <functional>
#include <memory>
#include <string>

class UIViewController;

class UIStoryboard {
public:
    using InitialScene = std::function<std::shared_ptr<UIViewController>()>;
    static void registerStoryboard(const std::string& name, InitialScene initialScene);
    // The initial scene of the named storyboard, or null when none is registered.
    static std::shared_ptr<UIViewController> instantiateInitialViewController(const std::string& name);
};
