// Wraps the chorus, loaded from its plug-in module through its manifest, in an AudioUnitBase
// inside a fresh engine: prints the wrapper's reports, applies parameter settings, and saves or
// loads the unit's full state as a property-list file.
//   kivo-wrap [address=value ...] [--save-state FILE] [--load-state FILE]
// A state is loaded before the settings are applied and saved after them; a state file that
// cannot be loaded (or that the unit refuses) ends the tool with 1, before any setting or save;
// an unknown address or a failed save ends it with 1 at the end.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AudioToolbox/AudioComponent.h"
#include "AudioUnits/AudioUnitBase.h"
#include "Common/Logging.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/Describe.h"
#include "Foundation/URL.h"
#include "tools/ToolArgs.h"

namespace {

// The chorus's registration: type 'aumf', subtype 'kZlx', manufacturer 'VLMR'.
class ChorusWrapper : public AudioUnitBase {
public:
    ChorusWrapper(Key key, std::shared_ptr<AVAudioEngine> engine) : AudioUnitBase(key, std::move(engine)) {}

protected:
    AudioComponentDescription nodeDescription() const override {
        return {fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 0, 0};
    }
};

// Prints every parameter change as it arrives on the main queue.
class PrintingDelegate : public AudioUnitBaseDelegate {
public:
    void onAudioUnitCreated(AudioUnitBase& unit) override {
        safeprint("kivo-wrap: created " + unit.contextName());
    }
    void onAudioUnitMIDI(AudioUnitBase&, AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) override {}
    void onAudioUnitParameter(AudioUnitBase&, AUParameterAddress address, AUValue value) override {
        safeprint("kivo-wrap: parameter " + std::to_string(address) + " = " + kivo::describe(value));
    }
};

const kivo::tools::Usage usage("kivo-wrap", "kivo-wrap [address=value ...] [--save-state FILE] [--load-state FILE]");

// "address=value" with a whole address and a finite number.
bool parseSetting(const std::string& arg, std::pair<int64_t, float>& out) {
    const auto equals = arg.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == arg.size()) return false;
    const std::string addressText = arg.substr(0, equals), valueText = arg.substr(equals + 1);
    char* end = nullptr;
    errno = 0;
    const long long address = std::strtoll(addressText.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    const float value = std::strtof(valueText.c_str(), &end);
    if (*end != '\0' || !(value == value) || value > 3.4e38f || value < -3.4e38f) return false;
    out = {address, value};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    std::vector<std::pair<int64_t, float>> settings;
    std::string saveTo, loadFrom;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--save-state" || arg == "--load-state") {
            if (i + 1 >= argc || kivo::tools::Usage::isOption(argv[i + 1])) return usage.missingValue(arg);
            (arg == "--save-state" ? saveTo : loadFrom) = argv[++i];
        } else if (std::pair<int64_t, float> setting; parseSetting(arg, setting)) {
            settings.push_back(setting);
        } else if (kivo::tools::Usage::isOption(arg)) {
            return usage.unknownOption(arg);
        } else {
            return usage.error("bad setting '" + arg + "' (address=value)");
        }
    }

    auto& loop = kivo::RunLoop::main();
    AudioComponentRegistry::shared().registerManifestsFromEnvironment();
    auto engine = std::make_shared<AVAudioEngine>();
    auto wrapper = AudioUnitBase::init<ChorusWrapper>(engine);
    wrapper->setDelegate(std::make_shared<PrintingDelegate>());
    wrapper->create("kivo-wrap");
    loop.runUntilIdle();
    if (!wrapper->audioUnit()) {
        std::fprintf(stderr, "kivo-wrap: the chorus was not found; is its manifest in a plug-in folder?\n");
        return 1;
    }
    // The wrapper reports a refused file itself; the tool then ends with 1.
    if (!loadFrom.empty() && !wrapper->loadFullState(URL::fileURLWithPath(loadFrom))) {
        loop.runUntilIdle();
        wrapper->destroy();
        loop.runUntilIdle();
        return 1;
    }
    // A setting the unit does not have, or a save that did not reach the file, ends with 1 after
    // the wrapper's own line; the other settings are still applied.
    bool done = true;
    for (const auto& [address, value] : settings) done = wrapper->setParameter(address, value) && done;
    if (!saveTo.empty()) done = wrapper->saveFullState(URL::fileURLWithPath(saveTo)) && done;
    loop.runUntilIdle();
    wrapper->destroy();
    loop.runUntilIdle();
    return done ? 0 : 1;
}
