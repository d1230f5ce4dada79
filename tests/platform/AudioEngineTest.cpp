// The audio engine's graph rules, manual rendering through player and mixer, audio files, and
// a second on SDL's disk driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioFile.h"
#include "AVFoundation/AVAudioPlayerNode.h"
#include "support/AudioFiles.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

std::shared_ptr<AVAudioFile> openFile(const std::filesystem::path& path) {
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()));
    return file ? *file : nullptr;
}

}  // namespace

TEST(AudioEngineGraph, ConnectionsReplaceAndDisconnect) {
    AVAudioEngine engine;
    auto a = std::make_shared<AVAudioPlayerNode>(), b = std::make_shared<AVAudioPlayerNode>();
    engine.attach(a);
    engine.attach(b);
    const auto mixer = engine.mainMixerNode();
    const auto output = engine.outputNode();
    ASSERT_TRUE(engine.connect(mixer, output, output->outputFormatForBus(0)));
    // The mixer takes any number of inputs, in connection order.
    ASSERT_TRUE(engine.connect(a, mixer));
    ASSERT_TRUE(engine.connect(b, mixer, AVAudioFormat::standardFormat(48000, 1)));
    EXPECT_EQ(engine.sourcesOf(mixer), (std::vector<std::shared_ptr<AVAudioNode>>{a, b}));
    EXPECT_EQ(b->outputFormatForBus(0)->channelCount(), 1u);
    // A source feeds one destination: a new connection of it replaces its old one.
    auto other = std::make_shared<AVAudioMixerNode>();
    engine.attach(other);
    ASSERT_TRUE(engine.connect(a, other));
    EXPECT_EQ(engine.destinationOf(a), other);
    EXPECT_EQ(engine.sourcesOf(mixer), (std::vector<std::shared_ptr<AVAudioNode>>{b}));
    // Other nodes take one input: a new connection replaces the old.
    ASSERT_TRUE(engine.connect(a, output));
    EXPECT_EQ(engine.sourcesOf(output), (std::vector<std::shared_ptr<AVAudioNode>>{a}));
    EXPECT_EQ(engine.destinationOf(mixer), nullptr);

    engine.disconnectNodeOutput(a);
    EXPECT_TRUE(engine.sourcesOf(output).empty());
    engine.disconnectNodeInput(mixer);
    EXPECT_EQ(engine.destinationOf(b), nullptr);
    engine.detach(other);
    EXPECT_EQ(other->engine(), nullptr);
}

TEST(AudioEngineGraph, RefusalsLeaveTheGraphUnchanged) {
    AVAudioEngine engine;
    auto player = std::make_shared<AVAudioPlayerNode>();
    auto stranger = std::make_shared<AVAudioPlayerNode>();
    auto second = std::make_shared<AVAudioMixerNode>();
    engine.attach(player);
    engine.attach(second);
    const auto mixer = engine.mainMixerNode();
    ASSERT_TRUE(engine.connect(player, mixer));
    ASSERT_TRUE(engine.connect(mixer, second));

    struct Case {
        const char* what;
        std::function<bool()> connect;
        std::string line;
    };
    const std::vector<Case> cases{
        {"unattached", [&] { return engine.connect(stranger, mixer); },
         "AVAudioEngine: ERROR: Cannot connect: a node is not attached to this engine.\n"},
        {"cycle", [&] { return engine.connect(second, mixer); },
         "AVAudioEngine: ERROR: Cannot connect: the connection would make a cycle.\n"},
        {"rate", [&] { return engine.connect(player, second, AVAudioFormat::standardFormat(44100, 2)); },
         "AVAudioEngine: ERROR: Cannot connect: the sample rate 44100.0 differs from the output's 48000.0.\n"},
    };
    for (const auto& c : cases) {
        StdoutCapture capture;
        EXPECT_FALSE(c.connect()) << c.what;
        EXPECT_EQ(capture.take(), c.line) << c.what;
        EXPECT_EQ(engine.destinationOf(player), mixer) << c.what;
        EXPECT_EQ(engine.destinationOf(mixer), second) << c.what;
        EXPECT_EQ(engine.sourcesOf(second).size(), 1u) << c.what;
    }
    EXPECT_EQ(player->outputFormatForBus(0)->sampleRate(), 48000.0);
}

