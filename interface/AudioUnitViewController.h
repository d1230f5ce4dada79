// The effect's view controller and principal object: it makes the audio unit and links the
// panel and the unit's parameter tree both ways, lists the tree, opens the preset browser,
// names and saves user presets, places the plug-in view by gestures, sets the display contrast
// and can fade an information overlay in and out.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioToolbox/AUParameterTree.h"
#include "CoreAudioKit/AUAudioUnitFactory.h"
#include "CoreAudioKit/AUViewController.h"
#include "Presets/PresetBrowser/FileViewControllerPresetsDelegate.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "interface/KivoZellChorusView.h"

class Kivo_Zell_Chorus_Extension_AudioUnit;
class PluginFrameEx;
class Timer;
class UIButton;
class UILabel;
class UISlider;
class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UITapGestureRecognizer;
class UILongPressGestureRecognizer;

class AudioUnitViewController : public AUViewController,
                                public AUAudioUnitFactory,
                                public KivoZellChorusViewDelegate,
                                public FileViewControllerPresetsDelegate,
                                public UIDocumentPickerDelegate {
public:
    // Every property at its initial value; the scene's views come with the view (loadView).
    AudioUnitViewController() = default;
    ~AudioUnitViewController() override;

    // [any thread] The plug-in module's instantiation: a controller made from its scene creates
    // the unit. The returned pointer shares ownership of an instance context that owns the
    // controller, which owns the unit: the host's last pointer (to the unit or to the
    // controller that the unit's requestViewController hands out) frees all.
    static std::expected<std::shared_ptr<AUAudioUnit>, Error> instantiate(const AudioComponentDescription& description,
                                                                       AudioComponentInstantiationOptions options);

    // [any thread] Creates the unit, stores it (running the arrival sequence) and returns it.
    std::expected<std::shared_ptr<AUAudioUnit>, Error> createAudioUnit(
        const AudioComponentDescription& description) override;

    // Written on a host's thread, read on the main thread: readers get a copy.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> audioUnit() const {
        std::lock_guard lock(audioUnitMutex_);
        return audioUnit_;
    }
    // [any thread] Stores the unit and queues its connection on the main queue.
    void setAudioUnit(std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit);

    // Read by nothing; kept at their initial values.
    bool useObservers = true;
    // [main thread] True while a touch on a panel element (or a shown control) is in progress.
    bool touchesLocked = false;
    // [main thread] False while the layout is frozen: pan and pinch do nothing.
    bool isSizeable = true;
    // Height over width of the fitted plug-in view.
    CGFloat ratio = 0.390625;
    // An area wider than tall is filled to its height instead of its width.
    bool fitToHeight = false;
    // Looked at by the question dialog and the document picker; nothing sets them.
    std::string reasonForQuestion;
    std::string reasonForImport;

    // Outlets, connected by loadView().
    std::shared_ptr<PluginFrameEx> pluginFrame;
    std::shared_ptr<UIView> pluginView;
    std::shared_ptr<KivoZellChorusView> mainView;
    std::shared_ptr<UIView> infoView;
    std::shared_ptr<UILabel> infoMessage;
    std::shared_ptr<UIButton> contrastButton;
    std::shared_ptr<UISlider> brightnessSlider;
    std::shared_ptr<UIButton> freezeButton;
    std::shared_ptr<UIPanGestureRecognizer> panGesture;
    std::shared_ptr<UIPinchGestureRecognizer> pinchGesture;
    std::shared_ptr<UITapGestureRecognizer> doubleTapGesture;
    std::shared_ptr<UITapGestureRecognizer> tapGesture;
    std::shared_ptr<UILongPressGestureRecognizer> longPressGesture;

    // The scene: root view, plug-in view with frame and panel, overlay, controls, recognisers and
    // the "showPresets" segue.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void prepare(UIStoryboardSegue& segue, const std::any& sender) override;

    // Panel delegate.
    void onKivoZellChorusViewParameter(std::int64_t address, float value) override;
    void onKivoZellChorusViewOption(std::int64_t address, float value) override;
    // Preset browser delegate.
    void onPresetFileSelect(int64_t index, const std::string& path) override;
    void onPresetFileSave() override;
    void onPresetFileImport() override;
    void onPresetFileExport(const std::string& file) override;

    // [main thread] Parameter access on the connected tree.
    void setParameter(std::int64_t address, float value);
    float getParameter(std::int64_t address);

    // [main thread] The arrival task's steps.
    void setPaths();
    void connectParameters();
    void updateView();
    bool isViewVisible(const UIView& view) const;

    // Actions.
    virtual void onContrastButton(UIButton& sender);
    virtual void onBrightnessSlider(UISlider& sender);
    virtual void onFreezeButton(UIButton& sender);
    virtual void onPanGesture(UIPanGestureRecognizer& sender);
    virtual void onPinchGesture(UIPinchGestureRecognizer& sender);
    virtual void onDoubleTapGesture(UITapGestureRecognizer& sender);
    virtual void onTapGesture(UITapGestureRecognizer& sender);
    virtual void onlongPressGesture(UILongPressGestureRecognizer& sender);
    // Layout.
    virtual void centerpluginView();

    // Dialogs.
    void alertFileName(const std::string& purpose, const std::string& defaultName);
    void alertFileName2(const std::string& purpose, const std::string& defaultName);
    void alert(const std::string& caption, const std::string& message, std::function<void()> completion = {});
    void alertQuestion(const std::string& caption, const std::string& question, std::function<void()> completion = {});
    void openFilePicker();
    void documentPicker(UIDocumentPickerViewController& picker, const URL& url) override;
    void documentPicker(UIDocumentPickerViewController& picker, const std::vector<URL>& urls) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController& picker) override;

    // Information overlay.
    void showInfo(const std::string& text);
    void hideInfo();

    // For tests and tools.
    bool isLockAutoLayout() const { return lockAutoLayout_; }
    CGRect controlFrame() const { return controlFrame_; }
    const std::shared_ptr<UIView>& currentView() const { return currentView_; }
    const std::shared_ptr<Timer>& timer() const { return timer_; }
    const std::shared_ptr<AUParameterTree>& parameterTree() const { return parameterTree_; }
    const std::vector<std::shared_ptr<AUParameter>>& parameters() const { return parameters_; }
    std::optional<AUParameterObserverToken> parameterObserverToken() const { return parameterObserverToken_; }
    const std::string& startFolderForSegue() const { return startFolderForSegue_; }

    // The tree listing (also used by connectParameters()).
    void extractParameters(const std::string& name, const AUParameterGroup* tree, std::int64_t level);
    void printParameter(const AUParameter& parameter, std::int64_t level);
    void verboseFlags(AudioUnitParameterOptions flags, std::int64_t level);
    static std::string verboseParameterKind(AudioUnitParameterUnit kind);

    // The first free preset name: `name`, else "name (n)" with the smallest free n.
    std::string testForPresetName(const std::string& name);

