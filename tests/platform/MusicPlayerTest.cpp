#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "AudioToolbox/GeneralMIDIPlayback.h"
#include "AudioToolbox/MusicPlayer.h"
#include "AudioToolbox/MusicSequence.h"
#include "support/TestHelpers.h"

namespace {

// Two players of one sequence started, stopped and asked for their time from two threads while
// the sound card's thread renders them: each player's time never goes back. Without a sound font
// (the synthesiser's OpenMP threads are outside what ThreadSanitizer can follow).
TEST(MusicPlayerConcurrency, StartStopAndTimeFromTwoThreadsWhileTheSoundCardRenders) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    kivo::GeneralMIDIPlayback::setSoundFontPath("/nonexistent/none.sf2");
    kivo::test::StdoutCapture quiet;
    MusicSequence sequence = nullptr;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    for (int i = 0; i < 64; ++i) {
        MIDINoteMessage note{static_cast<uint8_t>(i % 16), static_cast<uint8_t>(40 + i % 40), 100, 0, 0.2f};
        ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0.25 * i, &note), noErr);
    }
    MusicPlayer players[2] = {nullptr, nullptr};
    for (auto& player : players) {
        ASSERT_EQ(NewMusicPlayer(&player), noErr);
        ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
        ASSERT_EQ(MusicPlayerPreroll(player), noErr);
    }

    const auto exercise = [&](MusicPlayer player, MusicPlayer other) {
        MusicTimeStamp previous = 0.0;
        for (int i = 0; i < 60; ++i) {
            EXPECT_EQ(MusicPlayerStart(player), noErr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            MusicTimeStamp time = -1.0, elsewhere = -1.0;
            EXPECT_EQ(MusicPlayerGetTime(player, &time), noErr);
            EXPECT_EQ(MusicPlayerGetTime(other, &elsewhere), noErr);
            EXPECT_GE(time, previous);
            EXPECT_GE(elsewhere, 0.0);
            previous = time;
            if (i % 3 != 2) {
                EXPECT_EQ(MusicPlayerStop(player), noErr);
            }
        }
    };
    std::thread second([&] { exercise(players[1], players[0]); });
    exercise(players[0], players[1]);
    second.join();

    for (auto player : players) EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
    kivo::GeneralMIDIPlayback::setSoundFontPath("");
}

// The player whose time another thread reads while a playback is made, and what came of it.
MusicPlayer otherPlayer = nullptr;
std::atomic<bool> otherTimeRead{false};
bool otherTimeReadWhileMade = false;
std::thread otherTimeReader;

void readOtherTimeWhileMade() {
    otherTimeRead = false;
    otherTimeReader = std::thread([] {
        MusicTimeStamp time = 0.0;
        EXPECT_EQ(MusicPlayerGetTime(otherPlayer, &time), noErr);
        otherTimeRead = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!otherTimeRead && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    otherTimeReadWhileMade = otherTimeRead;
}

// While a player's first start (or its preroll) makes its playback, another thread reads another
// player's time without waiting for it (5 s at most).
TEST(MusicPlayerConcurrency, AnotherPlayersTimeIsReadWhileAPlaybackIsMade) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    kivo::GeneralMIDIPlayback::setSoundFontPath("/nonexistent/none.sf2");
    kivo::test::StdoutCapture quiet;
    MusicSequence sequence = nullptr;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    const MIDINoteMessage note{0, 60, 100, 0, 1.0f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1.0, &note), noErr);
    ASSERT_EQ(NewMusicPlayer(&otherPlayer), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(otherPlayer, sequence), noErr);
    ASSERT_EQ(MusicPlayerPreroll(otherPlayer), noErr);
    for (const auto call : {MusicPlayerStart, MusicPlayerPreroll}) {
        MusicPlayer player = nullptr;
        ASSERT_EQ(NewMusicPlayer(&player), noErr);
        ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
        MusicPlayerTestHooks::setPlaybackObserver(&readOtherTimeWhileMade);
        EXPECT_EQ(call(player), noErr);
        MusicPlayerTestHooks::setPlaybackObserver(nullptr);
        otherTimeReader.join();
        EXPECT_TRUE(otherTimeReadWhileMade) << (call == MusicPlayerStart ? "start" : "preroll");
        EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    }
    EXPECT_EQ(DisposeMusicPlayer(otherPlayer), noErr);
    EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
    kivo::GeneralMIDIPlayback::setSoundFontPath("");
}

