// A demo engine player on a manually rendered engine, with demo files written into a temporary
// resources folder, a recording delegate, and the effect reached through its manifest.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AVAudioUnitEffect.h"
#include "app/AudioEngine/AUEnginePlayer.h"
#include "support/TestHelpers.h"

namespace kivo::test {

class RecordingDelegate : public AUEnginePlayerDelegate {
public:
    void onPlayerStateChanged(bool playing) override { add(std::string("playing:") + (playing ? "true" : "false")); }
    void onFileSelect(const std::string& file) override { add("file:" + file); }
    void onLoop(int64_t count) override { add("loop:" + std::to_string(count)); }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class PlayerFixture : public ::testing::Test {
protected:
    // Frames of the test demo file: long enough that 2.5 passes end before the third completion.
    static constexpr int64_t kPassFrames = 12000;

    void SetUp() override;

    // A player whose draw always gives `number`, rendering manually in blocks of 512.
    std::shared_ptr<AUEnginePlayer> makePlayer(int64_t number = 1, bool manual = true);
    // The effect, instantiated through its manifest; null when its module is missing.
    std::shared_ptr<AVAudioUnitEffect> makeEffect();
    static std::shared_ptr<AVAudioPlayerNode> playerNode(const AUEnginePlayer& player);
    // Renders `frames` frames; while a pass is within the completion lead of its end, waits for
    // the next pass to be scheduled first. Returns the two channels.
    std::vector<std::vector<float>> render(AUEnginePlayer& player, int64_t frames);
    // Pumps the main run loop until `done` holds (at most five seconds); returns what was printed.
    static std::string pumpUntil(const std::function<bool()>& done);
    std::string path(int number) const;

    TempDir dir_;
    std::optional<ScopedEnv> resources_;
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    // The test file's decoded samples, channel by channel.
    std::vector<std::vector<float>> file_;
    int64_t rendered_ = 0;
};

// Waits up to five seconds for `done`.
bool waitFor(const std::function<bool()>& done);

}  // namespace kivo::test
