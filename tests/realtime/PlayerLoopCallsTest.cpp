/*
 * Builds a graph of player node, effect from instantiateUnit, main mixer and output, in manual
 * rendering mode with 256-frame cycles. A short file loops because its completion handler
 * schedules it again. A render thread makes 300 armed renderOffline calls while the main thread
 * attaches, connects, disconnects and detaches a spare player node every 5 milliseconds. System
 * calls and futex waits are counted here as well as allocations and locks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioFile.h"
#include "AVFoundation/AVAudioOutputNode.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "AVFoundation/AVAudioPlayerNode.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "RenderThreadInterposer.h"
#include "support/AudioFiles.h"
#include "unit/UnitFixture.h"

using namespace kivo::test;

// A host that plays a short file in a loop (each pass scheduled again from the previous one's
// completion) through the chorus, while another thread edits the graph: the rendering thread
// neither allocates, locks, nor makes a system call (a semaphore's release wakes with one).
TEST(RenderThreadCalls, PlayerLoopThroughTheChorusMakesNoSystemCall) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    constexpr AUAudioFrameCount kLoopCycleFrames = 256;
    const auto format = AVAudioOutputNode::hardwareFormat();
    const int rate = static_cast<int>(format->sampleRate());
    TempDir dir;
    const auto path = dir.path() / "loop.wav";
    // 6000 frames of a stereo 440 Hz sine at the hardware rate. 300 cycles of 256 frames is 76800
    // frames, enough for several passes.
    ASSERT_TRUE(writeAudioFile(path, rate, 2, sineFrames(6000, 2, 440.0)));
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()));
    ASSERT_TRUE(file.has_value());

    auto unit = instantiateUnit();
    ASSERT_NE(unit, nullptr);
    auto engine = std::make_shared<AVAudioEngine>();
    auto player = std::make_shared<AVAudioPlayerNode>();
    auto effect = std::make_shared<AVAudioUnitEffect>(Unit::kComponentDescription, unit);
    std::atomic<int> passes{0};
    // again captures itself by reference, so each completion counts one pass and schedules the
    // next pass with the same handler.
    std::function<void()> again = [&] {
        passes.fetch_add(1);
        player->scheduleFile(*file, again);
    };
    printed([&] {
        // The unit's input bus takes the hardware format before the player and mixer are connected
        // to it.
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format));
        engine->attach(player);
        engine->attach(effect);
        ASSERT_TRUE(engine->connect(player, effect, format));
        ASSERT_TRUE(engine->connect(effect, engine->mainMixerNode(), format));
        ASSERT_TRUE(engine->connect(engine->mainMixerNode(), engine->outputNode()));
        // Manual rendering with 256-frame cycles is set before start.
        ASSERT_TRUE(engine->enableManualRenderingMode(kLoopCycleFrames));
        ASSERT_TRUE(engine->start());
        player->scheduleFile(*file, again);
        player->play();
    });
    AVAudioPCMBuffer buffer(format, kLoopCycleFrames);

    clearInterposedCalls();
    std::atomic<bool> rendering{true};
    bool allRendered = true;
    std::thread renderThread([&] {
        for (int cycle = 0; cycle < 300; ++cycle) {
            armInterposer(true);
            // renderOffline is called before allRendered is read, so every cycle still renders
            // after one fails.
            allRendered = engine->renderOffline(kLoopCycleFrames, buffer) == AVAudioEngineManualRenderingStatus::Success &&
                          allRendered;
            armInterposer(false);
            // About the pace of a sound card, so that the completions keep up.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Ends the main thread's edit loop.
        rendering.store(false);
    });
    int edits = 0;
    printed([&] {
        while (rendering.load()) {
            // Each spare node is made and released on the main thread, outside the armed render
            // thread.
            auto extra = std::make_shared<AVAudioPlayerNode>();
            engine->attach(extra);
            engine->connect(extra, engine->mainMixerNode(), format);
            engine->disconnectNodeOutput(extra);
            engine->detach(extra);
            ++edits;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    renderThread.join();
    // Stops the player only after rendering ends, so the loop runs for all 300 cycles.
    printed([&] { player->stop(); });

    EXPECT_TRUE(allRendered);
    EXPECT_GE(passes.load(), 3) << "the file looped";
    // More than ten edits show the graph changed while rendering went on.
    EXPECT_GT(edits, 10);
    const std::pair<InterposedCall, const char*> calls[] = {
        {InterposedCall::malloc, "malloc"},       {InterposedCall::calloc, "calloc"},
        {InterposedCall::realloc, "realloc"},     {InterposedCall::free, "free"},
        {InterposedCall::mutexLock, "mutex lock"}, {InterposedCall::syscall, "syscall"},
        {InterposedCall::futex, "futex"}};
    for (const auto& [call, name] : calls) EXPECT_EQ(interposedCalls(call), 0u) << name;
}
