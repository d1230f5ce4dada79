// Playback through the effect loaded from its module: the chain renders what the unit renders
// alone, the MIDI logger and the render thread stay free of allocation, and the effect can be
// connected from another thread while the main thread toggles and the engine renders.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"
#include "PlayerFixture.h"

using namespace kivo::test;

using EffectPlayback = PlayerFixture;

// The effect in the chain must match a second instance of it, fed the same file directly, to
// within 1e-6 on every sample.
TEST_F(EffectPlayback, ChainRendersWhatTheUnitRendersAlone) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    auto alone = makeEffect();
    auto player = makePlayer();
    player->connect(effect);
    // The effect's modulation draws from the C library's generator: both instances start alike.
    std::srand(1);
    player->start();
    drainMainQueue();
    // 8192 frames make 16 blocks of 512 in the direct loop below.
    const int64_t frames = 8192;
    const auto chain = render(*player, frames);
    player->stop();
    drainMainQueue();

    // The same input through a second instance, driven directly.
    const auto unit = alone->auAudioUnit();
    const auto format = AVAudioFormat::standardFormat(48000, 2);
    ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format));
    ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(format));
    unit->setMaximumFramesToRender(4096);
    // The reseed comes just before allocation, so the second instance draws the same sequence as
    // the first did after its own reseed.
    std::srand(1);
    ASSERT_TRUE(unit->allocateRenderResources());
    const auto block = unit->internalRenderBlock();
    int64_t position = 0;
    // Each pull copies n frames of each channel from the file at the current block position; 16 ×
    // 512 stays inside one pass.
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                      AudioBufferList* list) -> OSStatus {
        for (uint32_t c = 0; c < list->mNumberBuffers; ++c)
            std::memcpy(list->mBuffers[c].mData, file_[c].data() + position, n * sizeof(float));
        return noErr;
    };
    std::vector<float> left(512), right(512);
    // The raw memory is sized to hold a buffer list with room for two buffers.
    std::vector<unsigned char> memory(AudioBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(memory.data());
    double worst = 0.0;
    for (; position < frames; position += 512) {
        // The list is refilled for each block: the comparison reads through mBuffers, whose data
        // pointers the render block may change.
        list->mNumberBuffers = 2;
        list->mBuffers[0] = AudioBuffer{1, 512 * 4, left.data()};
        list->mBuffers[1] = AudioBuffer{1, 512 * 4, right.data()};
        AudioTimeStamp time;
        time.mSampleTime = static_cast<double>(position);
        time.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        ASSERT_EQ(block(&flags, &time, 512, 0, list, nullptr, &pull), noErr);
        for (int i = 0; i < 512; ++i) {
            worst = std::max(worst, std::abs(static_cast<double>(chain[0][position + i]) -
                                             static_cast<const float*>(list->mBuffers[0].mData)[i]));
            worst = std::max(worst, std::abs(static_cast<double>(chain[1][position + i]) -
                                             static_cast<const float*>(list->mBuffers[1].mData)[i]));
        }
    }
    unit->deallocateRenderResources();
    drainMainQueue();
    EXPECT_LE(worst, 1e-6);
    float peak = 0.0f;
    for (float s : chain[0]) peak = std::max(peak, std::abs(s));
    // The peak check rules out a match between two silent outputs.
    EXPECT_GT(peak, 0.05f);
}

