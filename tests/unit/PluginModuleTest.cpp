// The effect as hosts load it: its manifest found in a folder, its module opened only when the
// component is instantiated.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "AudioToolbox/AUAudioUnit.h"
#include "AudioToolbox/AUAudioUnitBus.h"
#include "AudioToolbox/AUAudioUnitBusArray.h"
#include "AVFoundation/AVAudioFormat.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Places.h"
#include "engine/EngineGlobals.h"
#include "Foundation/PropertyList.h"
#include "support/RenderEvents.h"
#include "support/TestHelpers.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

using namespace kivo::test;
namespace fs = std::filesystem;

namespace {

using Unit = Kivo_Zell_Chorus_Extension_AudioUnit;
using Dictionary = PropertyListValue::Dictionary;

// Every test copies or links the module and manifest from this build folder, so all of them use
// the same built files.
const fs::path kBuiltFolder = KIVO_PLUGIN_DIR;
const std::string kModuleFile = "Kivo_Zell_Chorus_Extension.so";
const std::string kManifestFile = "Kivo_Zell_Chorus_Extension.plist";
// The tests expect the built manifest to declare exactly this description: type, subtype,
// manufacturer, flags 2 and mask 0. Registration and the host search are both checked against it.
constexpr AudioComponentDescription kManifestDescription{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 2, 0};

// True when the module at `path` is in the process (RTLD_NOLOAD loads nothing).
bool isLoaded(const fs::path& path) {
    // dlopen needs one of RTLD_NOW or RTLD_LAZY even with RTLD_NOLOAD. With RTLD_NOLOAD it returns
    // a handle only when a module at that path is already in the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);  // gives back the reference that RTLD_NOLOAD took
    return handle != nullptr;
}

// If the file cannot be read, fails to parse, or has no dictionary at its top, this returns an
// empty dictionary. The manifest cases would then start from no keys at all.
Dictionary builtManifest() {
    auto bytes = kivo::readFileContents((kBuiltFolder / kManifestFile).string(), 1 << 16);
    if (!bytes) return {};
    auto plist = PropertyListSerialization::propertyListWithData(*bytes);
    return plist && plist->get<Dictionary>() ? *plist->get<Dictionary>() : Dictionary{};
}

// ASSERT_* in a void helper returns only from this helper. After a failed write, the calling loop
// goes on to register whatever is in the folder.
void writeManifest(const fs::path& path, const PropertyListValue& plist) {
    auto data = PropertyListSerialization::dataWithPropertyList(plist, PropertyListFormat::xml);
    ASSERT_TRUE(data.has_value());
    ASSERT_TRUE(kivo::writeFileAtomically(path.string(), *data).has_value());
}

// Registers the manifests of `folder`; `log` receives what the registry printed.
std::vector<AudioComponent> registerFolder(const fs::path& folder, std::string* log = nullptr) {
    // The capture holds the registry's printed lines, so tests can search them for skip messages
    // and they do not reach the test output.
    StdoutCapture capture;
    auto found = AudioComponentRegistry::shared().registerManifestsIn(folder.string());
    const auto text = capture.take();
    if (log) *log = text;
    return found;
}

// Running the main run loop until idle lets any work the instantiation posted to the main queue
// finish before the caller inspects the unit. The capture keeps that work's printing out of the
// test output.
std::expected<std::shared_ptr<AUAudioUnit>, Error> instantiateQuietly(AudioComponent component) {
    StdoutCapture capture;
    auto made = AudioComponentRegistry::shared().instantiate(component);
    kivo::RunLoop::main().runUntilIdle();
    return made;
}

// Allocates the unit for 48 kHz stereo and renders `blocks` blocks of noise through its internal
// render block, pulling the input as a host does; returns both channels of every block, and in
// `allocations` what the render calls allocated.
std::vector<float> renderNoise(AUAudioUnit& unit, int blocks, size_t& allocations) {
    // This is also the unit's maximum frame count, so each render call asks for exactly its limit.
    constexpr AUAudioFrameCount kFrames = 256;
    StdoutCapture capture;
    // Both bus formats are set before allocateRenderResources, which allocates for the formats in
    // place at that moment.
    EXPECT_TRUE((*unit.inputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2)));
    EXPECT_TRUE((*unit.outputBusses())[0]->setFormat(AVAudioFormat::standardFormat(48000.0, 2)));
    unit.setMaximumFramesToRender(kFrames);
    EXPECT_TRUE(unit.allocateRenderResources().has_value());
    // The block is taken after allocation and reused for every call below, as a host would reuse
    // it.
    AUInternalRenderBlock block = unit.internalRenderBlock();
    kivo::RunLoop::main().runUntilIdle();