TEST(AudioEngineRendering, MonoFileReachesBothSides) {
    TempDir dir;
    auto samples = sineFrames(3000, 1, 440.0);
    ASSERT_TRUE(writeAudioFile(dir.path() / "mono.wav", 48000, 1, samples));
    auto file = openFile(dir.path() / "mono.wav");
    ASSERT_TRUE(file);

    AVAudioEngine engine;
    auto player = std::make_shared<AVAudioPlayerNode>();
    engine.attach(player);
    ASSERT_TRUE(engine.connect(player, engine.mainMixerNode(), file->processingFormat()));
    ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode()));
    ASSERT_TRUE(engine.enableManualRenderingMode(512));
    ASSERT_TRUE(engine.start());
    player->scheduleFile(file);
    player->play();
    AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000, 2), 512);
    for (int done = 0; done < 4096; done += 512) {
        ASSERT_EQ(engine.renderOffline(512, buffer), AVAudioEngineManualRenderingStatus::Success);
        for (int i = 0; i < 512; ++i) {
            const float expected = done + i < 3000 ? samples[done + i] : 0.0f;
            ASSERT_EQ(buffer.floatChannelData()[0][i], expected) << done + i;
            ASSERT_EQ(buffer.floatChannelData()[1][i], expected) << done + i;
        }
    }
    EXPECT_EQ(player->scheduledFileCount(), 0u);
}

TEST(AudioEngineRendering, StopDropsTheScheduleAndRunsEachCompletionOnce) {
    TempDir dir;
    ASSERT_TRUE(writeAudioFile(dir.path() / "a.wav", 48000, 2, sineFrames(48000, 2, 220.0)));
    auto file = openFile(dir.path() / "a.wav");
    AVAudioEngine engine;
    auto player = std::make_shared<AVAudioPlayerNode>();
    engine.attach(player);
    std::atomic<int> completions{0};
    player->scheduleFile(file, [&] { ++completions; });
    player->scheduleFile(file, [&] { ++completions; });
    EXPECT_EQ(player->scheduledFileCount(), 2u);
    player->stop();
    EXPECT_EQ(player->scheduledFileCount(), 0u);
    // Both have run when stop() returns, and neither runs again later.
    EXPECT_EQ(completions.load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(completions.load(), 2);
}

namespace {

// Context switches of this process's notifier threads so far: each wake-up is one.
long notifierSwitches() {
    long total = 0;
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "kivo-notifier") continue;
        found = true;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return found ? total : -1;
}

}  // namespace

// The notifier sleeps without a timeout while no player has a file scheduled, and looks for due
// completions often enough once one has.
TEST(AudioEngineNotifier, SleepsUntilAFileIsScheduled) {
    TempDir dir;
    ASSERT_TRUE(writeAudioFile(dir.path() / "a.wav", 48000, 2, sineFrames(48000, 2, 220.0)));
    auto file = openFile(dir.path() / "a.wav");
    ASSERT_TRUE(file);
    AVAudioEngine engine;
    auto player = std::make_shared<AVAudioPlayerNode>();
    struct Case {
        const char* what;
        std::function<void()> step;
        long fewest, most;  // wake-ups in one window
        int windowMs;
    } const cases[] = {
        {"no player", [] {}, 0, 2, 300},
        {"a player, nothing scheduled", [&] { engine.attach(player); }, 0, 2, 300},
        // A 100 ms lead at 48 kHz, looked at every 25 ms: 40 a second. At least one look per lead
        // (10 a second) in some window, however loaded the machine: a notifier that looked less
        // often than its lead would miss completions in every window.
        {"a file scheduled", [&] { player->scheduleFile(file); }, 10, 200, 1000},
        {"stopped", [&] { player->stop(); }, 0, 2, 300},
    };
    // The notifier names itself once it runs.
    const auto named = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (notifierSwitches() < 0 && std::chrono::steady_clock::now() < named)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        // A thread at rest is quiet in some window once the change has reached it, and a watching
        // one looks often enough in some window: a loaded machine may take a few windows to get it
        // there; one that keeps waking, or looks too seldom, never is.
        long woken = 0;
        for (int window = 0; window < 5; ++window) {
            const long before = notifierSwitches();
            ASSERT_GE(before, 0) << "no notifier thread";
            std::this_thread::sleep_for(std::chrono::milliseconds(c.windowMs));
            woken = notifierSwitches() - before;
            if (woken >= c.fewest && woken <= c.most) break;
        }
        EXPECT_GE(woken, c.fewest);
        EXPECT_LE(woken, c.most);
    }
}

