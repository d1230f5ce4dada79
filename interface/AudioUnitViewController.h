// The effect's view controller: holds the audio unit it made, the panel view and the lock that
// keeps its pan gesture still while the panel owns a touch.
#pragma once

#include <atomic>
#include <memory>

#include "UIKit/UIViewController.h"

class KivoZellChorusView;
class Kivo_Zell_Chorus_Extension_AudioUnit;

class AudioUnitViewController : public UIViewController {
public:
    AudioUnitViewController() = default;

    // Written on a host's thread, read on the main thread: readers get a copy.
    std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> audioUnit() const { return audioUnit_.load(); }
    void setAudioUnit(std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit> unit) { audioUnit_.store(std::move(unit)); }

    // [main thread] True while a touch on a panel element is in progress.
    bool touchesLocked = false;
    // [main thread] The panel view.
    std::shared_ptr<KivoZellChorusView> mainView;

private:
    std::atomic<std::shared_ptr<Kivo_Zell_Chorus_Extension_AudioUnit>> audioUnit_;
};
