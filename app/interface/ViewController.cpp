/*
 * Runs the main screen. viewDidLoad sets up the Play/Stop pair, creates the extension manager with
 * this screen as its delegate, becomes the engine player's delegate and records the documents and
 * resources paths. When the manager reports the effect, onFoundComponent requests the effect's
 * view controller and embeds that view in the plug-in area on the main queue. The buttons toggle
 * the plug-in area, toggle playback and open the help screen through segues, which prepare
 * configures.
 */
#include "app/interface/ViewController.h"

#include "Common/ViewHelpers.h"
#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "app/Print.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/WebSite.h"

using kivo::app::print;

void ViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    print("Info: Main view controller loaded.");
    playButton->setHidden(false);
    // Stop starts hidden, so only Play shows until the player reports a state.
    stopButton->setHidden(true);
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    audioUnitManager_ = AUExtensionManager::make(std::static_pointer_cast<AUExtensionManagerDelegate>(self));
    // auEngine is used without a check, so the manager must come with an engine.
    audioUnitManager_->auEngine->setDelegate(std::static_pointer_cast<AUEnginePlayerDelegate>(self));
    // The plug-in area starts hidden, and the Unit button shows it.
    pluginView->setHidden(true);
    getDirectories();
}

void ViewController::onFoundComponent(std::shared_ptr<AVAudioUnit> unit) {
    print("ViewController: Loading the audio unit's interface...");
    // A null unit, or one without an AUAudioUnit, stops here with an error, and nothing is
    // embedded.
    const auto au = unit ? unit->auAudioUnit() : nullptr;
    if (!au) {
        print("ERROR: The audio unit is not initialized to load the user interface.");
        return;
    }
    // The answer comes on the main queue, where the embedding belongs.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    au->requestViewController([weak](std::shared_ptr<AUViewController> controller) {
        auto self = std::static_pointer_cast<ViewController>(weak.lock());
        if (!self) {
            print("ERROR: Self is nil !?");
            return;
        }
        // The request may answer with no controller, or with one that has no view, and neither is
        // embedded.
        if (!controller || !controller->view()) {
            print("ERROR: Something is wrong with the view controller and view of the audio unit.");
            return;
        }
        self->embed(controller, true);
    });
}

void ViewController::embed(const std::shared_ptr<UIViewController>& controller, bool redisplay) {
    addChild(controller);
    const auto view = controller->view();
    view->setFrame(pluginView->bounds());
    pluginView->addSubview(view);
    // Pinning comes after addSubview because it ties the view to its superview, so the view
    // follows later resizes of the plug-in area.
    pinToSuperviewEdges(*view);
    // didMove completes the child containment begun by addChild, once the view is in place.
    controller->didMove(this);
    if (redisplay) view->setNeedsDisplay();
}

void ViewController::onPlayerStateChanged(bool playing) {
    // Exactly one of the two buttons shows: while playing, Stop is visible.
    playButton->setHidden(playing);
    stopButton->setHidden(!playing);
}

void ViewController::onButtonUnit(const std::any&) { pluginView->setHidden(!pluginView->isHidden()); }

void ViewController::onPlayButton(UIButton&) { audioUnitManager_->togglePlayback(); }

// Stop calls the same toggle as Play, so what it does depends on the current playback state.
void ViewController::onStopButton(UIButton&) { audioUnitManager_->togglePlayback(); }

void ViewController::showHelp(const std::any&) {
    // The site opens through the system first. The help segue runs whether or not the address
    // parsed.
    if (const auto site = URL::fromString(kivo::app::kSiteRoot)) UIApplication::shared().open(*site, {}, {});
    performSegue("ShowHelp", std::any(this));
}

void ViewController::prepare(UIStoryboardSegue& segue, const std::any&) {
    // Unnamed segues are ignored. The two help segues hand the help screen their name, which picks
    // its page.
    if (segue.identifier().empty()) return;
    print(segue.identifier());
    if (segue.identifier() == "ShowInfo" || segue.identifier() == "ShowHelp")
        if (auto help = std::dynamic_pointer_cast<HelpViewController>(segue.destination()))
            help->prepareInfo(segue.identifier());
}

