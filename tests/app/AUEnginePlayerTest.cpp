// The demo engine player: its wiring and messages on every road, the loop, start and stop, the
// MIDI logger, and rendering through the effect loaded from its module.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "AVFoundation/AVAudioSession.h"
#include "Dispatch/RenderThread.h"
#include "Dispatch/RunLoop.h"
#include "PlayerFixture.h"
#include "support/AudioFiles.h"

using namespace kivo::test;

namespace {

// The lines of `text` that begin with `prefix`, each with its line feed.
std::string linesStartingWith(const std::string& text, const std::string& prefix) {
    // Walks the text one line at a time; each kept line carries its own line feed, and a last line
    // without one is kept as it stands, so "A\nB\nAx" with prefix "A" gives "A\nAx".
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no line feed is left, npos takes the rest of the text; otherwise the length end -
        // start + 1 takes the line feed with the line.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        // A reverse search that may only start at offset 0 can match only there, which makes this
        // a starts-with test; an empty prefix keeps every line.
        if (line.rfind(prefix, 0) == 0) out += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Without the lines that the effect's kernel prints itself when its resources are allocated.
std::string withoutUnitLines(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The end moves past the line feed, or to the end of the text for a last line without one,
        // so every byte lands in exactly one line.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        // The kernel's parameter lines are dropped so that the expected texts pin only the
        // player's own messages.
        if (line.rfind("unit received parameter", 0) != 0) out += line;
        start = end;
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

using PlayerLoop = PlayerFixture;

// Playback must repeat the file sample for sample across the seams, report each pass once, and
// start counting again after a stop.
TEST_F(PlayerLoop, PlaysTheFileExactlyAcrossLoopSeamsAndCountsPasses) {
    auto player = makePlayer();
    ASSERT_TRUE(player->toggle());
    // The predicate is true at once, so the notices queued by the start reach the delegate before
    // the check below.
    pumpUntil([] { return true; });
    EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"file:" + path(1), "playing:true"}));
    delegate_->clear();

    // Two and a half passes cross exactly two seams, which is why exactly two loop notices are
    // awaited below.
    const auto out = render(*player, kPassFrames * 5 / 2);
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        // Output frame i must equal file frame i modulo the pass length: with frame kPassFrames +
        // 3 it compares against file frame 3, with exact equality, so any gain, gap or fade at a
        // seam fails.
        ASSERT_EQ(out[0][i], file_[0][i % kPassFrames]) << "frame " << i;
        ASSERT_EQ(out[1][i], file_[1][i % kPassFrames]) << "frame " << i;
    }
    const std::string printed = pumpUntil([&] { return delegate_->events().size() >= 2; });
    EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"loop:0", "loop:1"}));
    // The printed counts are one-based (1, 2) while the delegate's notices are zero-based (0, 1).
    EXPECT_EQ(linesStartingWith(printed, "AUEnginePlayer"),
              "AUEnginePlayer: Current audio file '" + path(1) + "' looped: 1.\n"
              "AUEnginePlayer: Current audio file '" + path(1) + "' looped: 2.\n");

    // Stop: the dropped pass's completion finds the player stopped.
    delegate_->clear();
    EXPECT_FALSE(player->toggle());
    // The pause lets the completion of the dropped pass run; it must then find the player stopped
    // and print no "looped" line.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string stopped = pumpUntil([] { return true; });
    // Joining both filters means the only permitted line is the stopping notice; a late "Current
    // audio file ... looped" line would appear here.
    EXPECT_EQ(linesStartingWith(stopped, "AUEnginePlayer: Audio engine") + linesStartingWith(stopped, "AUEnginePlayer: Current"),
              "AUEnginePlayer: Audio engine stopping.\n");
    EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"playing:false"}));
    // The stop leaves no pass scheduled on the player node.
    EXPECT_EQ(playerNode(*player)->scheduledFileCount(), 0u);

    // A new start loads the file again and counts from 0.
    delegate_->clear();
    ASSERT_TRUE(player->toggle());
    rendered_ = 0;
    // One pass plus 1024 frames crosses a single seam, so exactly one notice is expected, and it
    // must be "loop:0".
    render(*player, kPassFrames + 1024);
    pumpUntil([&] { return delegate_->events().size() >= 3; });
    EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"file:" + path(1), "playing:true", "loop:0"}));
    player->stop();
    pumpUntil([] { return true; });
}

