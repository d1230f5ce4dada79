// Plays the demo loops through the effect on the sound card, as the container application does:
// the effect is found through its manifest and loaded from its module, handed to the demo engine
// player, and playback is toggled on while the main run loop is pumped.
//   kivo-play [--no-effect] [--seconds N]     (N: 0.1 to 86400, default 10)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/RunLoop.h"
#include "app/AudioEngine/AUEnginePlayer.h"
#include "tools/ToolArgs.h"

namespace {

// The effect's registration: type 'aumf', subtype 'kZlx', manufacturer 'VLMR'.
constexpr AudioComponentDescription kEffect{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 2, 0};

const kivo::tools::Usage usage("kivo-play", "kivo-play [--no-effect] [--seconds N]     (N: 0.1 to 86400, default 10)");

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    bool effect = true;
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-effect") {
            effect = false;
        } else if (arg == "--seconds") {
            if (i + 1 >= argc) return usage.missingValue(arg);
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds >= 0.1 && seconds <= 86400.0))
                return usage.badValue(arg, argv[i], "0.1 to 86400");
        } else {
            return usage.unexpected(arg);
        }
    }

    auto player = std::make_shared<AUEnginePlayer>();
    auto& loop = kivo::RunLoop::main();
    if (effect) {
        AudioComponentRegistry::shared().registerManifestsFromEnvironment();
        auto unit = std::make_shared<AVAudioUnitEffect>(kEffect);
        loop.runUntilIdle();
        if (!unit->auAudioUnit()) {
            std::fprintf(stderr, "kivo-play: the effect was not found; is its manifest in a plug-in folder?\n");
            return 1;
        }
        unit->auAudioUnit()->setContextName("running in distribution host");
        player->connect(unit);
    }
    loop.runUntilIdle();
    if (!player->toggle()) {
        loop.runUntilIdle();
        std::fprintf(stderr, "kivo-play: playback did not start\n");
        return 1;
    }
    loop.runFor(seconds);
    player->toggle();
    loop.runUntilIdle();
    return 0;
}