void ViewController::getDirectories() {
    const auto documents = FileManager::defaultManager().urls(SearchPathDirectory::documentDirectory,
                                                              SearchPathDomainMask::userDomainMask);
    // Without a documents URL neither path is recorded, because the resources lookup is skipped
    // too.
    if (documents.empty()) {
        print("ViewController: Documents directory is nil.");
        return;
    }
    documentsPath_ = documents.front().path();
    print("ViewController: The app's documents path is: " + documentsPath_);
    const auto resources = Bundle::main().resourceURL();
    if (!resources) {
        print("ViewController: Resources folder is nil.");
        return;
    }
    resourcesPath_ = resources->path();
    print("ViewController: The app's resources path is: " + resourcesPath_);
}

void ViewController::embedPlugInView() {
    // Takes the manager's view controller directly, unlike onFoundComponent's request. A missing
    // manager or controller logs an error.
    const auto controller = audioUnitManager_ ? audioUnitManager_->viewController() : nullptr;
    if (!controller) {
        print("ERROR: Could not load audio unit's view controller.");
        return;
    }
    // A controller without a view is skipped silently.
    if (!controller->view()) return;
    embed(controller, false);
}

void ViewController::centerPluginView() {
    const CGRect b = view()->bounds();
    resetPluginView(b.size.width, b.size.height);
}

void ViewController::resetPluginView(double w, double h) {
    // The layout needs the effect's view, which exists only after setAudioUnitViewController.
    // Until then only a warning prints.
    const auto effectView = audioUnitViewController_ ? audioUnitViewController_->view() : nullptr;
    if (!effectView) {
        print("WARNING: Cannot reset the pluginview (yet).");
        return;
    }
    const CGRect b = view()->bounds();
    // In portrait the area keeps a 4:3 shape from the height: for h = 800 it is 800 / 0.75 ≈
    // 1066.7 wide and is centred horizontally. In landscape, w = 1024 gives a height of 768,
    // centred vertically.
    if (w < h) {
        const double width = h / 0.75;
        const double x = b.size.width * 0.5 - width * 0.5;
        pluginView->setFrame(CGRect{{x, 0}, {width, h}});
        effectView->setFrame(CGRect{{0, 0}, {width, h}});
    } else {
        const double height = w * 0.75;
        const double y = b.size.height * 0.5 - height * 0.5;
        pluginView->setFrame(CGRect{{0, y}, {w, height}});
        effectView->setFrame(CGRect{{0, 0}, {w, height}});
    }
    pluginView->setNeedsDisplay();
}

void ViewController::alertMessage(const std::string& title, const std::string& message) {
    print(title + ": " + message);
    auto alert = UIAlertController::make(title, message, UIAlertController::Style::alert);
    // Both actions only log which choice was made.
    alert->addAction(UIAlertAction::make("OK", UIAlertAction::Style::defaultStyle,
                                         [](UIAlertAction&) { print("Alert was confirmed."); }));
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel,
                                         [](UIAlertAction&) { print("Alert was canceled."); }));
    present(alert, true);
}

void ViewController::openFilePicker() {
    // Asks for folders, with false selecting open mode.
    auto picker = UIDocumentPickerViewController::make({"public.folder"}, false);
    picker->delegate = std::static_pointer_cast<ViewController>(shared_from_this());
    picker->allowsMultipleSelection = false;
    present(picker, true, [] {});
}

void ViewController::documentPicker(UIDocumentPickerViewController&, const URL& url) {
    print("documentPicker (didPickDocumentAt): " + url.path());
}

void ViewController::documentPicker(UIDocumentPickerViewController&, const std::vector<URL>& urls) {
    std::string list = "[";
    // Joins the absolute strings with ", ", so two URLs print as "[a, b]".
    for (std::size_t i = 0; i < urls.size(); ++i) list += (i ? ", " : "") + urls[i].absoluteString();
    print("documentPicker: " + list + "]");
    // An empty selection stops after the list. Otherwise only the first path is reported, since
    // only one may be chosen.
    if (urls.empty()) return;
    print("documentPicker (didPickDocumentsAt): " + urls.front().path());
}

void ViewController::documentPickerWasCancelled(UIDocumentPickerViewController&) {
    print("The document picker was canceled.");
}
