// The main screen: creates the extension manager, embeds the effect's view in the plug-in area
// when the manager reports the effect, drives the demo playback and opens the help screen.
#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioUnit.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "UIKit/UIViewController.h"
#include "app/AudioEngine/AUEnginePlayerDelegate.h"
#include "app/AudioEngine/AUExtensionManager.h"
#include "app/AudioEngine/AUExtensionManagerDelegate.h"

class ViewController : public UIViewController,
                       public AUExtensionManagerDelegate,
                       public AUEnginePlayerDelegate,
                       public UIDocumentPickerDelegate {
public:
    ViewController() = default;

    // Outlets, connected by the storyboard.
    std::shared_ptr<UIView> pluginView;
    std::shared_ptr<UIButton> buttonUnit;
    std::shared_ptr<UIButton> buttonInfo;
    std::shared_ptr<UIButton> buttonHelp;
    std::shared_ptr<UIButton> playButton;
    std::shared_ptr<UIButton> stopButton;

    // [instantiation thread] Asks the unit for its view controller; the embedding runs on the
    // main queue, where the request answers.
    void onFoundComponent(std::shared_ptr<AVAudioUnit> unit) override;
    void onEngineInitialized() override {}
    // [main queue]
    void onPlayerStateChanged(bool playing) override;
    void onFileSelect(const std::string&) override {}
    void onLoop(int64_t) override {}

    virtual void onButtonUnit(const std::any& sender);
    virtual void onPlayButton(UIButton& sender);
    virtual void onStopButton(UIButton& sender);
    virtual void showHelp(const std::any& sender);
    virtual void embedPlugInView();
    virtual void centerPluginView();
    virtual void resetPluginView(double w, double h);
    virtual void getDirectories();

    void viewDidLoad() override;
    void prepare(UIStoryboardSegue& segue, const std::any& sender) override;

    // A folder picker (open mode, one folder) and what it reports; nothing starts it.
    void openFilePicker();
    void documentPicker(UIDocumentPickerViewController& controller, const URL& url) override;
    void documentPicker(UIDocumentPickerViewController& controller, const std::vector<URL>& urls) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;
    void alertMessage(const std::string& title, const std::string& message);

    const std::shared_ptr<AUExtensionManager>& audioUnitManager() const { return audioUnitManager_; }
    const std::string& documentsPath() const { return documentsPath_; }
    const std::string& resourcesPath() const { return resourcesPath_; }
    // Nothing in the application sets it; the layout helpers read it.
    void setAudioUnitViewController(std::shared_ptr<UIViewController> controller) {
        audioUnitViewController_ = std::move(controller);
    }

private:
    // Adds the controller as a child and pins its view into the plug-in area.
    void embed(const std::shared_ptr<UIViewController>& controller, bool redisplay);

    std::shared_ptr<AUExtensionManager> audioUnitManager_;
    std::string documentsPath_;
    std::string sharedPath_;
    std::string resourcesPath_;
    std::shared_ptr<UIViewController> audioUnitViewController_;
    std::shared_ptr<AVAudioUnit> avAudioUnit_;
};
