// The container application's link to the effect: finds it among the registered components,
// instantiates it, names its hosting context, hands it to the demo engine player and reports it
// to its delegate. Made with make(), which starts the search on the manager's own worker thread
// and returns; the owner joins the worker before it tears down.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AVAudioUnit.h"
#include "AVFoundation/AVAudioUnitComponentManager.h"
#include "AudioToolbox/AUAudioUnitPreset.h"
#include "CoreAudioKit/AUViewController.h"
#include "app/AudioEngine/AUEnginePlayer.h"
#include "app/AudioEngine/AUExtensionManagerDelegate.h"


// One preset of the unit, wrapped.
struct Preset {
    const AUAudioUnitPreset audioUnitPreset;
    NSInteger number() const { return audioUnitPreset.number(); }
    const std::string& name() const { return audioUnitPreset.name(); }
};

class AUExtensionManager : public std::enable_shared_from_this<AUExtensionManager> {
public:
    // [main thread] A new manager whose search has been queued. The delegate is held weakly: its
    // owner (the main screen) owns the manager.
    static std::shared_ptr<AUExtensionManager> make(std::weak_ptr<AUExtensionManagerDelegate> delegate);
    // Joins the worker (unless the worker itself drops the last reference).
    virtual ~AUExtensionManager();

    // [main thread] Returns once the search, and the instantiation it started, have ended.
    void joinSearch();

    const std::shared_ptr<AUEnginePlayer> auEngine;

    std::shared_ptr<AUExtensionManagerDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<AUAudioUnit> audioUnit() const { return audioUnit_; }
    void setAudioUnit(std::shared_ptr<AUAudioUnit> unit) { audioUnit_ = std::move(unit); }
    // Never set by the manager; read by the main screen's embedPlugInView().
    std::shared_ptr<AUViewController> viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<AUViewController> controller) { viewController_ = std::move(controller); }
    const AudioComponentDescription& componentDescription() const { return componentDescription_; }
    void setComponentDescription(const AudioComponentDescription& description) { componentDescription_ = description; }
    const std::vector<std::shared_ptr<AVAudioUnitComponent>>& availableAudioUnits() const { return availableAudioUnits_; }

    virtual std::vector<Preset> presets() const;
    virtual std::optional<Preset> currentPreset() const;
    virtual void setCurrentPreset(const std::optional<Preset>& preset);

    // [main thread] The player's toggle(): true when it plays afterwards.
    virtual bool togglePlayback();
    // [main thread] Stops the player and detaches the effect.
    virtual void cleanup();
    virtual void connectParametersToControls();

protected:
    explicit AUExtensionManager(std::weak_ptr<AUExtensionManagerDelegate> delegate);

private:
    void loadForRelease();
    void selectfoundComponent(std::shared_ptr<AVAudioUnitComponent> component, std::function<void()> completionHandler);
    void log(const AudioComponentDescription& description) const;
    void selectAudioUnitWithComponentDescription(std::optional<AudioComponentDescription> description,
                                                 std::function<void()> completionHandler);
    void onFoundComponent();
    void search();
    void endInstantiation();

    std::weak_ptr<AUExtensionManagerDelegate> delegate_;
    std::shared_ptr<AUAudioUnit> audioUnit_;
    std::shared_ptr<AUViewController> viewController_;
    const std::string componentName_ = "VLMR: Kivo Zell Chorus Extension";
    AudioComponentDescription componentDescription_{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 2, 0};
    // Written by the search only, before any reader learns of the unit.
    std::vector<std::shared_ptr<AVAudioUnitComponent>> availableAudioUnits_;
    // The search; it holds the manager until it has ended.
    std::thread worker_;
    // Set while an instantiation started by the search has not called back.
    std::mutex instantiationMutex_;
    std::condition_variable instantiationEnded_;
    bool instantiating_ = false;
};