    // Two different seeds give the channels different input. Each buffer is 4096 frames long and
    // is read cyclically.
    const std::vector<float> input[2] = {noise(4096, 5), noise(4096, 6)};
    size_t position = 0;
    // Reads n frames from `position`, wrapping modulo 4096. After 16 blocks of 256 frames,
    // position is 4096 and reading starts again at frame 0.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        for (uint32_t c = 0; c < 2; ++c)
            for (AUAudioFrameCount i = 0; i < n; ++i)
                static_cast<float*>(list->mBuffers[c].mData)[i] = input[c][(position + i) % input[c].size()];
        return noErr;
    };
    // Each output buffer is one block long. The list is restored before every call because the
    // render block may repoint its buffers, as the in-place test below shows.
    BufferListOwner output(2, kFrames);
    AudioTimeStamp timestamp;
    std::vector<float> result;
    allocations = 0;
    for (int b = 0; b < blocks; ++b) {
        output.restore();
        AudioUnitRenderActionFlags flags = 0;
        OSStatus status;
        {
            // The counter is scoped to the block call alone, so growing `result` afterwards is not
            // counted as an allocation of the unit.
            AllocationCounter counter;
            // No realtime events are passed, so the only input is what `pull` provides.
            status = block(&flags, &timestamp, kFrames, 0, output.list(), nullptr, &pull);
            allocations += counter.count();
        }
        EXPECT_EQ(status, noErr);
        for (uint32_t c = 0; c < 2; ++c)
            result.insert(result.end(), output.channel(c), output.channel(c) + kFrames);
        // Position and sample time move forward together by one block, so every call continues the
        // input where the previous call stopped.
        position += kFrames;
        timestamp.mSampleTime += kFrames;
    }
    // Drains main-queue work that the render calls posted, before the next unit is rendered.
    kivo::RunLoop::main().runUntilIdle();
    return result;
}

// A folder of the test's own holding the built manifest and a copy of the built module, so that
// the process has not loaded this module file before.
struct CopiedPlugIn {
    // The files are copied rather than linked, so the module path is new to the process and
    // isLoaded reports this copy only. `dir` is a member, so it exists before this body runs.
    CopiedPlugIn() {
        fs::copy_file(kBuiltFolder / kModuleFile, module());
        fs::copy_file(kBuiltFolder / kManifestFile, dir.path() / kManifestFile);
    }
    fs::path module() const { return dir.path() / kModuleFile; }
    TempDir dir;
};

