/*
 * Checks that rendering with a sequencer feeding controller events to the chorus makes no
 * allocation and takes no mutex lock on the rendering thread. The test writes a MIDI file through
 * csvmidi and wires the effect into a manually rendered engine. It points the sequencer's first
 * track at the effect, renders on a separate armed thread, and reads the program-wide counts after
 * joining that thread.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AVFoundation/AVAudioSequencer.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "Dispatch/Clock.h"
#include "RenderThreadInterposer.h"
#include "support/Python.h"
#include "unit/UnitFixture.h"

using namespace kivo::test;

// The engine's render cycle with a sequencer handing a dense controller stream to the chorus:
// no allocation and no lock on the rendering thread, from the sequencer's delivery down.
TEST(RenderThreadCalls, SequencerDeliveryIntoTheChorusNeitherAllocatesNorLocks) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    TempDir dir;
    // Two tracks, with 480 ticks a quarter at a tempo of 500000 microseconds a quarter, so the
    // controller track's 1920 ticks last 2 s.
    std::string csv = "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n2, 0, Start_track\n";
    // One controller 13 event every 10 ticks, 192 in all, with values cycling through 0 to 127.
    for (int tick = 0; tick < 4 * 480; tick += 10)
        csv += "2, " + std::to_string(tick) + ", Control_c, 0, 13, " + std::to_string(tick % 128) + "\n";
    csv += "2, 1920, End_track\n0, 0, End_of_file\n";
    writeText(dir.path() / "dense.csv", csv);
    const auto file = dir.path() / "dense.mid";
    ASSERT_TRUE(runProgram({"csvmidi", "-z", (dir.path() / "dense.csv").string(), file.string()}).has_value());

    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    const auto format = AVAudioFormat::standardFormat(48000.0, 2);
    auto engine = std::make_shared<AVAudioEngine>();
    auto effect = std::make_shared<AVAudioUnitEffect>(Unit::kComponentDescription, unit);
    printed([&] {
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format));
        engine->attach(effect);
        ASSERT_TRUE(engine->connect(effect, engine->mainMixerNode(), format));
        ASSERT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
        ASSERT_TRUE(engine->enableManualRenderingMode(256));
        ASSERT_TRUE(engine->start());
    });
    auto clock = std::make_shared<kivo::VirtualClock>();
    AVAudioSequencer sequencer(engine, clock);
    ASSERT_TRUE(sequencer.loadFromURL(URL::fileURLWithPath(file.string()), 1));
    sequencer.tracks().at(0)->setDestinationAudioUnit(effect);
    ASSERT_TRUE(sequencer.startAndReturnError());
    AVAudioPCMBuffer buffer(format, 256);

    // The counts are program-wide and keep what earlier tests left, so they are zeroed just before
    // the armed thread starts.
    clearInterposedCalls();
    bool allRendered = true;
    // Arming is thread-local, so only this thread's calls are counted and the test framework's
    // work on the main thread is not.
    std::thread renderThread([&] {
        armInterposer(true);
        // 400 blocks of 256 frames at 48000 Hz cover about 2.13 s, which is past the stream's 2 s.
        for (int cycle = 0; cycle < 400; ++cycle) {
            // The render call comes before the && so that every cycle still renders after one
            // fails.
            allRendered = engine->renderOffline(256, buffer) == AVAudioEngineManualRenderingStatus::Success && allRendered;
            clock->advance(256.0 / 48000.0);
        }
        // Disarmed before the thread returns, so that its teardown is not counted.
        armInterposer(false);
    });
    // The join orders the thread's counts and allRendered before the reads below.
    renderThread.join();
    printed([] {});

    EXPECT_TRUE(allRendered);
    EXPECT_EQ(interposedCalls(InterposedCall::malloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::calloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::realloc), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::free), 0u);
    EXPECT_EQ(interposedCalls(InterposedCall::mutexLock), 0u);
    // The stream did reach the unit: controller 13 drives parameter 5.
    EXPECT_NE(unit->getParameter(5), 0.33f);
}