// The completion lead is 4096 frames or 100 ms, whichever is longer; the notifier looks four
// times within it (at 192 kHz a 20 ms tick against a 4096-frame lead left no margin).
TEST(AudioEngineNotifier, CompletionLeadAndCheckScaleWithTheRate) {
    struct Case {
        double rate;
        int64_t lead;
    } const cases[] = {{8000, 4096}, {40000, 4096}, {44100, 4410}, {48000, 4800}, {96000, 9600}, {192000, 19200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(AVAudioPlayerNode::completionLead(c.rate), c.lead);
        // As a connection at that rate would set it.
        struct Player : AVAudioPlayerNode {
            using AVAudioPlayerNode::takeOutputFormat;
        } player;
        EXPECT_EQ(player.completionCheckInterval(), std::nullopt);
        ASSERT_TRUE(player.takeOutputFormat(AVAudioFormat::standardFormat(c.rate, 2), nullptr));
        TempDir dir;
        ASSERT_TRUE(writeAudioFile(dir.path() / "a.wav", static_cast<int>(c.rate), 2, sineFrames(100, 2, 220.0)));
        player.scheduleFile(openFile(dir.path() / "a.wav"));
        const auto interval = player.completionCheckInterval();
        ASSERT_TRUE(interval);
        const double seconds = std::chrono::duration<double>(*interval).count();
        EXPECT_NEAR(seconds, static_cast<double>(c.lead) / c.rate / 4, 1e-6);
        EXPECT_GE(seconds, 0.025 - 1e-6);
        player.stop();
    }
}

TEST(AudioFile, BadFilesGiveAClearError) {
    TempDir dir;
    ASSERT_TRUE(writeAudioFile(dir.path() / "good.flac", 48000, 2, sineFrames(48000, 2, 330.0), true));
    const std::string good = readText(dir.path() / "good.flac");
    writeText(dir.path() / "truncated.flac", good.substr(0, good.size() / 2));
    writeText(dir.path() / "text.flac", "this is not audio at all, just some words\n");
    writeText(dir.path() / "empty.flac", "");
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c : {Case{"truncated.flac", "The file is truncated or damaged"},
                          Case{"text.flac", "The file could not be read as audio"},
                          Case{"empty.flac", "The file could not be read as audio"},
                          Case{"missing.flac", "The file could not be read as audio"}}) {
        auto file = AVAudioFile::forReading(URL::fileURLWithPath((dir.path() / c.name).string()));
        ASSERT_FALSE(file) << c.name;
        EXPECT_NE(file.error().localizedDescription().find(c.message), std::string::npos)
            << c.name << ": " << file.error().localizedDescription();
    }
    auto opened = AVAudioFile::forReading(URL::fileURLWithPath((dir.path() / "good.flac").string()));
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)->length(), 48000);
    EXPECT_EQ((*opened)->processingFormat()->channelCount(), 2u);
}

TEST(AudioEngineDevice, PlaysASecondThroughTheDiskDriver) {
    TempDir dir;
    const auto out = dir.path() / "device.raw";
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv target("SDL_DISKAUDIOFILE", out.string());
    ASSERT_TRUE(writeAudioFile(dir.path() / "tone.wav", 48000, 2, sineFrames(96000, 2, 440.0)));
    auto file = openFile(dir.path() / "tone.wav");
    {
        AVAudioEngine engine;
        auto player = std::make_shared<AVAudioPlayerNode>();
        engine.attach(player);
        ASSERT_TRUE(engine.connect(player, engine.mainMixerNode(), file->processingFormat()));
        ASSERT_TRUE(engine.connect(engine.mainMixerNode(), engine.outputNode()));
        player->scheduleFile(file);
        player->play();
        auto started = engine.start();
        ASSERT_TRUE(started) << started.error().localizedDescription();
        // The disk driver writes in real time, as far as the machine lets its thread run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto written = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(out, error);
            return error ? 0 : size;
        };
        while (std::chrono::steady_clock::now() < deadline && written() < 48000u * 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        engine.stop();
    }
    const std::string bytes = readText(out);
    ASSERT_GE(bytes.size(), 48000u * 8 / 2);  // float stereo frames, at least half a second
    ASSERT_EQ(bytes.size() % 8, 0u);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // Interleaved stereo: both sides carry the tone.
    EXPECT_FLOAT_EQ(samples[2 * 100], samples[2 * 100 + 1]);
}