// As many songs as play at once, each resetting, bending and playing on all its 16 channels, on a
// synthesiser made over freed memory full of stale bytes (as a long-running process has): every
// channel of every block takes its messages and the process goes on.
TEST(MusicPlayerSynth, EveryChannelOfEveryPlayingSongTakesItsMessages) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    kivo::test::StdoutCapture quiet;
    kivo::test::TempDir dir;
    // Another path to the installed font: a synthesiser of its own, made after the stale bytes.
    const auto font = dir.path() / "font.sf2";
    std::filesystem::create_symlink("/usr/share/sounds/sf2/TimGM6mb.sf2", font);
    {
        std::vector<std::unique_ptr<unsigned char[]>> blocks;
        for (std::size_t i = 0; i < 2000; ++i) {
            const std::size_t size = 64 + (i % 256) * 32;
            blocks.emplace_back(new unsigned char[size]);
            std::memset(blocks.back().get(), 0x01, size);
        }
    }
    kivo::GeneralMIDIPlayback::setSoundFontPath(font.string());
    MusicSequence sequence = nullptr;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    for (uint8_t c = 0; c < 16; ++c) {
        const MIDIChannelMessage messages[] = {{static_cast<uint8_t>(0xB0 | c), 121, 0, 0},
                                               {static_cast<uint8_t>(0xB0 | c), 1, 64, 0},
                                               {static_cast<uint8_t>(0xE0 | c), 0, 80, 0}};
        for (const auto& message : messages) ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, 0.0, &message), noErr);
        const MIDINoteMessage note{c, 60, 100, 0, 0.5f};
        ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0.0, &note), noErr);
    }
    std::vector<MusicPlayer> players(kivo::GeneralMIDIPlayback::kBlocks);
    for (auto& player : players) {
        ASSERT_EQ(NewMusicPlayer(&player), noErr);
        ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
        ASSERT_EQ(MusicPlayerStart(player), noErr);
    }
    // Every block has been reset and has taken its messages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MusicTimeStamp time = 0.0;
    while (time < 0.5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(MusicPlayerGetTime(players.back(), &time), noErr);
    }
    EXPECT_GE(time, 0.5);
    for (auto player : players) EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
    kivo::GeneralMIDIPlayback::setSoundFontPath("");
}

// The synthesiser and its sound font are made once per process: every later player, playing at
// the same time as the first or after it, shares it; each keeps its own time, and stopping one
// leaves the other playing.
TEST(MusicPlayerSynth, MadeOnceAndSharedByEveryPlayer) {
    kivo::test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    kivo::GeneralMIDIPlayback::setSoundFontPath("");
    kivo::test::StdoutCapture quiet;
    MusicSequence sequence = nullptr;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    for (int i = 0; i < 16; ++i) {
        MIDINoteMessage note{static_cast<uint8_t>(i % 2), static_cast<uint8_t>(60 + i), 100, 0, 0.5f};
        ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0.5 * i, &note), noErr);
    }
    const auto made = kivo::GeneralMIDIPlayback::synthsMade();
    const auto startPlayer = [&] {
        MusicPlayer player = nullptr;
        EXPECT_EQ(NewMusicPlayer(&player), noErr);
        EXPECT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
        EXPECT_EQ(MusicPlayerPreroll(player), noErr);
        EXPECT_EQ(MusicPlayerStart(player), noErr);
        return player;
    };
    const auto timeOf = [](MusicPlayer player) {
        MusicTimeStamp time = -1.0;
        EXPECT_EQ(MusicPlayerGetTime(player, &time), noErr);
        return time;
    };
    MusicPlayer first = startPlayer();
    // None made when an earlier test of this process made it already.
    const auto afterFirst = kivo::GeneralMIDIPlayback::synthsMade();
    EXPECT_LE(afterFirst - made, 1u);
    EXPECT_GE(afterFirst, 1u);
    MusicPlayer second = startPlayer();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(MusicPlayerStop(first), noErr);
    const MusicTimeStamp stoppedAt = timeOf(first);
    const MusicTimeStamp secondAt = timeOf(second);
    EXPECT_GT(stoppedAt, 0.0);
    EXPECT_GT(secondAt, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(timeOf(first), stoppedAt);
    EXPECT_GT(timeOf(second), secondAt);
    for (auto player : {first, second}) EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    MusicPlayer third = startPlayer();
    EXPECT_EQ(DisposeMusicPlayer(third), noErr);
    EXPECT_EQ(kivo::GeneralMIDIPlayback::synthsMade(), afterFirst);
    EXPECT_EQ(DisposeMusicSequence(sequence), noErr);
}

}  // namespace