// Registration reads the manifest without opening the module, and the module opens on the first
// instantiation. Units made from the loaded module render bit for bit what a unit built from the
// linked code renders.
TEST(PluginModule, IsFoundByItsManifestLoadedOnInstantiationAndRendersAsTheLinkedUnit) {
    CopiedPlugIn plugIn;
    const auto registered = registerFolder(plugIn.dir.path());
    // The copied folder holds one manifest, so exactly one component must come back.
    ASSERT_EQ(registered.size(), 1u);
    const AudioComponent component = registered[0];
    EXPECT_EQ(component->description, kManifestDescription);
    EXPECT_EQ(component->name, Unit::kComponentName);
    EXPECT_EQ(component->version, Unit::kComponentVersion);

    // Found by the host's search without loading the module; searching again adds nothing.
    const auto found = AudioComponentRegistry::shared().findComponents(kManifestDescription);
    EXPECT_NE(std::ranges::find(found, component), found.end());
    EXPECT_EQ(registerFolder(plugIn.dir.path()), registered);
    // Registering and searching must leave the copied module unopened.
    EXPECT_FALSE(isLoaded(plugIn.module()));

    // Each unit's kernel owns its random generator and sets the engine's rate itself; the piece
    // length is read from the module's own copy of the engine globals, which is fresh, so the
    // linked copy is put back to its start value for both units to start alike.
    auto made = instantiateQuietly(component);
    ASSERT_TRUE(made.has_value()) << made.error().localizedDescription();
    // Instantiation is the step that opens the module file.
    EXPECT_TRUE(isLoaded(plugIn.module()));
    auto unit = *made;
    EXPECT_EQ(unit->componentDescription(), kManifestDescription);
    EXPECT_EQ(unit->audioUnitName(), std::optional<std::string>("Kivo Zell Chorus Extension"));
    ASSERT_NE(unit->parameterTree(), nullptr);
    // 29 parameters, matching addresses 0 to 28 that the other tests use.
    EXPECT_EQ(unit->parameterTree()->allParameters().size(), 29u);
    SOUND_BUFFER_SIZE.store(4096);
    // Made directly from the code linked into the test, not through the registry. Its printing is
    // captured and the main queue is drained.
    auto linked = [] {
        StdoutCapture capture;
        auto made = Unit::make(Unit::kComponentDescription, 0);
        kivo::RunLoop::main().runUntilIdle();
        return made;
    }();
    ASSERT_TRUE(linked.has_value());
    // The returned unit is not kept. This only checks that a second instantiation from the already
    // loaded module succeeds.
    ASSERT_TRUE(instantiateQuietly(component).has_value());  // a second unit from the loaded module

    // The loaded module renders exactly what the linked unit renders, without allocating.
    size_t moduleAllocations = 0, linkedAllocations = 0;
    // Both units get the same seeds and block sizes, so any difference in the output comes from
    // the units themselves.
    const auto fromModule = renderNoise(*unit, 8, moduleAllocations);
    const auto fromLinked = renderNoise(**linked, 8, linkedAllocations);
    EXPECT_EQ(moduleAllocations, 0u);
    EXPECT_EQ(fromModule, fromLinked);
    float peak = 0.0f;
    for (const float x : fromModule) peak = std::max(peak, std::abs(x));
    // Guards against the outputs matching only because both are silent.
    EXPECT_GT(peak, 0.01f);
}

