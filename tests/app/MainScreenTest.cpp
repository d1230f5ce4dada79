// The main screen: its state after loading, the buttons, the embedding and its failure rows, the
// folder report, segue preparation, the plug-in area's layout helper and the message box.
#include <gtest/gtest.h>

#include <cmath>

#include "AudioToolbox/AudioComponent.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "Dispatch/RunLoop.h"
#include "PlayerFixture.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "UIKit/UIWindow.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "app/interface/ViewController.h"

using namespace kivo::test;

namespace {

// Builds each test's setting from its members: temporary folders first, then environment overrides
// that point at them. The overrides read the folders' paths, so the folders must be declared above
// them. Members are destroyed in reverse order, so the variables are restored before the folders
// go.
class MainScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes sure the documents folder exists before the screen reports its documents path.
        std::filesystem::create_directories(documents_.path());
    }
    // The screen in a headless window of the application's size, its search ended.
    std::shared_ptr<ViewController> load() {
        // Kept in window_ so the window, and the screen it holds as root, outlive this call.
        window_ = UIWindow::makeHeadless({1024, 640});
        auto screen = kivo::app::makeMainScene();
        window_->setRootViewController(screen);
        const auto manager = screen->audioUnitManager();
        // The local copy counts as one owner, so a count of 2 means only one other owner is left.
        // The wait lasts until any extra holder taken during the search has let go. After about
        // five seconds it records a failure but still returns the screen.
        EXPECT_TRUE(waitFor([&] { return manager.use_count() == 2; }));
        return screen;
    }

    TempDir plugins_;
    TempDir documents_;
    TempDir urlLog_;
    // Points plug-in lookup at this fixture's own folder instead of the built plug-ins.
    ScopedEnv path_{"KIVO_PLUGIN_PATH", plugins_.str()};
    ScopedEnv docs_{"KIVO_DOCUMENTS", documents_.str()};
    ScopedEnv resources_{"KIVO_RESOURCES", KIVO_DEMO_DIR};
    // Lets players start without a sound device.
    ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
    // Each URL the screen opens is appended here; the help test reads it back.
    ScopedEnv log_{"KIVO_URL_OPEN_LOG", (urlLog_.path() / "urls.txt").string()};
    std::shared_ptr<UIWindow> window_;
};

// Pumps the main run loop until `done` holds (at most five seconds); returns what was printed.
std::string pumpUntil(const std::function<bool()>& done) {
    StdoutCapture capture;
    // Each poll first runs the main loop until idle, so queued notices land before `done` is
    // checked. A timeout is not reported here; callers check the state themselves.
    waitFor([&] {
        kivo::RunLoop::main().runUntilIdle();
        return done();
    });
    return capture.take();
}

UIStoryboardSegue segue(const std::string& identifier, UIViewController* source) {
    // A fresh help scene for each segue, so every case starts from an unprepared help screen.
    return UIStoryboardSegue(identifier, source, kivo::app::makeHelpScene());
}

}  // namespace

TEST_F(MainScreen, AfterLoadingPlayIsShownStopAndThePlugInAreaHidden) {
    StdoutCapture capture;
    auto screen = load();
    // Lets queued load messages print before the capture is read.
    kivo::RunLoop::main().runUntilIdle();
    const std::string out = capture.take();
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());
    EXPECT_TRUE(screen->pluginView->isHidden());
    // The screen is the engine player's delegate; the button checks further down rely on that.
    EXPECT_EQ(screen->audioUnitManager()->auEngine->delegate().get(), static_cast<AUEnginePlayerDelegate*>(screen.get()));
    // An rfind at position 0 tests that the output starts with these two lines.
    EXPECT_EQ(out.rfind("Info: Main view controller loaded.\nNOTE: WE ARE IN AUDIO UNIT RELEASE MODE.", 0), 0u) << out;
    EXPECT_NE(out.find("ViewController: The app's documents path is: " + documents_.str() + "\n"), std::string::npos);
    EXPECT_NE(out.find("ViewController: The app's resources path is: " KIVO_DEMO_DIR "\n"), std::string::npos);
    EXPECT_EQ(screen->documentsPath(), documents_.str());

    // Unit flips the area; twice gives it back.
    screen->buttonUnit->sendActions(UIControl::touchUpInside);
    EXPECT_FALSE(screen->pluginView->isHidden());
    screen->buttonUnit->sendActions(UIControl::touchUpInside);
    EXPECT_TRUE(screen->pluginView->isHidden());

    // The visible button follows the player's notices only.
    screen->onPlayerStateChanged(true);
    // Calling the delegate method directly, without any playing, is enough to swap the buttons.
    EXPECT_TRUE(screen->playButton->isHidden());
    EXPECT_FALSE(screen->stopButton->isHidden());
    screen->onPlayerStateChanged(false);
    EXPECT_FALSE(screen->playButton->isHidden());
    EXPECT_TRUE(screen->stopButton->isHidden());
}

