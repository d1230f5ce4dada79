/*
 * Plays a MIDI file holding a controller ramp through MIDISequencer into the chorus audio unit,
 * and checks cycle by cycle that the unit's parameter follows the ramp in time. The file is made
 * by csvmidi from text, and the engine renders offline in manual rendering mode. After each
 * rendered cycle a VirtualClock advances by that cycle's length to supply the player's time. No
 * cycle may allocate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "AudioToolbox/AudioComponent.h"
#include "Dispatch/Clock.h"
#include "MIDISequences/MIDISequencer.h"
#include "support/Python.h"
#include "support/TestHelpers.h"
#include "unit/KivoZellChorusExtension.h"
#include "unit/Kivo_Zell_Chorus_Extension_AudioUnit.h"

using namespace kivo::test;

namespace {

using Unit = Kivo_Zell_Chorus_Extension_AudioUnit;

// At 48000 frames a second, a cycle of 512 frames lasts about 10.67 milliseconds.
constexpr AUAudioFrameCount kCycle = 512;
constexpr double kRate = 48000.0;

// Controller 7 on channel 0 steps from 0 to 127 over the first two beats (one second).
int rampTick(int value) { return static_cast<int>(std::lround(value * 960.0 / 127.0)); }

std::string rampSong() {
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    csv += "2, 0, Start_track\n";
    // Value v sits at tick round(v × 960 / 127): 0 at tick 0, 64 at tick 484 and 127 at tick 960,
    // two beats of 480 ticks.
    for (int v = 0; v <= 127; ++v) csv += "2, " + std::to_string(rampTick(v)) + ", Control_c, 0, 7, " + std::to_string(v) + "\n";
    return csv + "2, 960, End_track\n0, 0, End_of_file\n";
}

// The last ramp value before `seconds`; -1 before the first.
int rampBefore(double seconds) {
    int value = -1;
    // The comparison is strict, so a change exactly at `seconds` belongs to the next window, and
    // for 0 seconds the result is -1.
    for (int v = 0; v <= 127; ++v)
        if (rampTick(v) / 960.0 < seconds) value = v;
    return value;
}

TEST(MIDISequencerDelivery, AControllerRampRoutedToTheChorusMovesItsParameterAtTheFileTimes) {
    TempDir dir;
    writeText(dir.path() / "ramp.csv", rampSong());
    const auto file = dir.path() / "ramp.mid";
    ASSERT_TRUE(runProgram({"csvmidi", "-z", (dir.path() / "ramp.csv").string(), file.string()}).has_value());

    kivo::registerKivoZellChorusExtension();
    auto made = AudioComponentRegistry::shared().instantiate(Unit::kComponentDescription);
    ASSERT_TRUE(made.has_value());
    auto chorus = std::dynamic_pointer_cast<Unit>(*made);
    ASSERT_NE(chorus, nullptr);
    // Binding 17 drives parameter 5; bind it to controller 7.
    chorus->setParameter(17, 7.0f);
    drainMainQueue();

    auto engine = std::make_shared<AVAudioEngine>();
    auto effect = std::make_shared<AVAudioUnitEffect>(Unit::kComponentDescription, *made);
    engine->attach(effect);
    // Nothing feeds the effect: its input takes the engine's rate too.
    const auto format = AVAudioFormat::standardFormat(kRate, 2);
    ASSERT_TRUE((*chorus->inputBusses())[0]->setFormat(format));
    ASSERT_TRUE(engine->connect(effect, engine->mainMixerNode(), format));
    ASSERT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
    ASSERT_TRUE(engine->enableManualRenderingMode(kCycle));
    ASSERT_TRUE(engine->start());

    auto clock = std::make_shared<kivo::VirtualClock>(50.0);
    auto player = std::make_shared<MIDISequencer>(clock);
    player->connect(engine);
    player->connect(effect);
    player->loadMIDIFileAndParse(URL::fileURLWithPath(file.string()));
    ASSERT_TRUE(player->start());
    drainMainQueue();

    AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(kRate, 2), kCycle);
    const double cycleSeconds = kCycle / kRate;
    std::size_t allocations = 0;
    // Renders 118 cycles, up to about 1.25 seconds, a quarter second past the ramp's last change.
    for (int n = 0; n * cycleSeconds < 1.25; ++n) {
        {
            // Counts only the allocations during the render, not those of draining and checking.
            AllocationCounter counter;
            ASSERT_EQ(engine->renderOffline(kCycle, buffer), AVAudioEngineManualRenderingStatus::Success);
            allocations += counter.count();
        }
        clock->advance(cycleSeconds);
        drainMainQueue();
        // The cycle's controller changes have arrived: the value lies between the ramp at the
        // cycle's start and at its end.
        const double end = (n + 1) * cycleSeconds;
        const float value = chorus->getParameter(5);
        const int low = rampBefore(end - cycleSeconds), high = rampBefore(end);
        // In the first cycle no change lies before its start, so only the upper bound applies.
        if (low >= 0) {
            EXPECT_GE(value, low / 127.0f - 1e-6f) << "cycle " << n;
        }
        EXPECT_LE(value, high / 127.0f + 1e-6f) << "cycle " << n;
    }
    // The last change, 127, has arrived: 127 / 127 gives 1.
    EXPECT_EQ(chorus->getParameter(5), 1.0f);
    EXPECT_EQ(allocations, 0u);

    // Stopped, the playhead stays and nothing more is delivered.
    player->setPosition(0.0f);
    // The playhead was moved back to the start first; stopped, a further render must not deliver
    // the ramp's early values again.
    EXPECT_TRUE(player->stop());
    ASSERT_EQ(engine->renderOffline(kCycle, buffer), AVAudioEngineManualRenderingStatus::Success);
    drainMainQueue();
    EXPECT_EQ(chorus->getParameter(5), 1.0f);
    engine->stop();
}

}  // namespace
