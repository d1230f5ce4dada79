// What the extension manager tells the main screen, on the thread that delivers the
// instantiation (never moved to the main queue by the manager).
#pragma once

#include <memory>

class AVAudioUnit;

class AUExtensionManagerDelegate {
public:
    virtual ~AUExtensionManagerDelegate() = default;
    virtual void onFoundComponent(std::shared_ptr<AVAudioUnit> unit) = 0;
    // Always after onFoundComponent(), on the same thread.
    virtual void onEngineInitialized() = 0;
};