TEST_F(MainScreen, PlayAndStopBothToggleThePlayer) {
    auto screen = load();
    // Clears what loading left queued, so the next output comes from the press alone.
    drainMainQueue();
    screen->playButton->sendActions(UIControl::touchUpInside);
    // Play's notice reaches the screen through the main queue, so the loop is pumped until Play
    // hides; the engine player must have printed on the way.
    EXPECT_TRUE(pumpUntil([&] { return screen->playButton->isHidden(); }).find("AUEnginePlayer") != std::string::npos);
    EXPECT_FALSE(screen->stopButton->isHidden());
    // A second press of the same button toggles again before the notice swapped the buttons.
    screen->playButton->sendActions(UIControl::touchUpInside);
    pumpUntil([&] { return !screen->playButton->isHidden(); });
    EXPECT_TRUE(screen->stopButton->isHidden());
}

TEST_F(MainScreen, EmbeddingFailureRows) {
    auto screen = load();
    drainMainQueue();
    {
        StdoutCapture capture;
        // A null unit stops after the loading line with an error, and nothing is embedded.
        screen->onFoundComponent(nullptr);
        EXPECT_EQ(capture.take(), "ViewController: Loading the audio unit's interface...\n"
                                  "ERROR: The audio unit is not initialized to load the user interface.\n");
    }
    // A unit that offers no view controller (the system's peak limiter).
    const AudioComponentDescription limiter{fourCC("aufx"), fourCC("lmtr"), fourCC("appl"), 0, 0};
    auto unit = std::make_shared<AVAudioUnitEffect>(limiter);
    // The test depends on the system limiter being available to instantiate.
    ASSERT_TRUE(unit->auAudioUnit());
    {
        StdoutCapture capture;
        screen->onFoundComponent(unit);
        // The view-controller answer arrives through the main loop, so it must run before the
        // output is read.
        kivo::RunLoop::main().runUntilIdle();
        EXPECT_EQ(capture.take(), "ViewController: Loading the audio unit's interface...\n"
                                  "ERROR: Something is wrong with the view controller and view of the audio unit.\n");
        // A failed answer embeds nothing: there is no child and no subview in the plug-in area.
        EXPECT_TRUE(screen->children().empty());
        EXPECT_TRUE(screen->pluginView->subviews().empty());
    }
    {
        // The screen is gone when the answer arrives.
        StdoutCapture capture;
        screen->onFoundComponent(unit);
        // Both the window's root and the local pointer must let go, so the screen is destroyed
        // before the pending answer runs.
        window_->setRootViewController(nullptr);
        screen.reset();
        kivo::RunLoop::main().runUntilIdle();
        EXPECT_EQ(capture.take(), "ViewController: Loading the audio unit's interface...\nERROR: Self is nil !?\n");
    }
}