TEST(PluginModule, BadManifestsAreSkippedAndBadModulesGiveErrors) {
    enum class Outcome { skipped, loadError };
    struct Case {
        const char* what;
        const char* key;  // null: the file is written as `raw` instead
        std::optional<PropertyListValue> value;  // nullopt: the key is removed
        Outcome outcome;
        const char* text;  // in the skip line or in the error
        const char* raw = nullptr;
    };
    // An absolute path to the built module, for the case that names the module by full path.
    const std::string outside = (kBuiltFolder / kModuleFile).string();
    const Case cases[] = {
        {"type missing", "type", std::nullopt, Outcome::skipped, "\"type\" is missing"},
        {"subtype not a text", "subtype", PropertyListValue(7), Outcome::skipped, "\"subtype\" is not a text"},
        {"manufacturer too short", "manufacturer", PropertyListValue("VLM"), Outcome::skipped, "four characters"},
        {"type not printable", "type", PropertyListValue("au\tm"), Outcome::skipped, "printable"},
        {"flags a text", "flags", PropertyListValue("2"), Outcome::skipped, "\"flags\" is not an integer"},
        {"version negative", "version", PropertyListValue(-1), Outcome::skipped, "\"version\" is not from 0"},
        {"version too large", "version", PropertyListValue(int64_t{1} << 32), Outcome::skipped, "\"version\" is not from 0"},
        {"name empty", "name", PropertyListValue(""), Outcome::skipped, "\"name\" is empty"},
        {"entry symbol missing", "entrySymbol", std::nullopt, Outcome::skipped, "\"entrySymbol\" is missing"},
        {"entry symbol not an identifier", "entrySymbol", PropertyListValue("dlopen; x"), Outcome::skipped, "C identifier"},
        {"module missing key", "module", std::nullopt, Outcome::skipped, "\"module\" is missing"},
        {"module above the folder", "module", PropertyListValue("../" + kModuleFile), Outcome::skipped, "not a file name"},
        {"module by absolute path", "module", PropertyListValue(outside), Outcome::skipped, "not a file name"},
        {"module in a subfolder", "module", PropertyListValue("sub/" + kModuleFile), Outcome::skipped, "not a file name"},
        {"module is the parent", "module", PropertyListValue(".."), Outcome::skipped, "not a file name"},
        {"module is the folder", "module", PropertyListValue("."), Outcome::skipped, "not a file name"},
        {"module file absent", "module", PropertyListValue("Absent.so"), Outcome::skipped, "is not a file"},
        {"not a property list", nullptr, std::nullopt, Outcome::skipped, "not a property list", "<plist><dict><key>"},
        {"not a dictionary", nullptr, std::nullopt, Outcome::skipped, "not a dictionary",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"entry symbol not in the module", "entrySymbol", PropertyListValue("NoSuchEntry"), Outcome::loadError,
         "NoSuchEntry"},
        {"module not loadable", "module", PropertyListValue("Broken.so"), Outcome::loadError, "could not be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so a manifest from one case is never registered with the
        // next.
        TempDir dir;
        // The linked module makes the valid file name resolve. `sub` makes "sub/…" point at a real
        // folder. Broken.so is a text file, so loading it fails.
        fs::create_symlink(kBuiltFolder / kModuleFile, dir.path() / kModuleFile);
        fs::create_directory(dir.path() / "sub");
        std::ofstream(dir.path() / "Broken.so") << "not a module";
        const auto manifest = dir.path() / "Case.plist";
        if (c.raw) {
            std::ofstream(manifest) << c.raw;
        } else {
            auto entries = builtManifest();
            // Set before the case's own edit, so the "subtype not a text" case still replaces it.
            entries.insert_or_assign("subtype", PropertyListValue("tBad"));  // kept apart from the effect's own description
            if (c.value)
                entries.insert_or_assign(c.key, *c.value);
            else
                entries.erase(c.key);
            // A failed write asserts inside writeManifest only. The case then registers whatever
            // the folder holds and fails on its own expectations.
            writeManifest(manifest, entries);
        }

        std::string log;
        const auto registered = registerFolder(dir.path(), &log);
        // A skipped manifest registers nothing. The log must carry both the skip prefix with the
        // manifest path and the case's text.
        if (c.outcome == Outcome::skipped) {
            EXPECT_TRUE(registered.empty());
            EXPECT_NE(log.find("AudioComponentRegistry: skipping manifest " + manifest.string() + ": "), std::string::npos)
                << log;
            EXPECT_NE(log.find(c.text), std::string::npos) << log;
            continue;
        }
        // Load errors are invisible at registration, because the module is not opened then. The
        // manifest registers silently and the failure appears only on instantiation.
        EXPECT_EQ(log, "");
        ASSERT_EQ(registered.size(), 1u);
        for (int attempt = 0; attempt < 2; ++attempt) {  // fails again, never crashes
            auto made = instantiateQuietly(registered[0]);
            ASSERT_FALSE(made.has_value());
            // Both attempts must give the same error code and the case's text, so a failed load
            // leaves nothing that changes the second attempt.
            EXPECT_EQ(made.error().code(), kAudioUnitErr_FailedInitialization);
            EXPECT_NE(made.error().localizedDescription().find(c.text), std::string::npos)
                << made.error().localizedDescription();
        }
    }
}

TEST(PluginModule, SearchFoldersComeFromThePluginPathElseBesideTheProgram) {
    TempDir dir;
    fs::create_symlink(kBuiltFolder / kModuleFile, dir.path() / kModuleFile);
    fs::copy_file(kBuiltFolder / kManifestFile, dir.path() / kManifestFile);
    std::ofstream(dir.path() / "notes.txt") << "not a manifest";  // only "*.plist" files are read

    {
        // Empty entries and leading or trailing colons are dropped, and a folder that does not
        // exist stays in the list. ":/nonexistent/kivo-plugins::D:" gives
        // {"/nonexistent/kivo-plugins", "D"}.
        ScopedEnv path("KIVO_PLUGIN_PATH", ":/nonexistent/kivo-plugins::" + dir.str() + ":");
        EXPECT_EQ(kivo::plugInSearchFolders(), (std::vector<std::string>{"/nonexistent/kivo-plugins", dir.str()}));
        StdoutCapture capture;
        const auto found = AudioComponentRegistry::shared().registerManifestsFromEnvironment();
        // Neither the missing folder nor notes.txt prints anything, and the one manifest is still
        // found.
        EXPECT_EQ(capture.take(), "");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->description, kManifestDescription);
    }
    // With the variable unset, the search falls back to two folders derived from the test
    // program's own location, read through /proc/self/exe.
    ScopedEnv unset("KIVO_PLUGIN_PATH", std::nullopt);
    const auto program = fs::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(kivo::plugInSearchFolders(),
              (std::vector<std::string>{(program / "plugins").string(),
                                        (program.parent_path() / "lib/kivo-zell-chorus/plugins").string()}));
}

