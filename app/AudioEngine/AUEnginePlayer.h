// The demo engine player: owns the container application's audio engine and loops a randomly
// drawn demo file through the hosted effect (player node -> effect -> main mixer -> output),
// rewiring the graph when the effect arrives and whenever a file is loaded. Start, stop and the
// loop's rescheduling run on a serial state queue; notices go to the main queue; the effect's
// MIDI output is printed there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioFile.h"
#include "AVFoundation/AVAudioPlayerNode.h"
#include "AVFoundation/AVAudioUnit.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RenderWorkQueue.h"
#include "Foundation/URL.h"
#include "app/AudioEngine/AUEnginePlayerDelegate.h"

class AUEnginePlayer : public std::enable_shared_from_this<AUEnginePlayer> {
public:
    // Number of demo files: "1.flac" to "80.flac" among the application's resources.
    static constexpr int64_t kDemoFileCount = 80;
    // Draws a whole number from `lowest` to `highest`, both included.
    using RandomSource = std::function<int64_t(int64_t lowest, int64_t highest)>;

    // [main thread] Attaches the player node; connects nothing.
    AUEnginePlayer();
    virtual ~AUEnginePlayer();
    AUEnginePlayer(const AUEnginePlayer&) = delete;
    AUEnginePlayer& operator=(const AUEnginePlayer&) = delete;

    // Held weakly: the owner keeps its delegate alive.
    std::shared_ptr<AUEnginePlayerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<AUEnginePlayerDelegate> delegate);
    const std::shared_ptr<AVAudioEngine>& engine() const { return engine_; }

    // [main thread] stop(), then disconnect().
    virtual void finalize();
    // [any thread] connect() with no unit and a completion that says so.
    virtual void disconnect();
    // [main thread] Opens the file and wires the player for it.
    virtual void load(const URL& url);
    // [main thread] Each start draws and loads a new demo file; both return once the state
    // change is done.
    virtual void start();
    virtual void stop();
    // [main thread] Stops when playing, starts otherwise; the state afterwards.
    virtual bool toggle();
    // [any thread] Replaces the attached effect (none detaches it) and rewires; the completion
    // runs once, at the end, on the calling thread.
    virtual void connect(std::shared_ptr<AVAudioUnit> avAudioUnit, std::function<void()> completion = [] {});

    // For tests: the draw of randomizeFile().
    void setRandomSource(RandomSource source);

private:
    struct MIDIRecord {
        AUEventSampleTime sampleTime;
        NSInteger length;
        uint8_t bytes[3];
    };
    using MIDIQueue = kivo::RenderWorkQueue<MIDIRecord, 256>;
    // Lets work queued on other threads reach the player while it lives, without owning it.
    struct Liveness {
        std::mutex mutex;
        AUEnginePlayer* player = nullptr;
    };

    void randomizeFile();
    void setSessionActive(bool active);
    void startPlayingInternal();
    void scheduleEffectLoop();
    void loopStep();
    void stopPlayingInternal();
    // Player mutex held.
    void resetAudioLoopLocked();
    void connectOutputLocked();
    void notifyOnMainQueue(std::optional<std::string> line, std::optional<bool> playing);

    std::shared_ptr<MIDIQueue> midiQueue_;
    AUMIDIOutputEventBlock midiOutBlock_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<AUEnginePlayerDelegate> delegate_;
    const std::shared_ptr<AVAudioEngine> engine_;
    std::shared_ptr<AVAudioUnit> activeAVAudioUnit_;
    std::atomic<bool> isPlaying_{false};
    std::atomic<int64_t> loopCount_{0};
    std::unique_ptr<DispatchQueue> stateChangeQueue_;
    const std::shared_ptr<AVAudioPlayerNode> player_;
    std::shared_ptr<AVAudioFile> file_;
    std::optional<URL> fileURL_;
    // Guards file_, fileURL_, activeAVAudioUnit_ and the graph edits; never held while a
    // delegate or a completion runs.
    std::mutex mutex_;
    RandomSource random_;
    std::shared_ptr<Liveness> liveness_;
};