TEST_F(MainScreen, FolderReportWithoutDocuments) {
    auto screen = load();
    drainMainQueue();
    // With all three unset, no documents folder can be derived. These restore at scope end, before
    // the fixture's own override of KIVO_DOCUMENTS restores.
    ScopedEnv docs("KIVO_DOCUMENTS", std::nullopt), data("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
    StdoutCapture capture;
    screen->getDirectories();
    EXPECT_EQ(capture.take(), "ViewController: Documents directory is nil.\n");
}

TEST_F(MainScreen, SeguePreparationPrintsTheIdentifierAndTellsTheHelpScreen) {
    auto screen = load();
    drainMainQueue();
    const struct {
        const char* identifier;
        const char* printed;
        const char* helpIdentifier;
    } cases[] = {
        {"", "", "ShowHelp"},
        {"ShowInfo", "ShowInfo\n", "ShowInfo"},
        {"ShowHelp", "ShowHelp\n", "ShowHelp"},
        {"showPresets", "showPresets\n", "ShowHelp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto s = segue(c.identifier, screen.get());
        StdoutCapture capture;
        screen->prepare(s, std::any());
        EXPECT_EQ(capture.take(), c.printed);
        // The destination is the help scene created by segue(), so the static cast holds.
        EXPECT_EQ(std::static_pointer_cast<HelpViewController>(s.destination())->identifier(), c.helpIdentifier);
    }
}

TEST_F(MainScreen, HelpOpensTheSiteRootAndShowsTheHelpPage) {
    auto screen = load();
    drainMainQueue();
    StdoutCapture capture;
    screen->buttonHelp->sendActions(UIControl::touchUpInside);
    const std::string out = capture.take();
    // Help opens the site root in the browser once, and the log then holds a single line.
    EXPECT_EQ(readText(urlLog_.path() / "urls.txt"), "https://velmaro.example/\n");
    auto help = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(help);
    // The site is out of reach in tests: the error page names the address.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !help->webView()->isLoading(); }));
    ASSERT_TRUE(help->webView()->url());
    EXPECT_TRUE(help->webView()->showsError());
    EXPECT_EQ(help->webView()->url()->absoluteString(), "https://velmaro.example/kivo-zell-chorus/");
    EXPECT_EQ(out.rfind("ShowHelp\nnavigationAction: \n", 0), 0u) << out;
    // Dismisses the help screen so Info can present its own.
    help->buttonExit->sendActions(UIControl::touchUpInside);
    // Info shows the site's root page and opens no browser.
    screen->buttonInfo->sendActions(UIControl::touchUpInside);
    auto info = std::dynamic_pointer_cast<HelpViewController>(screen->presentedViewController());
    ASSERT_TRUE(info);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return !info->webView()->isLoading(); }));
    ASSERT_TRUE(info->webView()->url());
    EXPECT_EQ(info->webView()->url()->absoluteString(), "https://velmaro.example/");
    // The log still holds only Help's line, which shows that Info opened no browser.
    EXPECT_EQ(readText(urlLog_.path() / "urls.txt"), "https://velmaro.example/\n");
    // Runs what the screen queued before the fixture tears it down.
    drainMainQueue();
}

