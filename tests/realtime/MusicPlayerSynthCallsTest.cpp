/*
 * Checks that music playback on a render thread neither allocates nor locks. The first test calls
 * GeneralMIDIPlayback::render itself from a thread armed with the interposer, first with a sound
 * font path that cannot load and then with the default one. The second plays two MusicPlayers from
 * one sequence on SDL's dummy audio driver, using a callback observer that arms the interposer for
 * each callback it is told about. In both tests, setup happens before the counters are cleared,
 * and arming is per thread, so only work inside the armed region is counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/MusicSequence.h"
#include "RenderThreadInterposer.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

// The music player's playback as its sound-card callback drives it: notes, controllers and
// program changes sent on their frames, with and without the synthesiser: nothing allocates or
// locks.
TEST(RenderThreadCalls, MusicPlayerPlaybackNeitherAllocatesNorLocks) {
    // Without the interposer nothing can be counted, so the test is skipped.
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    std::vector<kivo::GeneralMIDIPlayback::Message> messages;
    // Builds 64 steps a 1/8 beat apart, spread over 16 channels. Each step has a program change,
    // volume controller 7, a note-on, and a note-off 0.1 beat later. The status byte's high nibble
    // is the kind of message and its low nibble the channel. The counts 2 and 3 match each
    // message's MIDI length.
    for (int i = 0; i < 64; ++i) {
        const double beat = 0.125 * i;
        const auto channel = static_cast<uint8_t>(i % 16);
        messages.push_back({beat, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128), 0}, 2});
        messages.push_back({beat, {static_cast<uint8_t>(0xB0 | channel), 7, 100}, 3});
        messages.push_back({beat, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(40 + i % 40), 100}, 3});
        messages.push_back({beat + 0.1, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(40 + i % 40), 0}, 3});
    }
    // stable_sort keeps same-beat messages in the order pushed, so the program change comes before
    // volume and volume before the note-on. The last message is the final note-off at 7.975 beats.
    std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) { return a.beat < b.beat; });

    struct Case {
        const char* name;
        std::string soundFont;
        bool sounds;
    };
    // The path that cannot load should give silence; the empty path should give a synthesiser that
    // sounds.
    for (const Case& c : {Case{"silent", "/nonexistent/none.sf2", false}, Case{"synthesiser", "", true}}) {
        SCOPED_TRACE(c.name);
        // The path is read when playback is constructed and then reset to empty, so later
        // constructions use the default.
        kivo::GeneralMIDIPlayback::setSoundFontPath(c.soundFont);
        kivo::test::StdoutCapture quiet;
        kivo::GeneralMIDIPlayback playback(messages, AVAudioSequencer::TempoMap{});
        kivo::GeneralMIDIPlayback::setSoundFontPath("");
        // 512 frames of two interleaved channels.
        std::vector<float> out(2 * 512);

        clearInterposedCalls();
        double energy = 0.0;
        // Arming is per thread, so only the render calls on this thread are counted, not the
        // construction above.
        std::thread soundCard([&] {
            armInterposer(true);
            // Eight beats at 120 per minute: four seconds.
            for (int block = 0; block < 4 * 48000 / 512; ++block) {
                playback.render(out.data(), 512);
                for (float sample : out) energy += static_cast<double>(sample) * sample;
            }
            armInterposer(false);
        });
        soundCard.join();

        // Summed squared samples over 1.0 count as sound.
        EXPECT_EQ(energy > 1.0, c.sounds);
        for (const auto call : {InterposedCall::malloc, InterposedCall::calloc, InterposedCall::realloc,
                                 InterposedCall::free, InterposedCall::mutexLock, InterposedCall::futex})
            EXPECT_EQ(interposedCalls(call), 0u) << static_cast<int>(call);
        // After 375 blocks the playback position is eight beats.
        EXPECT_NEAR(playback.beats(), 8.0, 0.01);
    }
}

namespace {

// Counts the callbacks entered. Relaxed order is enough because the count is read only after the
// players are disposed.
std::atomic<int> observedCallbacks{0};

// Counts a callback only on entry, and arms the interposer on entry and disarms it on exit.
void countAndArm(bool entering) {
    if (entering) observedCallbacks.fetch_add(1, std::memory_order_relaxed);
    armInterposer(entering);
}

}  // namespace

// Two songs played at once on the sound card (SDL's dummy driver), each with notes, controllers,
// parameter entries, pedals, bends and program changes on all of its channels, the second started,
// stopped and resumed while the first plays (its notes cut after their release): the sound card's
// callbacks allocate nothing and take no lock.
TEST(RenderThreadCalls, TwoMusicPlayersOnTheSoundCardNeitherAllocateNorLock) {
    if (!interposerAvailable()) GTEST_SKIP() << "the interposer is not built into sanitizer builds";
    // Sets SDL_AUDIODRIVER to dummy for this test's scope, so the sound card runs without audio
    // hardware.
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    kivo::GeneralMIDIPlayback::setSoundFontPath("");
    // Held by pointer so that capture ends at reset() below, before the results are checked.
    auto quiet = std::make_unique<StdoutCapture>();
    MusicSequence sequence = nullptr;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    // 96 steps 0.05 beat apart. Each has a program change, volume 60 to 119, a pitch bend whose
    // high byte is i % 128, and a note of length 0.3.
    for (int i = 0; i < 96; ++i) {
        const auto channel = static_cast<uint8_t>(i % 16);
        const MIDIChannelMessage program{static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128), 0, 0};
        const MIDIChannelMessage volume{static_cast<uint8_t>(0xB0 | channel), 7, static_cast<uint8_t>(60 + i % 60), 0};
        const MIDIChannelMessage bend{static_cast<uint8_t>(0xE0 | channel), 0, static_cast<uint8_t>(i % 128), 0};
        const MIDINoteMessage note{channel, static_cast<uint8_t>(40 + i % 40), 100, 0, 0.3f};
        for (const auto* message : {&program, &volume, &bend})
            ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.05 * i, message), noErr);
        // Parameter entry, pedals and controller resets: what a resumed player sends again.
        const MIDIChannelMessage more[] = {{static_cast<uint8_t>(0xB0 | channel), 101, 0, 0},
                                           {static_cast<uint8_t>(0xB0 | channel), 100, static_cast<uint8_t>(i % 3), 0},
                                           {static_cast<uint8_t>(0xB0 | channel), 6, static_cast<uint8_t>(i % 24), 0},
                                           {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(i % 2 ? 66 : 64), 127, 0},
                                           {static_cast<uint8_t>(0xD0 | channel), static_cast<uint8_t>(i), 0, 0},
                                           {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(i % 5 ? 11 : 121), 90, 0}};
        // These follow their step's note by 0.01 beat.
        for (const auto& message : more) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.05 * i + 0.01, &message), noErr);
        ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0.05 * i, &note), noErr);
    }
    // Both players share one sequence; each is prerolled before any start.
    MusicPlayer players[2] = {nullptr, nullptr};
    for (auto& player : players) {
        ASSERT_EQ(NewMusicPlayer(&player), noErr);
        ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
        ASSERT_EQ(MusicPlayerPreroll(player), noErr);
    }
    // Polls the player's time every 10 milliseconds until it reaches the beat or ten seconds pass.
    // A timeout does not fail the test.
    const auto waitUntil = [](MusicPlayer player, double beat) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MusicTimeStamp time = 0.0;
        while (time < beat && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            MusicPlayerGetTime(player, &time);
        }
    };
    // The counters are cleared and the observer installed only after setup, so allocations made
    // while building the song are not counted.
    clearInterposedCalls();
    observedCallbacks = 0;
    kivo::GeneralMIDIPlayback::setCallbackObserver(&countAndArm);
    ASSERT_EQ(MusicPlayerStart(players[0]), noErr);
    waitUntil(players[0], 1.0);
    // Player 1 starts while player 0 plays, is stopped at beat 1.5, and is started again after
    // player 0 reaches beat 4.
    ASSERT_EQ(MusicPlayerStart(players[1]), noErr);
    waitUntil(players[1], 1.5);
    ASSERT_EQ(MusicPlayerStop(players[1]), noErr);
    waitUntil(players[0], 4.0);
    ASSERT_EQ(MusicPlayerStart(players[1]), noErr);
    waitUntil(players[1], 3.0);
    // The observer is removed before disposal, so teardown is not counted.
    kivo::GeneralMIDIPlayback::setCallbackObserver(nullptr);
    for (auto player : players) EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
    quiet.reset();

    // More than 100 counted callbacks show that the zero counts below cover real playback.
    EXPECT_GT(observedCallbacks.load(), 100);
    for (const auto call : {InterposedCall::malloc, InterposedCall::calloc, InterposedCall::realloc,
                             InterposedCall::free, InterposedCall::mutexLock, InterposedCall::futex})
        EXPECT_EQ(interposedCalls(call), 0u) << static_cast<int>(call);
}
