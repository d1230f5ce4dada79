/*
 * Builds the two scenes of the "Main" storyboard in code. Each loader creates the root view,
 * places the bar buttons, connects the screen's outlets and wires every button to an action.
 * makeMainScene attaches both segues, and each segue makes a fresh help screen. Button actions
 * hold the screen weakly, so a screen that is gone ignores late taps.
 */
#include "app/interface/MainStoryboard.h"

#include "UIKit/UIStoryboard.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/ViewController.h"

namespace kivo::app {

namespace {

// Buttons sit in a bar of height kBar across the top, and the content area fills the rest of the
// 1024 by 640 root.
constexpr CGFloat kButtonWidth = 96, kButtonHeight = 36, kBar = 56;
const UIColor kBackground(0.11, 0.12, 0.14, 1);
const UIColor kTitle(0.55, 0.8, 1.0, 1);

std::shared_ptr<UIButton> makeButton(const std::string& title, CGFloat x) {
    // Centres the button vertically in the bar: with a 56-point bar and a 36-point button, y is
    // (56 - 36) / 2 = 10.
    auto button = std::make_shared<UIButton>(CGRect{{x, (kBar - kButtonHeight) / 2}, {kButtonWidth, kButtonHeight}});
    button->setTitle(title);
    button->setTitleColor(kTitle);
    return button;
}

// Runs a screen's action while the screen lives, without keeping it alive.
template <typename Controller, typename Action>
UIControl::Action action(Controller& controller, Action act) {
    std::weak_ptr<UIViewController> weak = controller.weak_from_this();
    return [weak, act](UIControl& sender) {
        // The cast is unchecked, so Controller must be the screen's real type, as each loader
        // ensures by passing the screen it already cast.
        if (auto self = std::static_pointer_cast<Controller>(weak.lock())) act(*self, sender);
    };
}

void loadMainScene(UIViewController& controller) {
    // Unchecked cast: this loader may only be installed on a ViewController, as makeMainScene
    // does.
    auto& screen = static_cast<ViewController&>(controller);
    auto root = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 640}});
    root->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    root->setBackgroundColor(kBackground);

    // The plug-in area starts below the bar and is 640 - 56 = 584 points tall. The effect's view
    // is embedded here.
    auto plugin = std::make_shared<UIView>(CGRect{{0, kBar}, {1024, 640 - kBar}});
    plugin->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    plugin->setBackgroundColor(UIColor(0, 0, 0, 1));
    root->addSubview(plugin);

    screen.buttonUnit = makeButton("Unit", 16);
    // Play and Stop share one slot at x = 16 + 96 + 8 = 120. The main screen keeps one of the two
    // hidden.
    screen.playButton = makeButton("Play", 16 + kButtonWidth + 8);
    screen.stopButton = makeButton("Stop", 16 + kButtonWidth + 8);
    // Help is at 16 + 2 × 104 = 224 and Info at 16 + 3 × 104 = 328.
    screen.buttonHelp = makeButton("Help", 16 + 2 * (kButtonWidth + 8));
    screen.buttonInfo = makeButton("Info", 16 + 3 * (kButtonWidth + 8));
    for (const auto& button : {screen.buttonUnit, screen.playButton, screen.stopButton, screen.buttonHelp, screen.buttonInfo})
        root->addSubview(button);
    screen.pluginView = plugin;

    screen.buttonUnit->addTarget(action(screen, [](ViewController& s, UIControl& b) { s.onButtonUnit(std::any(&b)); }),
                                 UIControl::touchUpInside);
    screen.playButton->addTarget(
        action(screen, [](ViewController& s, UIControl& b) { s.onPlayButton(static_cast<UIButton&>(b)); }),
        UIControl::touchUpInside);
    screen.stopButton->addTarget(
        action(screen, [](ViewController& s, UIControl& b) { s.onStopButton(static_cast<UIButton&>(b)); }),
        UIControl::touchUpInside);
    screen.buttonHelp->addTarget(action(screen, [](ViewController& s, UIControl& b) { s.showHelp(std::any(&b)); }),
                                 UIControl::touchUpInside);
    // The Info button starts its segue itself; the screen has no action for it.
    screen.buttonInfo->addTarget(
        action(screen, [](ViewController& s, UIControl& b) { s.performSegue("ShowInfo", std::any(&b)); }),
        UIControl::touchUpInside);
    // Every outlet is connected by this point. viewDidLoad needs this because it uses playButton,
    // stopButton and pluginView without checks.
    screen.setView(root);
}

void loadHelpScene(UIViewController& controller) {
    auto& screen = static_cast<HelpViewController&>(controller);
    auto root = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 640}});
    root->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    root->setBackgroundColor(kBackground);
    auto web = std::make_shared<WKWebView>(CGRect{{0, kBar}, {1024, 640 - kBar}});
    web->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    root->addSubview(web);
    // Close sits at the right, x = 1024 - 96 - 16 = 912. A zero mask keeps its frame fixed when
    // the root resizes.
    auto close = makeButton("Close", 1024 - kButtonWidth - 16);
    close->setAutoresizingMask(0);
    root->addSubview(close);
    // The screen gets only a weak handle to the web view, so the root view's subview must keep it
    // alive.
    screen.setWebView(web);
    screen.buttonExit = close;
    close->addTarget(action(screen, [](HelpViewController& s, UIControl& b) { s.onButtonExit(std::any(&b)); }),
                     UIControl::touchUpInside);
    screen.setView(root);
}

}  // namespace

std::shared_ptr<HelpViewController> makeHelpScene() {
    auto screen = std::make_shared<HelpViewController>();
    screen->setSceneLoader(loadHelpScene);
    return screen;
}

std::shared_ptr<ViewController> makeMainScene() {
    auto screen = std::make_shared<ViewController>();
    screen->setSceneLoader(loadMainScene);
    // Both segues build a new help screen. ViewController::prepare then tells it which page to
    // show, by the segue's name.
    screen->addSegue("ShowHelp", [] { return makeHelpScene(); });
    screen->addSegue("ShowInfo", [] { return makeHelpScene(); });
    return screen;
}

void registerMainStoryboard() {
    // The factory makes a new main scene each time the storyboard is asked for one.
    UIStoryboard::registerStoryboard("Main", [] { return makeMainScene(); });
}

}  // namespace kivo::app