using PlayerGraph = PlayerFixture;

TEST_F(PlayerGraph, EachOperationWiresTheGraph) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    auto player = makePlayer();
    const auto engine = player->engine();
    const auto node = playerNode(*player);
    const auto mixer = engine->mainMixerNode();
    const auto output = engine->outputNode();
    using Nodes = std::vector<std::shared_ptr<AVAudioNode>>;
    // The capture keeps the player's prints out of the test log; its text is discarded at the end.
    StdoutCapture quiet;

    // Created: the player is attached and connected to nothing.
    EXPECT_EQ(node->engine(), engine.get());
    // A node that is attached but connected to nothing has no destination.
    EXPECT_EQ(engine->destinationOf(node), nullptr);
    EXPECT_EQ(engine->destinationOf(mixer), nullptr);

    // A load without an effect: player -> mixer at the file's format.
    player->load(URL::fileURLWithPath(path(1)));
    EXPECT_EQ(engine->destinationOf(node), mixer);
    // The player's output bus takes the loaded file's format, 48 kHz stereo.
    EXPECT_EQ(*node->outputFormatForBus(0), AVAudioFormat(48000, 2));

    // The effect with a file loaded: player -> effect -> mixer -> output, at the file's format.
    player->connect(effect);
    EXPECT_EQ(engine->destinationOf(node), effect);
    EXPECT_EQ(engine->destinationOf(effect), mixer);
    EXPECT_EQ(engine->destinationOf(mixer), output);
    // The mixer's only source is the effect: the player no longer feeds it directly.
    EXPECT_EQ(engine->sourcesOf(mixer), Nodes{effect});

    // The same effect again replaces itself; the wiring stays.
    player->connect(effect);
    EXPECT_EQ(engine->destinationOf(node), effect);
    EXPECT_EQ(engine->sourcesOf(mixer), Nodes{effect});

    // Disconnecting resets the loop: player -> mixer.
    player->disconnect();
    EXPECT_EQ(engine->sourcesOf(mixer), Nodes{node});
    // A disconnect also detaches the effect from the engine, not only unwiring it.
    EXPECT_EQ(effect->engine(), nullptr);

    // Starting keeps mixer -> output.
    player->start();
    EXPECT_EQ(engine->destinationOf(mixer), output);
    player->stop();
    // The queued stop work runs while the capture is still active, so its prints stay out of the
    // log.
    kivo::RunLoop::main().runUntilIdle();
    quiet.take();
}

using PlayerMessages = PlayerFixture;

TEST_F(PlayerMessages, EffectBeforeAnyFileThenTheFirstPlay) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect) << "the plug-in module was not built";
    // The argument selects the demo file: path(1) appears in the start's messages, and 7 below
    // gives "7.flac".
    auto player = makePlayer(1);
    {
        StdoutCapture capture;
        player->connect(effect);
        // Connecting before any file is loaded attaches the effect and installs the MIDI handler,
        // but ends in the format error because there is nothing to wire it to.
        EXPECT_EQ(capture.take(),
                  "AUEnginePlayer: A new audio unit will be connected.\n"
                  "AUEnginePlayer: The audio unit reports MIDI output names. Assigning a handling block.\n"
                  "AUEnginePlayer: Audio unit was attached.\n"
                  "AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).\n");
    }
    const auto engine = player->engine();
    EXPECT_EQ(engine->destinationOf(engine->mainMixerNode()), engine->outputNode());
    // The effect is attached, yet it feeds nothing until a file is loaded.
    EXPECT_EQ(engine->destinationOf(effect), nullptr);
    drainMainQueue();
    {
        StdoutCapture capture;
        player->start();
        // The bare "2" and path lines are printed by the player itself. The text is pinned
        // exactly, including "re-connectingto", so any change to the wording fails this test.
        EXPECT_EQ(withoutUnitLines(capture.take()),
                  "AUEnginePlayer: Audio file at '" + path(1) + "' was selected for loading into the player.\n"
                  "AUEnginePlayer: Player was (temporarily) disconnecting from the main mixer.\n"
                  "AUEnginePlayer: Audio unit was (temporarily) disconnecting from the player.\n"
                  "2\n"
                  "AUEnginePlayer: Audio unit re-connecting to the player.\n"
                  "AUEnginePlayer: Audio unit re-connectingto the main mixer.\n" +
                      path(1) + "\n"
                  "AUEnginePlayer: Audio session was set active.\n");
    }
    // The starting notice comes through the main queue, not from the start call itself.
    EXPECT_EQ(linesStartingWith(drainMainQueue(), "AUEnginePlayer"), "AUEnginePlayer: Audio engine starting.\n");
    EXPECT_EQ(engine->destinationOf(playerNode(*player)), effect);
    EXPECT_EQ(engine->destinationOf(effect), engine->mainMixerNode());
    player->stop();
    drainMainQueue();
}