TEST(PluginModule, ExportsOnlyItsEntrySymbol) {
    // Lists only the defined symbols in the module's dynamic table. Errors from nm are discarded.
    const std::string command = "nm -D --defined-only '" + (kBuiltFolder / kModuleFile).string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    const int status = ::pclose(pipe);
    // Fails only when nm both failed and printed nothing. A nonzero status that comes with output
    // is still parsed.
    ASSERT_FALSE(status != 0 && text.empty()) << "nm (binutils) could not list the module's symbols: " << command;

    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines that do not split into address, type and name are skipped.
        if (fields >> address >> type >> name) names.insert(name);
    }
    // The module's dynamic table must define the factory symbol and nothing else.
    EXPECT_EQ(names, std::set<std::string>{"KivoZellChorusExtensionFactory"}) << text;
}

}  // namespace

// The loaded module renders on a thread of its own while the main thread sets values through the
// tree, resets and applies full states: the audio stays finite and the last values arrive.
TEST(PluginModuleConcurrency, RendersWhileTheMainThreadSetsValuesAndStates) {
    CopiedPlugIn plugIn;
    const auto registered = registerFolder(plugIn.dir.path());
    ASSERT_FALSE(registered.empty());
    auto made = instantiateQuietly(registered.front());
    ASSERT_TRUE(made.has_value());
    auto unit = *made;
    size_t allocations = 0;
    // One block sets the formats and allocates render resources. Its output and allocation count
    // are not used.
    renderNoise(*unit, 1, allocations);  // formats, allocation
    auto block = unit->internalRenderBlock();
    // Taken before the render thread starts, and applied again and again by the main thread below.
    const auto state = unit->fullState();
    auto tree = unit->parameterTree();
    const std::vector<float> input = noise(4096, 9);
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        // n is at most 256, well inside the 4096-frame input, so no wrapping is needed. Both
        // channels get the same input.
        for (uint32_t c = 0; c < 2; ++c) std::copy_n(input.begin(), n, static_cast<float*>(list->mBuffers[c].mData));
        return noErr;
    };
    // The capture covers both threads, since the render thread and the main queue both print.
    StdoutCapture quiet;
    std::atomic<bool> done{false}, finite{true};
    // 300 blocks of 256 frames. Any non-finite sample anywhere clears `finite`.
    std::thread renderer([&] {
        BufferListOwner out(2, 256);
        AudioTimeStamp ts;
        for (int i = 0; i < 300; ++i) {
            out.restore();
            AudioUnitRenderActionFlags flags = 0;
            EXPECT_EQ(block(&flags, &ts, 256, 0, out.list(), nullptr, &pull), noErr);
            for (uint32_t c = 0; c < 2; ++c)
                for (float v : out.samples(c))
                    if (!std::isfinite(v)) finite.store(false);
            ts.mSampleTime += 256;
        }
        done.store(true);
    });
    // Each round sets address round % 29 to a value in 0 to 1 (round % 10 divided by 9). Every 5th
    // round resets the unit, every 9th applies the saved state, and every round drains the main
    // queue.
    for (int round = 0; !done.load(); ++round) {
        tree->parameterWithAddress(static_cast<AUParameterAddress>(round % 29))->setValue(static_cast<float>(round % 10) / 9.0f);
        if (round % 5 == 0) unit->reset();
        if (round % 9 == 0) unit->setFullState(state);
        kivo::RunLoop::main().runUntilIdle();
    }
    renderer.join();
    // Set after the render thread has stopped and drained, so this write is the last one and must
    // be the value the tree reports.
    tree->parameterWithAddress(7)->setValue(0.375f);
    kivo::RunLoop::main().runUntilIdle();
    quiet.take();
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(tree->parameterWithAddress(7)->value(), 0.375f);
}