private:
    void onTimer(Timer& instance);
    void resetpluginView(CGFloat w, CGFloat h, CGFloat inset = 0);
    // Places Contrast, Freeze and the slider relative to the fitted plug-in view, clear of its title.
    void placeControlRow(CGRect fitted);
    void doTranslationTransform(UIView& view, CGRect origin, CGPoint position);
    void doScalingTransform(UIView& view, CGRect origin, CGFloat scaling);
    // The arrival task on the main queue: connects a loaded view to the unit.
    void connectToUnit();
    std::shared_ptr<AudioUnitViewController> self();

    // Written by the factory on any thread. A mutex rather than std::atomic<std::shared_ptr>:
    // libstdc++ 12 releases that one's internal lock with relaxed order after a load, which
    // ThreadSanitizer reports as a race. Never touched by the render thread.
    mutable std::mutex audioUnitMutex_;
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> audioUnit_;
    // The unit connected last: a unit is connected once.
    std::weak_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> connectedUnit_;
    std::string startFolderForSegue_ = "Kivo Zell Chorus/";
    std::shared_ptr<Timer> timer_;
    bool lockAutoLayout_ = false;
    CGRect controlFrame_{{0, 0}, {0, 0}};
    std::optional<AUParameterObserverToken> parameterObserverToken_;
    std::shared_ptr<AUParameterTree> parameterTree_;
    std::vector<std::shared_ptr<AUParameter>> parameters_;
    std::shared_ptr<UIView> currentView_;
    // Every observer this controller registered, with its tree, for removal on teardown.
    std::vector<std::pair<std::weak_ptr<AUParameterTree>, AUParameterObserverToken>> observers_;
};