TEST_F(PlayerMessages, DisconnectWithAndWithoutAFile) {
    auto effect = makeEffect();
    ASSERT_TRUE(effect);
    for (const bool withFile : {false, true}) {
        // Demo 99 stands for the case where no file is ever loaded; the same effect is reused by
        // both players.
        auto player = makePlayer(withFile ? 1 : 99);
        StdoutCapture quiet;
        player->connect(effect);
        if (withFile) player->load(URL::fileURLWithPath(path(1)));
        kivo::RunLoop::main().runUntilIdle();
        quiet.take();
        const auto engine = player->engine();
        if (withFile) {
            EXPECT_EQ(engine->destinationOf(effect), engine->mainMixerNode());
        }

        StdoutCapture capture;
        player->disconnect();
        EXPECT_EQ(withoutUnitLines(capture.take()),
                  std::string("AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.\n") +
                      (withFile ? "" : "AUEnginePlayer: ERROR: There is a problem with the audio file processing format.\n") +
                      "AUEnginePlayer: Audio unit was disconnecting and detaching.\n"
                      "AUEnginePlayer: Performed audio unit disconnection.\n"
                      "AUEnginePlayer: The audio unit was set to 'nil'.\n")
            << (withFile ? "with a file" : "without a file");
        EXPECT_EQ(effect->engine(), nullptr);
        // With a file, the player falls back to the mixer; without one, it stays unconnected.
        EXPECT_EQ(engine->destinationOf(playerNode(*player)), withFile ? engine->mainMixerNode() : nullptr);
        EXPECT_EQ(engine->destinationOf(engine->mainMixerNode()), engine->outputNode());
        // Draining here keeps queued prints from spilling into the next pass's capture.
        drainMainQueue();
    }
}

TEST_F(PlayerMessages, ConnectWithNoUnitAndNoneAttached) {
    auto player = makePlayer();
    StdoutCapture capture;
    player->load(URL::fileURLWithPath(path(1)));
    capture.take();
    StdoutCapture second;
    bool completed = false;
    // The completion is checked without pumping anything, so it must run inside the call.
    player->connect(nullptr, [&] { completed = true; });
    EXPECT_EQ(second.take(),
              "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.\n"
              "AUEnginePlayer: The audio unit was set to 'nil'.\n");
    EXPECT_TRUE(completed);
    const auto engine = player->engine();
    // Connecting nil when no unit is attached leaves the player wired to the mixer.
    EXPECT_EQ(engine->destinationOf(playerNode(*player)), engine->mainMixerNode());
    EXPECT_EQ(engine->destinationOf(engine->mainMixerNode()), engine->outputNode());
    drainMainQueue();
}

TEST_F(PlayerMessages, StartWhilePlayingLoadsAgainWithoutAStartNotice) {
    auto player = makePlayer();
    player->start();
    drainMainQueue();
    delegate_->clear();
    StdoutCapture capture;
    // A second start while playing reloads the file and rewires the player to the mixer, but
    // prints no session line.
    player->start();
    const std::string direct = capture.take();
    EXPECT_EQ(direct,
              "AUEnginePlayer: Audio file at '" + path(1) + "' was selected for loading into the player.\n"
              "AUEnginePlayer: The player was connected to the mainMixerNode.\n" + path(1) + "\n");
    const std::string queued = pumpUntil([&] { return !delegate_->events().empty(); });
    // The second start must not queue another "engine starting" notice.
    EXPECT_FALSE(contains(queued, "Audio engine starting."));
    EXPECT_EQ(delegate_->events().front(), "file:" + path(1));
    player->stop();
    pumpUntil([] { return true; });
}

