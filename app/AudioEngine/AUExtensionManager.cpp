/*
 * Finds and hosts the effect on a worker thread. make() builds the manager and starts the worker,
 * which holds a shared reference, lists the components matching componentDescription_, logs the
 * first and instantiates it asynchronously. The callback names the unit's context and hands it to
 * auEngine->connect(); that call's completion tells the delegate about the unit and then runs
 * onFoundComponent(). The worker waits on instantiationEnded_ until the callback has ended, so the
 * raw this captured there stays valid.
 */
#include "app/AudioEngine/AUExtensionManager.h"

#include <cstdio>

#include "Common/TextHelpers.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/ProcessInfo.h"
#include "app/Print.h"

using kivo::app::print;

AUExtensionManager::AUExtensionManager(std::weak_ptr<AUExtensionManagerDelegate> delegate)
    : auEngine(std::make_shared<AUEnginePlayer>()), delegate_(std::move(delegate)) {}

AUExtensionManager::~AUExtensionManager() {
    if (!worker_.joinable()) return;
    // When the worker drops the last reference, the destructor runs on the worker itself, which
    // cannot join itself, so it detaches instead.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();  // the worker's last step
    else
        worker_.join();
}

void AUExtensionManager::joinSearch() {
    // Called on the worker it returns at once, since a thread cannot join itself.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::shared_ptr<AUExtensionManager> AUExtensionManager::make(std::weak_ptr<AUExtensionManagerDelegate> delegate) {
    // shared_from_this() needs an owning shared_ptr, so the search can start only after
    // construction, here.
    std::shared_ptr<AUExtensionManager> manager(new AUExtensionManager(std::move(delegate)));
    manager->loadForRelease();
    return manager;
}

std::vector<Preset> AUExtensionManager::presets() const {
    std::vector<Preset> list;
    if (!audioUnit_) return list;
    const auto factory = audioUnit_->factoryPresets();
    if (!factory) return list;
    // Null entries are skipped. With no unit or no factory list the vector is empty.
    for (const auto& preset : *factory)
        if (preset) list.push_back(Preset{*preset});
    return list;
}

std::optional<Preset> AUExtensionManager::currentPreset() const {
    if (!audioUnit_) return std::nullopt;
    const auto preset = audioUnit_->currentPreset();
    if (!preset) return std::nullopt;
    return Preset{*preset};
}

void AUExtensionManager::setCurrentPreset(const std::optional<Preset>& preset) {
    if (!audioUnit_) return;
    // An empty optional passes null to the unit.
    audioUnit_->setCurrentPreset(preset ? std::make_shared<AUAudioUnitPreset>(preset->audioUnitPreset) : nullptr);
}

bool AUExtensionManager::togglePlayback() { return auEngine->toggle(); }

void AUExtensionManager::cleanup() { auEngine->finalize(); }

void AUExtensionManager::connectParametersToControls() {
    if (!audioUnit_) print("WARNING: Audio unit is nil (yet?).");
}

void AUExtensionManager::loadForRelease() {
    print("NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!");
    worker_ = std::thread([self = shared_from_this()] { self->search(); });
}

void AUExtensionManager::search() {
    availableAudioUnits_ = AVAudioUnitComponentManager::shared().components(componentDescription_);
    // With no component the worker ends without instantiating anything.
    if (availableAudioUnits_.empty()) {
        print("ERROR: There were no audio units found.");
        return;
    }
    // The worker holds the manager until the instantiation has called back.
    selectfoundComponent(availableAudioUnits_.front(), [this] { onFoundComponent(); });
    // If selectfoundComponent returned early, instantiating_ is still false and the wait returns
    // at once.
    std::unique_lock lock(instantiationMutex_);
    instantiationEnded_.wait(lock, [this] { return !instantiating_; });
}

void AUExtensionManager::endInstantiation() {
    {
        std::lock_guard lock(instantiationMutex_);
        // The flag changes under the mutex before the notify, so the search's wait cannot miss it.
        instantiating_ = false;
    }
    instantiationEnded_.notify_all();
}

void AUExtensionManager::selectfoundComponent(std::shared_ptr<AVAudioUnitComponent> component,
                                              std::function<void()> completionHandler) {
    if (!component) {
        print("ERROR: Component is nil.");
        return;
    }
    print("AUExtensionManager: Loaded component has following properties.");
    const auto description = component->audioComponentDescription();
    log(description);
    selectAudioUnitWithComponentDescription(description, std::move(completionHandler));
}

void AUExtensionManager::log(const AudioComponentDescription& description) const {
    auto& process = ProcessInfo::processInfo();
    print("\nProcess Name: " + process.processName() + " PID: " + std::to_string(process.processIdentifier()) + "\n");
    char flags[16];
    // For example, flags of 2 print as 0x00000002: the # adds 0x, and the width of 10 includes it.
    std::snprintf(flags, sizeof flags, "%#010x", static_cast<unsigned>(description.componentFlags));
    print("AUExtension (\ntype: " + stringValue(description.componentType) +
          "\nsubtype: " + stringValue(description.componentSubType) +
          "\nmanufacturer: " + stringValue(description.componentManufacturer) + "\nflags: " + flags + "\n)");
}

void AUExtensionManager::selectAudioUnitWithComponentDescription(std::optional<AudioComponentDescription> description,
                                                                 std::function<void()> completionHandler) {
    if (!description) {
        print("Error: Component description is nil.");
        return;
    }
    {
        std::lock_guard lock(instantiationMutex_);
        // Set before instantiate() is called, so the search's wait cannot return before the
        // callback has ended.
        instantiating_ = true;
    }
    // The search waits for this call back, so the manager outlives it.
    AVAudioUnit::instantiate(
        *description, 0,
        [self = this, description = *description, completionHandler = std::move(completionHandler)](
            std::shared_ptr<AVAudioUnit> unit, std::optional<Error>) {
            // Its destructor calls endInstantiation() on every way out of the callback, including
            // the early return.
            struct Ending {
                AUExtensionManager* manager;
                ~Ending() { manager->endInstantiation(); }
            } ending{self};
            if (!unit) {
                print(description.description());
                print("Error: Could not instantiate audio unit.");
                return;
            }
            print("AUExtensionManager: Audio unit was found, making connections now ...");
            if (const auto au = unit->auAudioUnit()) au->setContextName("running in distribution host");
            // connect() runs this completion on the calling thread, so the delegate and
            // onFoundComponent finish before Ending releases the search.
            self->auEngine->connect(unit, [self, unit, completionHandler] {
                print("AUExtensionManager: Performed audio unit connection.");
                if (const auto delegate = self->delegate()) delegate->onFoundComponent(unit);
                completionHandler();
            });
        });
}

void AUExtensionManager::onFoundComponent() {
    // connectParametersToControls() only warns when no unit has been set.
    connectParametersToControls();
    if (const auto delegate = this->delegate()) delegate->onEngineInitialized();
}
