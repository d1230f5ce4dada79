// The extension manager's road through temporary plug-in folders: the manifests name the built
// module (linked into the folder), or a symbol it lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "Dispatch/RunLoop.h"
#include "Foundation/ProcessInfo.h"
#include "PlayerFixture.h"
#include "app/AudioEngine/AUExtensionManager.h"

using namespace kivo::test;

namespace {

// Records each callback's name, whether it ran off the main thread and its thread id, all under
// one mutex, and keeps the unit it was handed. Tests read offMain and threads directly, without
// the lock, only after runRoad has waited for the manager's queued work to end.
class RecordingManagerDelegate : public AUExtensionManagerDelegate {
public:
    void onFoundComponent(std::shared_ptr<AVAudioUnit> unit) override {
        std::lock_guard lock(mutex);
        calls.push_back("found");
        offMain.push_back(!kivo::isMainThread());
        threads.push_back(std::this_thread::get_id());
        this->unit = std::move(unit);
    }
    void onEngineInitialized() override {
        std::lock_guard lock(mutex);
        calls.push_back("initialized");
        offMain.push_back(!kivo::isMainThread());
        threads.push_back(std::this_thread::get_id());
    }
    // Copies the call list under the lock, so a reader never races a callback that is still
    // appending.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<bool> offMain;
    std::vector<std::thread::id> threads;
    std::shared_ptr<AVAudioUnit> unit;
};

// Each test gets a fresh temporary plug-in folder holding a link to the built module. Environment
// overrides point the plug-in path at that folder and the resources at the demo folder, and select
// SDL's dummy audio driver. path_ is declared after plugins_, so plugins_ exists when path_'s
// initializer reads plugins_.str().
class ExtensionManager : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the module is linked here, never a manifest, so a test that writes none sees no
        // component at all.
        std::filesystem::create_symlink(std::filesystem::path(KIVO_PLUGIN_DIR) / "Kivo_Zell_Chorus_Extension.so",
                                        plugins_.path() / "Kivo_Zell_Chorus_Extension.so");
    }

    // Manufacturer, type, subtype, module and version are fixed. Only the flags, entry symbol and
    // name vary. The default symbol is the module's real factory; any other symbol makes
    // instantiation fail after the description is printed.
    void writeManifest(const std::string& file, uint32_t flags, const std::string& entrySymbol = "KivoZellChorusExtensionFactory",
                       const std::string& name = "VLMR: Kivo Zell Chorus Extension") {
        writeText(plugins_.path() / file,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>entrySymbol</key><string>" + entrySymbol + "</string>"
                  "<key>flags</key><integer>" + std::to_string(flags) + "</integer>"
                  "<key>manufacturer</key><string>VLMR</string>"
                  "<key>module</key><string>Kivo_Zell_Chorus_Extension.so</string>"
                  "<key>name</key><string>" + name + "</string>"
                  "<key>subtype</key><string>kZlx</string><key>type</key><string>aumf</string>"
                  "<key>version</key><integer>65536</integer></dict></plist>\n");
    }

    // Makes a manager and waits until its road has ended (its queued work let go of it).
    std::string runRoad() {
        // The capture starts before the manager is made, so it takes every line the road prints.
        StdoutCapture capture;
        manager_ = AUExtensionManager::make(delegate_);
        // A use count of 1 means manager_ holds the only reference, so queued work has released
        // its copies. runUntilIdle then drains whatever the road posted to the main loop.
        EXPECT_TRUE(waitFor([&] { return manager_.use_count() == 1; }));
        kivo::RunLoop::main().runUntilIdle();
        return capture.take();
    }

    static std::string block(uint32_t flags) {
        char text[16];
        std::snprintf(text, sizeof text, "%#010x", flags);
        return "AUExtension (\ntype: aumf\nsubtype: kZlx\nmanufacturer: VLMR\nflags: " + std::string(text) + "\n)\n";
    }

    TempDir plugins_;
    ScopedEnv path_{"KIVO_PLUGIN_PATH", plugins_.str()};
    ScopedEnv resources_{"KIVO_RESOURCES", KIVO_DEMO_DIR};
    ScopedEnv audio_{"SDL_AUDIODRIVER", "dummy"};
    std::shared_ptr<RecordingManagerDelegate> delegate_ = std::make_shared<RecordingManagerDelegate>();
    std::shared_ptr<AUExtensionManager> manager_;
};