TEST_F(PlayerMessages, MissingAndBadDemoFiles) {
    auto player = makePlayer(7);
    {
        StdoutCapture capture;
        player->start();
        // A missing demo file gives two errors: one for the lookup and one for the nil file passed
        // on.
        EXPECT_EQ(linesStartingWith(capture.take(), "AUEnginePlayer::ERROR"),
                  "AUEnginePlayer::ERROR: The audio file '7.flac' was not found inside the resource folder for the app.\n"
                  "AUEnginePlayer::ERROR: `file` parameter must not be nil.\n");
    }
    player->stop();
    drainMainQueue();

    // The three bad files are text, an empty file, and the first half of a good FLAC.
    writeText(dir_.path() / "2.flac", "not audio");
    writeText(dir_.path() / "3.flac", "");
    const std::string good = readText(dir_.path() / "1.flac");
    writeText(dir_.path() / "4.flac", good.substr(0, good.size() / 2));
    for (int n : {2, 3, 4}) {
        StdoutCapture capture;
        player->load(URL::fileURLWithPath(path(n)));
        const std::string printed = capture.take();
        // Only the prefix is pinned; the rest of the error text comes from the file library.
        EXPECT_TRUE(contains(printed, "AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL 'file://" + path(n) +
                                          "'. error: The file "))
            << printed;
    }
    // A file at another rate opens, but the engine refuses to wire it.
    ASSERT_TRUE(writeAudioFile(dir_.path() / "5.flac", 44100, 2, sineFrames(4410, 2, 440.0), true));
    StdoutCapture capture;
    player->load(URL::fileURLWithPath(path(5)));
    // A file at 44.1 kHz opens, but the engine refuses to connect it to the 48 kHz output.
    EXPECT_TRUE(contains(capture.take(), "AVAudioEngine: ERROR: Cannot connect: the sample rate 44100.0 differs from the output's 48000.0.\n"));
    drainMainQueue();
}

using PlayerStartStop = PlayerFixture;

TEST_F(PlayerStartStop, ToggleAndAFailedStart) {
    {
        auto player = makePlayer();
        EXPECT_TRUE(player->toggle());
        EXPECT_FALSE(player->toggle());
        pumpUntil([&] { return delegate_->events().size() >= 3; });
        EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"file:" + path(1), "playing:true", "playing:false"}));
    }
    delegate_->clear();
    // The second argument differs from the default; only the resulting behaviour is checked below.
    auto player = makePlayer(1, false);
    {
        // An audio driver name that does not exist makes the engine's start fail, for this scope
        // only.
        ScopedEnv driver("SDL_AUDIODRIVER", "kivo-no-such-driver");
        StdoutCapture capture;
        EXPECT_FALSE(player->toggle());
        EXPECT_TRUE(contains(capture.take(), "AUEnginePlayer::ERROR: Could not start audio engine. error: "));
    }
    const std::string queued = pumpUntil([&] { return delegate_->events().size() >= 2; });
    EXPECT_FALSE(contains(queued, "Audio engine starting."));
    // The file is loaded before the start fails, and the failure reports playing:false with no
    // playing:true in between.
    EXPECT_EQ(delegate_->events(), (std::vector<std::string>{"file:" + path(1), "playing:false"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(playerNode(*player)->scheduledFileCount(), 0u);

    // The next start schedules one pass.
    ASSERT_TRUE(player->engine()->enableManualRenderingMode(512));
    EXPECT_TRUE(player->toggle());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A successful start schedules exactly one pass.
    EXPECT_EQ(playerNode(*player)->scheduledFileCount(), 1u);
    player->stop();
    pumpUntil([] { return true; });
}

TEST_F(PlayerStartStop, AFailedSessionChangeIsReportedAndTheStartGoesOn) {
    auto player = makePlayer();
    // Only the next session call fails; the error it fails with is given here.
    AVAudioSession::sharedInstance().failNextCall(Error(NSOSStatusErrorDomain, 561017449, "The session is busy"));
    StdoutCapture capture;
    // The start still succeeds after the session error has been printed.
    EXPECT_TRUE(player->toggle());
    EXPECT_TRUE(contains(capture.take(),
                         "AUEnginePlayer::ERROR: Could not set audio session active true. system error: The session is busy.\n"));
    player->stop();
    pumpUntil([] { return true; });
}