TEST_F(MainScreen, ResetPluginViewKeepsFourToThree) {
    auto screen = load();
    drainMainQueue();
    {
        StdoutCapture capture;
        const CGRect before = screen->pluginView->frame();
        // Without an effect view controller, the frame is left unchanged and a warning is printed.
        screen->resetPluginView(800, 600);
        EXPECT_EQ(capture.take(), "WARNING: Cannot reset the pluginview (yet).\n");
        EXPECT_EQ(screen->pluginView->frame(), before);
    }
    auto effect = std::make_shared<UIViewController>();
    screen->setAudioUnitViewController(effect);
    const struct {
        double w, h;
        CGRect area;
    } cases[] = {
        {800, 600, {{0, 320 - 300}, {800, 600}}},
        {600, 800, {{512 - 800 / 0.75 / 2, 0}, {800 / 0.75, 800}}},
        {500, 500, {{0, 320 - 375.0 / 2}, {500, 375}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        screen->resetPluginView(c.w, c.h);
        const CGRect area = screen->pluginView->frame();
        EXPECT_NEAR(area.origin.x, c.area.origin.x, 1e-9);
        EXPECT_NEAR(area.origin.y, c.area.origin.y, 1e-9);
        EXPECT_NEAR(area.size.width, c.area.size.width, 1e-9);
        EXPECT_NEAR(area.size.height, c.area.size.height, 1e-9);
        // The effect's view fills the resized area from its own origin.
        EXPECT_EQ(effect->view()->frame(), (CGRect{{0, 0}, c.area.size}));
    }
}

TEST_F(MainScreen, AlertMessagePrintsAndOffersOKAndCancel) {
    auto screen = load();
    drainMainQueue();
    StdoutCapture capture;
    screen->alertMessage("Title", "Message");
    auto alert = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Title");
    EXPECT_EQ(alert->message(), "Message");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "OK");
    EXPECT_EQ(alert->actions()[0]->style(), UIAlertAction::Style::defaultStyle);
    EXPECT_EQ(alert->actions()[1]->title(), "Cancel");
    EXPECT_EQ(alert->actions()[1]->style(), UIAlertAction::Style::cancel);
    // The handlers are called directly instead of through taps; each prints one line.
    alert->actions()[0]->handler()(*alert->actions()[0]);
    alert->actions()[1]->handler()(*alert->actions()[1]);
    EXPECT_EQ(capture.take(), "Title: Message\nAlert was confirmed.\nAlert was canceled.\n");
}

TEST_F(MainScreen, EmbeddedViewIsAChildAndFollowsThePlugInArea) {
    auto screen = load();
    drainMainQueue();
    {
        StdoutCapture capture;
        screen->embedPlugInView();
        EXPECT_EQ(capture.take(), "ERROR: Could not load audio unit's view controller.\n");
    }
    auto effect = std::make_shared<AUViewController>();
    screen->audioUnitManager()->setViewController(effect);
    screen->embedPlugInView();
    ASSERT_EQ(screen->children().size(), 1u);
    EXPECT_EQ(screen->children()[0], effect);
    EXPECT_EQ(effect->parent(), screen.get());
    ASSERT_EQ(effect->view()->superview(), screen->pluginView.get());
    // The layout pass is what makes the embedded view take the plug-in area's size.
    window_->layoutIfNeeded();
    EXPECT_EQ(effect->view()->frame(), (CGRect{{0, 0}, screen->pluginView->bounds().size}));
    screen->pluginView->setFrame(CGRect{{10, 60}, {700, 300}});
    window_->layoutIfNeeded();
    // After the area is resized and laid out again, the embedded view follows it.
    EXPECT_EQ(effect->view()->frame(), (CGRect{{0, 0}, {700, 300}}));
}

TEST_F(MainScreen, FolderPickerAndItsReports) {
    auto screen = load();
    drainMainQueue();
    screen->openFilePicker();
    auto picker = std::dynamic_pointer_cast<UIDocumentPickerViewController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->contentTypes(), (std::vector<std::string>{"public.folder"}));
    EXPECT_FALSE(picker->asCopy());
    EXPECT_FALSE(picker->allowsMultipleSelection);
    EXPECT_EQ(picker->delegate.lock().get(), static_cast<UIDocumentPickerDelegate*>(screen.get()));
    StdoutCapture capture;
    screen->documentPicker(*picker, URL::fileURLWithPath("/tmp/a b", true));
    // A directory URL gets a trailing slash. The list prints all URLs, then only the first one's
    // path.
    screen->documentPicker(*picker, std::vector<URL>{URL::fileURLWithPath("/tmp/x", true), URL::fileURLWithPath("/y")});
    // An empty list prints only the brackets.
    screen->documentPicker(*picker, std::vector<URL>{});
    picker->cancel();
    // Lets the cancel notice queued on the main loop print inside the capture.
    kivo::RunLoop::main().runUntilIdle();
    EXPECT_EQ(capture.take(), "documentPicker (didPickDocumentAt): /tmp/a b\n"
                              "documentPicker: [file:///tmp/x/, file:///y]\n"
                              "documentPicker (didPickDocumentsAt): /tmp/x\n"
                              "documentPicker: []\n"
                              "The document picker was canceled.\n");
}