// Every road's output begins with this line, whether a component is found or not.
const std::string kNote = "NOTE: WE ARE IN AUDIO UNIT RELEASE MODE. ENSURE THE STORYBOARD CONNECTIONS ARE VALID!\n";

}  // namespace

TEST_F(ExtensionManager, SuccessRoadPrintsItsLinesInOrderAndCallsTheDelegateOffTheMainThread) {
    // A manifest with flags 2 and the real entry symbol drives the full success road.
    writeManifest("Kivo_Zell_Chorus_Extension.plist", 2);
    const std::string out = runRoad();
    auto& process = ProcessInfo::processInfo();
    const std::string head = kNote + "AUExtensionManager: Loaded component has following properties.\n\nProcess Name: " +
                             process.processName() + " PID: " + std::to_string(process.processIdentifier()) + "\n\n" +
                             block(2);
    // The output must start with the note, the loaded-component header with this process's name
    // and PID, and then the description block.
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    // The unit's own lines from its creation, then the manager's and the player's.
    const auto found = out.find("AUExtensionManager: Audio unit was found, making connections now ...\n", head.size());
    ASSERT_NE(found, std::string::npos) << out;
    const std::string tail = "AUExtensionManager: Performed audio unit connection.\nWARNING: Audio unit is nil (yet?).\n";
    const auto end = out.find(tail, found);
    ASSERT_NE(end, std::string::npos) << out;
    // The player's wiring lines come between.
    EXPECT_NE(out.substr(found, end - found).find("AUEnginePlayer: "), std::string::npos);

    // Both callbacks come in this order, both run off the main thread, and both run on the same
    // thread.
    EXPECT_EQ(delegate_->snapshot(), (std::vector<std::string>{"found", "initialized"}));
    EXPECT_EQ(delegate_->offMain, (std::vector<bool>{true, true}));
    EXPECT_EQ(delegate_->threads[0], delegate_->threads[1]);
    ASSERT_TRUE(delegate_->unit && delegate_->unit->auAudioUnit());
    EXPECT_EQ(delegate_->unit->auAudioUnit()->contextName(), std::optional<std::string>("running in distribution host"));
    ASSERT_EQ(manager_->availableAudioUnits().size(), 1u);
    EXPECT_EQ(manager_->availableAudioUnits()[0]->name(), "VLMR: Kivo Zell Chorus Extension");
}

TEST_F(ExtensionManager, FlagsArePrintedTenCharactersWideFromTheRegisteredComponent) {
    // A module without the entry symbol stops the road after the description block.
    for (const uint32_t flags : {2u, 18u, 0u}) {
        SCOPED_TRACE(flags);
        TempDir folder;
        // For this iteration, this local override points the plug-in path at a folder of its own
        // instead of the fixture's.
        ScopedEnv path("KIVO_PLUGIN_PATH", folder.str());
        std::filesystem::create_symlink(std::filesystem::path(KIVO_PLUGIN_DIR) / "Kivo_Zell_Chorus_Extension.so",
                                        folder.path() / "Kivo_Zell_Chorus_Extension.so");
        // Each flag value uses a symbol the module lacks, so the road ends after printing the
        // block with those flags.
        const std::string symbol = "NoSuchEntry" + std::to_string(flags);
        writeText(folder.path() / "m.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>entrySymbol</key><string>" + symbol +
                      "</string><key>flags</key><integer>" + std::to_string(flags) +
                      "</integer><key>manufacturer</key><string>VLMR</string><key>module</key>"
                      "<string>Kivo_Zell_Chorus_Extension.so</string><key>name</key><string>VLMR: x</string>"
                      "<key>subtype</key><string>kZlx</string><key>type</key><string>aumf</string>"
                      "<key>version</key><integer>1</integer></dict></plist>");
        const std::string out = runRoad();
        EXPECT_NE(out.find(block(flags)), std::string::npos) << out;
    }
    EXPECT_NE(block(0).find("flags: 0000000000\n"), std::string::npos);
    EXPECT_NE(block(18).find("flags: 0x00000012\n"), std::string::npos);
}

