// An audio engine: a graph of attached nodes that renders on the sound card through SDL, or on
// the caller's thread in manual rendering. A graph edit builds a new render plan off the render
// thread and publishes it atomically; the old plan (and with it removed nodes) is released once
// the render thread has passed a cycle boundary. Edits from several threads are serialised here.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AVFoundation/AVAudioMixerNode.h"
#include "AVFoundation/AVAudioNode.h"
#include "AVFoundation/AVAudioOutputNode.h"
#include "AVFoundation/AVAudioPCMBuffer.h"
#include "Foundation/Error.h"

enum class AVAudioEngineManualRenderingStatus : NSInteger {
    Error = -1,
    Success = 0,
    CannotDoInCurrentContext = 2,
};

class AVAudioEngine;

// Told at the start of every render cycle, before any node renders: a sequencer hands the
// cycle's MIDI to its destination nodes from here.
class AVAudioEngineRenderObserver {
public:
    virtual ~AVAudioEngineRenderObserver() = default;
    // [render thread] `frames` frames at `sampleRate` are about to be rendered.
    virtual void engineWillRender(AVAudioEngine& engine, AUAudioFrameCount frames, double sampleRate) noexcept = 0;
};

class AVAudioEngine {
public:
    // Observers an engine can hold at once.
    static constexpr std::size_t kMaximumRenderObservers = 16;

    // Frames a unit in the rendered chain must be able to render in one call.
    static constexpr AUAudioFrameCount kMaximumFramesToRender = 4096;

    AVAudioEngine();
    // Stops, then detaches every node still attached.
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // [any thread] The engine keeps the node. A node attached to another engine, or already to
    // this one, is left as it is.
    void attach(std::shared_ptr<AVAudioNode> node);
    // [any thread] Removes the node's connections too. A node not attached here is left as it is.
    void detach(const std::shared_ptr<AVAudioNode>& node);
    // [any thread] In the order of attachment.
    std::vector<std::shared_ptr<AVAudioNode>> attachedNodes() const;

    // [any thread] Made and attached on first use.
    std::shared_ptr<AVAudioMixerNode> mainMixerNode();
    std::shared_ptr<AVAudioOutputNode> outputNode();

    // [any thread] Connects the source's output to the destination: the mixer takes any number of
    // inputs, every other node one (a new connection replaces the old); a source feeds one
    // destination (its old connection goes). Without a format the source's current output format
    // is used. Refused with an "AVAudioEngine: ERROR: " line, the graph unchanged: a node not
    // attached here, a cycle, a sample rate other than the output's, a format a node refuses.
    bool connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                 std::shared_ptr<AVAudioFormat> format = nullptr);
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node);
    void disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node);
    // [any thread] The node that the source's output feeds, or null.
    std::shared_ptr<AVAudioNode> destinationOf(const std::shared_ptr<AVAudioNode>& source) const;
    // [any thread] The nodes feeding the node's inputs, in bus order.
    std::vector<std::shared_ptr<AVAudioNode>> sourcesOf(const std::shared_ptr<AVAudioNode>& node) const;

    // [any thread] Render resources are allocated as nodes join the rendered chain; nothing is left.
    void prepare() {}
    // [any thread] Opens the sound card (48000 Hz, float, stereo, 512 frames, SDL converting); in
    // manual rendering only marks the engine running. Fails with SDL's text when no device opens.
    std::expected<void, Error> start();
    void stop();
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }

    // [any thread, stopped] Renders only through renderOffline() from now on.
    std::expected<void, Error> enableManualRenderingMode(AUAudioFrameCount maximumFrameCount);
    bool isInManualRenderingMode() const { return manual_.load(std::memory_order_relaxed); }
    // [the one rendering thread] Renders `frames` frames of the output into `buffer` (its format's
    // channels, frameLength set). Needs manual rendering, a running engine and room in the buffer.
    AVAudioEngineManualRenderingStatus renderOffline(AUAudioFrameCount frames, AVAudioPCMBuffer& buffer);

    // [any thread but the render thread] Not owned; false when every place is taken.
    bool addRenderObserver(AVAudioEngineRenderObserver* observer);
    // [any thread but the render thread] Returns once no render cycle still calls the observer.
    void removeRenderObserver(AVAudioEngineRenderObserver* observer);
    // [render thread, from engineWillRender] Hands a MIDI message to the node's render in this
    // cycle, `sampleOffset` frames into it. False when the node is not in the rendered chain,
    // takes no MIDI or has no room left.
    bool scheduleMIDIEvent(const AVAudioNode* node, AUEventSampleTime sampleOffset, uint8_t cable, const uint8_t* bytes,
                           uint16_t length) noexcept;

    // [any thread but the render thread] Returns once no render cycle that began before the call
    // is still running.
    void waitForRenderCycleBoundary() const;
    // [not the render thread: it takes a lock] Wakes the notifier thread, which runs the
    // completions of player nodes. While a player has files scheduled the notifier also looks for
    // due ones on its own, as often as the players ask; otherwise it sleeps until woken.
    void wakeNotifier() noexcept;

private:
    struct Connection {
        std::shared_ptr<AVAudioNode> source;
        std::shared_ptr<AVAudioNode> destination;
        std::shared_ptr<AVAudioFormat> format;
    };
    struct RenderPlan;

    bool isAttachedLocked(const AVAudioNode* node) const;
    std::shared_ptr<AVAudioMixerNode> mainMixerLocked();
    std::shared_ptr<AVAudioOutputNode> outputLocked();
    // Takes the plan off the render thread and releases it once the render thread is past it.
    void quiesceLocked();
    void publishLocked();
    bool applyFormatsLocked(std::string* reason);
    void renderCycle(AUAudioFrameCount frames, const AVAudioRenderBus& output) noexcept;
    static void deviceCallback(void* engine, uint8_t* stream, int length);
    void notifierLoop();

    mutable std::mutex mutex_;  // the graph, the device and the mode
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<AVAudioMixerNode> mixer_;
    std::shared_ptr<AVAudioOutputNode> output_;

    std::atomic<RenderPlan*> plan_{nullptr};
    std::array<std::atomic<AVAudioEngineRenderObserver*>, kMaximumRenderObservers> observers_{};
    // The output's rate, read once: the render thread cannot ask for a format.
    const double outputRate_;
    // Render thread only: the plan of the cycle that runs.
    const RenderPlan* cyclePlan_ = nullptr;
    // Odd while a render cycle runs.
    std::atomic<uint64_t> cycleSequence_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> manual_{false};
    AUAudioFrameCount manualMaximumFrames_ = 0;
    uint32_t device_ = 0;
    // Render thread only.
    double sampleTime_ = 0.0;
    std::vector<float> deviceSamples_;
    std::vector<float*> deviceChannels_;

    // A condition variable, not a semaphore: libstdc++'s timed semaphore spins before it sleeps.
    std::mutex notifierMutex_;
    std::condition_variable notifierCondition_;
    bool notifierWakePending_ = false;  // guarded by notifierMutex_
    bool notifierStopping_ = false;     // guarded by notifierMutex_
    std::thread notifier_;
};
