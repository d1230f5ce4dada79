/*
 * Holds the shared helpers of the player tests. waitFor polls a condition. SetUp writes a stereo
 * FLAC demo file into a temporary folder that KIVO_RESOURCES points to, then decodes it back into
 * file_ so rendered output can be compared with it. makePlayer gives players a fixed draw and the
 * recording delegate. render pulls audio from a manually rendered engine in 512-frame blocks, and
 * rendered_ carries the position across calls so it knows when to wait for the next pass to be
 * scheduled.
 */
#include "PlayerFixture.h"

#include "AVFoundation/AVAudioFile.h"
#include "Dispatch/RunLoop.h"
#include "support/AudioFiles.h"

namespace kivo::test {

namespace {
// The component description makeEffect instantiates; it resolves only once the manifests in
// KIVO_PLUGIN_DIR are registered.
constexpr AudioComponentDescription kEffect{fourCC("aumf"), fourCC("kZlx"), fourCC("VLMR"), 2, 0};
}

// Polls every 2 ms, up to 2500 times (about five seconds), then checks once more so a condition
// met during the last sleep still counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

void PlayerFixture::SetUp() {
    // Set here rather than in the member initialiser because the path comes from dir_; the
    // optional restores the variable when the fixture is destroyed.
    resources_.emplace("KIVO_RESOURCES", dir_.str());
    // Left a rising sine, right a quieter one: every frame differs from its neighbours.
    std::vector<float> samples(2 * kPassFrames);
    const auto left = sineFrames(kPassFrames, 1, 331.0, 0.4f), right = sineFrames(kPassFrames, 1, 557.0, 0.3f);
    for (int64_t i = 0; i < kPassFrames; ++i) {
        samples[2 * i] = left[i];
        samples[2 * i + 1] = right[i];
    }
    // 48000 Hz, two channels, interleaved samples; `path(1)` below names this same file.
    ASSERT_TRUE(writeAudioFile(dir_.path() / "1.flac", 48000, 2, samples, true));
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(path(1)));
    ASSERT_TRUE(file);
    // Keeps the first kPassFrames frames of each decoded channel as the reference to compare with
    // rendered output.
    for (const float* channel : (*file)->channelData()) file_.emplace_back(channel, channel + kPassFrames);
    // Lets anything queued on the main queue while writing and reading the file run before the
    // test starts.
    drainMainQueue();
}

std::string PlayerFixture::path(int number) const { return (dir_.path() / (std::to_string(number) + ".flac")).string(); }

std::shared_ptr<AUEnginePlayer> PlayerFixture::makePlayer(int64_t number, bool manual) {
    auto player = std::make_shared<AUEnginePlayer>();
    // Ignores the range it is given, so every draw picks demo file `number`.
    player->setRandomSource([number](int64_t, int64_t) { return number; });
    if (manual) {
        // Blocks of at most 512 frames; render below always asks for exactly 512.
        EXPECT_TRUE(player->engine()->enableManualRenderingMode(512));
    }
    player->setDelegate(delegate_);
    return player;
}

std::shared_ptr<AVAudioUnitEffect> PlayerFixture::makeEffect() {
    // The static makes registration happen once per process, however many tests call this.
    static const auto registered = AudioComponentRegistry::shared().registerManifestsIn(KIVO_PLUGIN_DIR);
    (void)registered;
    auto effect = std::make_shared<AVAudioUnitEffect>(kEffect);
    drainMainQueue();
    // The effect is returned only when its audio unit was actually created.
    return effect->auAudioUnit() ? effect : nullptr;
}

std::shared_ptr<AVAudioPlayerNode> PlayerFixture::playerNode(const AUEnginePlayer& player) {
    for (const auto& node : player.engine()->attachedNodes())
        if (auto found = std::dynamic_pointer_cast<AVAudioPlayerNode>(node)) return found;
    return nullptr;
}

std::vector<std::vector<float>> PlayerFixture::render(AUEnginePlayer& player, int64_t frames) {
    std::vector<std::vector<float>> out(2);
    AVAudioPCMBuffer buffer(AVAudioFormat::standardFormat(48000, 2), 512);
    const auto node = playerNode(player);
    for (int64_t done = 0; done < frames; done += 512) {
        // Position inside the current pass. For example, at rendered_ 11776 the block would end at
        // 12288, past 12000, so it waits for two scheduled files; at 12288 the offset is 288 and
        // no wait is needed.
        const int64_t offset = rendered_ % kPassFrames;
        // The next pass is scheduled from the completion, due 4096 frames before the pass ends:
        // a block that reaches into the next pass waits for it.
        if (offset + 512 > kPassFrames) {
            EXPECT_TRUE(waitFor([&] { return node->scheduledFileCount() >= 2; })) << "at frame " << rendered_;
        } else if (offset == 0 && rendered_ > 0) {
            EXPECT_TRUE(waitFor([&] { return node->scheduledFileCount() >= 1; })) << "at frame " << rendered_;
        }
        EXPECT_EQ(player.engine()->renderOffline(512, buffer), AVAudioEngineManualRenderingStatus::Success);
        // Appends this block's 512 frames to each channel's output.
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), buffer.floatChannelData()[c], buffer.floatChannelData()[c] + 512);
        rendered_ += 512;
    }
    return out;
}

std::string PlayerFixture::pumpUntil(const std::function<bool()>& done) {
    StdoutCapture capture;
    // Stops after 2500 rounds of about 2 ms even if `done` never holds; the caller decides from
    // the returned text or from its own check.
    for (int i = 0; i < 2500 && !done(); ++i) {
        RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Runs once more so work queued by the final round is printed inside the capture.
    RunLoop::main().runUntilIdle();
    return capture.take();
}

}  // namespace kivo::test