// Only the module link exists and no manifest, so the output is exactly the note plus one error
// line.
TEST_F(ExtensionManager, NoMatchingComponentPrintsOneErrorAndNeverCallsTheDelegate) {
    const std::string out = runRoad();
    EXPECT_EQ(out, kNote + "ERROR: There were no audio units found.\n");
    EXPECT_TRUE(delegate_->snapshot().empty());
    EXPECT_TRUE(manager_->availableAudioUnits().empty());
}

// The first manifest carries the real symbol and the second a missing one. Only the first is
// instantiated, so the broken second never prints an instantiation error, yet both stay listed in
// this order.
TEST_F(ExtensionManager, TwoManifestsInstantiateTheFirstAndKeepBoth) {
    writeManifest("a.plist", 2, "KivoZellChorusExtensionFactory", "VLMR: First");
    writeManifest("b.plist", 18, "NoSuchEntry", "VLMR: Second");
    const std::string out = runRoad();
    ASSERT_EQ(manager_->availableAudioUnits().size(), 2u);
    EXPECT_EQ(manager_->availableAudioUnits()[0]->name(), "VLMR: First");
    EXPECT_EQ(manager_->availableAudioUnits()[1]->name(), "VLMR: Second");
    EXPECT_NE(out.find(block(2)), std::string::npos) << out;
    EXPECT_EQ(out.find("Could not instantiate"), std::string::npos) << out;
    EXPECT_EQ(delegate_->snapshot(), (std::vector<std::string>{"found", "initialized"}));
}

TEST_F(ExtensionManager, ModuleWithoutItsEntrySymbolPrintsTheDescriptionAndNoDelegateCall) {
    writeManifest("broken.plist", 2, "NoSuchEntry");
    const std::string out = runRoad();
    // The description line repeats the manifest's flags as componentFlags, with a mask of 0,
    // before the error line.
    const std::string expected = block(2) +
                                 "AudioComponentDescription(componentType: 1635085670, componentSubType: 1801088120, "
                                 "componentManufacturer: 1447841106, componentFlags: 2, componentFlagsMask: 0)\n"
                                 "Error: Could not instantiate audio unit.\n";
    // Only the tail of the output is compared, because the lines before it include the process
    // name and PID.
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected) << out;
    EXPECT_TRUE(delegate_->snapshot().empty());
}

// With no manifest there is no unit. Presets stay empty, setting a preset leaves currentPreset
// unset, and connecting parameters prints only the nil warning.
TEST_F(ExtensionManager, TogglePlaybackAndThePresetsWithoutAUnit) {
    const std::string out = runRoad();
    EXPECT_TRUE(manager_->presets().empty());
    EXPECT_FALSE(manager_->currentPreset());
    manager_->setCurrentPreset(Preset{AUAudioUnitPreset(1, "One")});
    EXPECT_FALSE(manager_->currentPreset());
    StdoutCapture capture;
    manager_->connectParametersToControls();
    EXPECT_EQ(capture.take(), "WARNING: Audio unit is nil (yet?).\n");

    // togglePlayback returns true, then false on the second call. Draining the main queue after
    // each call lets the work it posted run before the test ends.
    EXPECT_TRUE(manager_->togglePlayback());
    drainMainQueue();
    EXPECT_FALSE(manager_->togglePlayback());
    drainMainQueue();
}