TEST_F(EffectPlayback, MidiLoggerCopiesAtMostThreeBytesWithoutAllocating) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    auto player = makePlayer();
    player->connect(effect);
    drainMainQueue();
    // The player assigned this handler on connect, as its "Assigning a handling block" message
    // shows.
    const AUMIDIOutputEventBlock block = effect->auAudioUnit()->midiOutputEventBlock();
    drainMainQueue();
    ASSERT_TRUE(block);

    // Buffers of exactly the bytes an event has, so that reading one more is caught by ASan.
    std::unique_ptr<uint8_t[]> three(new uint8_t[3]{0x90, 60, 100});
    std::unique_ptr<uint8_t[]> two(new uint8_t[2]{0x80, 60});
    // A zero-length array: the block must read none of it.
    std::unique_ptr<uint8_t[]> none(new uint8_t[0]);
    std::unique_ptr<uint8_t[]> many(new uint8_t[3]{1, 2, 3});
    std::size_t allocations = 0;
    {
        // Allocations are counted only on a thread marked as the render thread, and only inside
        // this scope.
        kivo::RenderThreadScope scope;
        AllocationCounter counter;
        EXPECT_EQ(block(10, 0, 3, three.get()), noErr);
        EXPECT_EQ(block(11, 0, 2, two.get()), noErr);
        EXPECT_EQ(block(12, 0, 0, none.get()), noErr);
        // A claimed length of 300 on cable 1 must still make the block copy only three bytes.
        EXPECT_EQ(block(13, 1, 300, many.get()), noErr);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // Short events are padded with zeros, and each event whose length is not three is preceded by
    // a warning. The printing happens later, through the main queue.
    EXPECT_EQ(drainMainQueue(),
              "AUEnginePlayer: MIDI event from audio unit at: 10, data: 144, 60, 100\n"
              "AUEnginePlayer::WARNING: The MIDI data length is not as expected.\n"
              "AUEnginePlayer: MIDI event from audio unit at: 11, data: 128, 60, 0\n"
              "AUEnginePlayer::WARNING: The MIDI data length is not as expected.\n"
              "AUEnginePlayer: MIDI event from audio unit at: 12, data: 0, 0, 0\n"
              "AUEnginePlayer::WARNING: The MIDI data length is not as expected.\n"
              "AUEnginePlayer: MIDI event from audio unit at: 13, data: 1, 2, 3\n");
}

TEST_F(EffectPlayback, RenderThreadAllocatesNothingInPlayOrWhileARewireIsPublished) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    auto player = makePlayer();
    player->connect(effect);
    player->start();
    drainMainQueue();
    const auto engine = player->engine();
    std::atomic<bool> done{false};
    std::atomic<std::size_t> allocations{0};
    std::atomic<int> cycles{0};
    std::thread renderer([&] {
        AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000, 2), 512);
        // The first cycle runs before the counter, so its allocations are not counted.
        engine->renderOffline(512, buffer);  // first cycle
        AllocationCounter counter;
        while (!done.load()) {
            engine->renderOffline(512, buffer);
            ++cycles;
        }
        allocations = counter.count();
    });
    waitFor([&] { return cycles.load() > 20; });
    // Three rewires are published while the renderer keeps pulling cycles.
    for (int i = 0; i < 3; ++i) {
        player->disconnect();
        player->connect(effect);
        kivo::RunLoop::main().runUntilIdle();
    }
    // Rendering continues after the last rewire, so the published wiring is also rendered without
    // allocating.
    waitFor([&] { return cycles.load() > 200; });
    done = true;
    renderer.join();
    EXPECT_EQ(allocations.load(), 0u);
    player->stop();
    pumpUntil([] { return true; });
}

TEST_F(EffectPlayback, ConcurrencyEffectConnectedFromAnotherThreadWhileTogglingAndRendering) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    auto player = makePlayer();
    const auto engine = player->engine();
    std::atomic<bool> done{false};
    std::thread renderer([&] {
        AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000, 2), 512);
        while (!done.load()) {
            // Renders fail while the engine is stopped; the short sleep keeps the loop from
            // spinning.
            if (engine->renderOffline(512, buffer) != AVAudioEngineManualRenderingStatus::Success)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Six connect and disconnect rounds end with the effect connected, which the checks below
    // expect.
    std::thread connector([&] {
        for (int i = 0; i < 6; ++i) {
            player->connect(effect);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            player->disconnect();
        }
        player->connect(effect);
    });
    StdoutCapture quiet;
    for (int i = 0; i < 8; ++i) {
        player->toggle();
        kivo::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    connector.join();
    // The stop comes before the renderer ends, so the render thread keeps pulling while the engine
    // stops.
    player->stop();
    done = true;
    renderer.join();
    kivo::RunLoop::main().runUntilIdle();
    quiet.take();
    // Whatever order the threads ran in, the last connect wins: the effect sits between the player
    // and the mixer.
    EXPECT_EQ(effect->engine(), engine.get());
    EXPECT_EQ(engine->destinationOf(effect), engine->mainMixerNode());
    EXPECT_EQ(engine->destinationOf(playerNode(*player)), effect);
}
