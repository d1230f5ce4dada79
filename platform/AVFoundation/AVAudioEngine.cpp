/*
 * Runs a graph of audio nodes, either from a sound-card callback or through renderOffline in
 * manual mode. Graph edits happen under mutex_: each one first withdraws the published RenderPlan
 * and waits for any running render cycle to end, then builds a new plan from the connections that
 * feed the output node. renderCycle loads the plan atomically, renders its steps upstream first
 * and copies the last step's output out. cycleSequence_ is odd while a cycle runs, which is what
 * the waits rely on. A notifier thread runs the players' due completions, waking at their shortest
 * check interval or when woken.
 */
#include "AVFoundation/AVAudioEngine.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "AVFoundation/AVAudioPlayerNode.h"
#include "AVFoundation/SoundCard.h"
#include "Dispatch/RenderThread.h"
#include "Foundation/Describe.h"

namespace {

// Device buffer size in frames requested when the sound card is opened.
constexpr int kDeviceFrames = 512;

void printEngineError(const std::string& text) {
    const std::string line = "AVAudioEngine: ERROR: " + text + "\n";
    // Written in one call and flushed at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

struct AVAudioEngine::RenderPlan {
    struct Step {
        std::shared_ptr<AVAudioNode> node;
        std::unique_ptr<AVAudioNodeRenderer> renderer;
        // All channels of the step's output, planar, kMaximumFramesToRender floats per channel;
        // channels points into it.
        std::vector<float> samples;
        std::vector<float*> channels;
        AVAudioRenderBus output;
        // Copies of upstream steps' output buses. They stay valid after the Step is moved into
        // steps, because moving a vector keeps its heap buffer.
        std::vector<AVAudioRenderBus> inputs;
    };
    // Upstream steps first; the last one feeds the output node.
    std::vector<Step> steps;
};

// The notifier thread starts here and runs until the destructor stops it.
AVAudioEngine::AVAudioEngine()
    : outputRate_(AVAudioOutputNode::hardwareFormat()->sampleRate()), notifier_([this] { notifierLoop(); }) {}

AVAudioEngine::~AVAudioEngine() {
    // Stopping first means no device callback can run while the graph is torn down.
    stop();
    {
        std::lock_guard lock(notifierMutex_);
        // Set under notifierMutex_ so the notifier's wait predicate sees it.
        notifierStopping_ = true;
    }
    notifierCondition_.notify_one();
    notifier_.join();
    std::lock_guard lock(mutex_);
    // The plan is withdrawn and freed before any node is told it is detached.
    quiesceLocked();
    connections_.clear();
    for (auto& node : nodes_) {
        node->engine_.store(nullptr, std::memory_order_release);
        node->wasDetached();
    }
}

bool AVAudioEngine::isAttachedLocked(const AVAudioNode* node) const {
    // A node belongs to this engine exactly when its engine_ points here.
    return node && node->engine_.load(std::memory_order_acquire) == this;
}

void AVAudioEngine::attach(std::shared_ptr<AVAudioNode> node) {
    if (!node) return;
    std::lock_guard lock(mutex_);
    AVAudioEngine* expected = nullptr;
    // A node already attached to any engine, this one included, is left as it is, so nodes_ never
    // holds it twice.
    if (!node->engine_.compare_exchange_strong(expected, this)) return;
    nodes_.push_back(std::move(node));
    // A player that arrives with files scheduled needs the notifier's ticks.
    wakeNotifier();
}

void AVAudioEngine::detach(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(mutex_);
    if (!isAttachedLocked(node.get())) return;
    // The plan is withdrawn before the edit, so no render cycle runs while the node is removed.
    quiesceLocked();
    std::erase_if(connections_, [&](const Connection& c) { return c.source == node || c.destination == node; });
    node->engine_.store(nullptr, std::memory_order_release);
    node->wasDetached();
    // Cleared so that the next mainMixerNode or outputNode call makes a new node.
    if (node == mixer_) mixer_.reset();
    if (node == output_) output_.reset();
    std::erase(nodes_, node);
    // A new plan is published only if something still feeds the output.
    publishLocked();
}

std::vector<std::shared_ptr<AVAudioNode>> AVAudioEngine::attachedNodes() const {
    std::lock_guard lock(mutex_);
    return nodes_;
}

// Created lazily and attached directly; a fresh node cannot belong to another engine.
std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerLocked() {
    if (!mixer_) {
        mixer_ = std::make_shared<AVAudioMixerNode>();
        mixer_->engine_.store(this, std::memory_order_release);
        nodes_.push_back(mixer_);
    }
    return mixer_;
}

std::shared_ptr<AVAudioOutputNode> AVAudioEngine::outputLocked() {
    if (!output_) {
        output_ = std::make_shared<AVAudioOutputNode>();
        output_->engine_.store(this, std::memory_order_release);
        nodes_.push_back(output_);
    }
    return output_;
}

std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerNode() {
    std::lock_guard lock(mutex_);
    return mainMixerLocked();
}

std::shared_ptr<AVAudioOutputNode> AVAudioEngine::outputNode() {
    std::lock_guard lock(mutex_);
    return outputLocked();
}

bool AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                            std::shared_ptr<AVAudioFormat> format) {
    std::lock_guard lock(mutex_);
    if (!isAttachedLocked(source.get()) || !isAttachedLocked(destination.get())) {
        printEngineError("Cannot connect: a node is not attached to this engine.");
        return false;
    }
    // The output node can never be a source.
    if (source->numberOfOutputs() == 0 || source == output_) {
        printEngineError("Cannot connect: the source node has no output to connect.");
        return false;
    }
    if (destination->numberOfInputs() == 0) {
        printEngineError("Cannot connect: the destination node has no input.");
        return false;
    }
    // Since each source has at most one outgoing connection, this follows the single path
    // downstream from destination. Example: with A to B to C connected, connecting C to A walks A,
    // B, C, meets the source and is refused.
    for (AVAudioNode* next = destination.get(); next;) {
        if (next == source.get()) {
            printEngineError("Cannot connect: the connection would make a cycle.");
            return false;
        }
        const auto found = std::find_if(connections_.begin(), connections_.end(),
                                        [&](const Connection& c) { return c.source.get() == next; });
        next = found == connections_.end() ? nullptr : found->destination.get();
    }
    // Without an explicit format, the source's bus 0 output format is used.
    if (!format) format = source->outputFormatForBus(0);
    if (!format) {
        printEngineError("Cannot connect: the source node has no output format.");
        return false;
    }
    const double rate = AVAudioOutputNode::hardwareFormat()->sampleRate();
    // Rates must match the hardware exactly; no rate conversion happens.
    if (format->sampleRate() != rate) {
        printEngineError("Cannot connect: the sample rate " + kivo::describe(format->sampleRate()) +
                         " differs from the output's " + kivo::describe(rate) + ".");
        return false;
    }

    // The plan is withdrawn before the nodes take the format, so no cycle renders while they
    // change.
    quiesceLocked();
    const auto previous = source->outputFormatForBus(0);
    std::string reason;
    if (!source->takeOutputFormat(format, &reason) || !destination->takeInputFormat(format, &reason)) {
        // On refusal the source returns to its previous format, and the graph is published again
        // because quiescing removed the plan.
        if (previous) source->takeOutputFormat(previous, nullptr);
        printEngineError("Cannot connect: " + (reason.empty() ? std::string("the format was refused.") : reason));
        publishLocked();
        return false;
    }
    // Only the main mixer keeps several inputs; any other destination loses its previous input,
    // and the source always loses its previous destination.
    const bool manyInputs = destination == mixer_;
    std::erase_if(connections_, [&](const Connection& c) {
        return c.source == source || (!manyInputs && c.destination == destination);
    });
    connections_.push_back(Connection{source, destination, std::move(format)});
    publishLocked();
    return true;
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(mutex_);
    if (!isAttachedLocked(node.get())) return;
    quiesceLocked();
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node; });
    publishLocked();
}

void AVAudioEngine::disconnectNodeOutput(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(mutex_);
    if (!isAttachedLocked(node.get())) return;
    quiesceLocked();
    std::erase_if(connections_, [&](const Connection& c) { return c.source == node; });
    publishLocked();
}

std::shared_ptr<AVAudioNode> AVAudioEngine::destinationOf(const std::shared_ptr<AVAudioNode>& source) const {
    std::lock_guard lock(mutex_);
    // The first match is the only one, since a source has at most one connection.
    for (const auto& c : connections_)
        if (c.source == source) return c.destination;
    return nullptr;
}

std::vector<std::shared_ptr<AVAudioNode>> AVAudioEngine::sourcesOf(const std::shared_ptr<AVAudioNode>& node) const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AVAudioNode>> sources;
    for (const auto& c : connections_)
        if (c.destination == node) sources.push_back(c.source);
    return sources;
}

void AVAudioEngine::waitForRenderCycleBoundary() const {
    const uint64_t seen = cycleSequence_.load();
    // An even count means no cycle is running; otherwise this polls every 50 microseconds until
    // the count changes, that is, until the running cycle ends.
    if ((seen & 1) == 0) return;
    while (cycleSequence_.load() == seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

bool AVAudioEngine::addRenderObserver(AVAudioEngineRenderObserver* observer) {
    if (!observer) return false;
    std::lock_guard lock(mutex_);
    // Adding an observer that is already present counts as success; false means every slot is
    // taken.
    for (auto& slot : observers_)
        if (slot.load() == observer) return true;
    for (auto& slot : observers_) {
        AVAudioEngineRenderObserver* expected = nullptr;
        if (slot.compare_exchange_strong(expected, observer)) return true;
    }
    return false;
}

void AVAudioEngine::removeRenderObserver(AVAudioEngineRenderObserver* observer) {
    if (!observer) return;
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : observers_) {
            AVAudioEngineRenderObserver* expected = observer;
            slot.compare_exchange_strong(expected, nullptr);
        }
    }
    // Waits out a cycle in progress, so no engineWillRender call on the removed observer is still
    // running when this returns.
    waitForRenderCycleBoundary();
}

bool AVAudioEngine::scheduleMIDIEvent(const AVAudioNode* node, AUEventSampleTime sampleOffset, uint8_t cable,
                                      const uint8_t* bytes, uint16_t length) noexcept {
    // cyclePlan_ is set only during renderCycle, so outside a cycle this returns false.
    if (!cyclePlan_ || !node) return false;
    for (const auto& step : cyclePlan_->steps)
        if (step.node.get() == node)
            return step.renderer && step.renderer->scheduleMIDIEvent(sampleOffset, cable, bytes, length);
    return false;
}

void AVAudioEngine::quiesceLocked() {
    // Taking the plan away makes new cycles see none; waiting for the boundary lets a cycle that
    // already loaded the old plan finish before it is deleted.
    RenderPlan* old = plan_.exchange(nullptr);
    if (!old) return;
    waitForRenderCycleBoundary();
    delete old;
}

void AVAudioEngine::publishLocked() {
    // Without an output, or with nothing feeding it, no plan is stored and cycles render without
    // steps.
    if (!output_) return;
    const auto feeding = std::find_if(connections_.begin(), connections_.end(),
                                      [&](const Connection& c) { return c.destination == output_; });
    if (feeding == connections_.end()) return;

    auto plan = std::make_unique<RenderPlan>();
    // The graph is a tree towards the output (each source feeds one destination), so a node is
    // visited once; its inputs are rendered before it.
    auto visit = [&](auto&& self, const Connection& into) -> std::size_t {
        std::vector<std::size_t> inputs;
        for (const auto& c : connections_)
            if (c.destination == into.source) inputs.push_back(self(self, c));
        RenderPlan::Step step;
        step.node = into.source;
        // A node may give no renderer; its step then writes silence.
        step.renderer = into.source->makeRenderer(kMaximumFramesToRender);
        // The channel count comes from the format of the connection leaving the node.
        const AUAudioChannelCount channels = into.format->channelCount();
        step.samples.assign(static_cast<std::size_t>(channels) * kMaximumFramesToRender, 0.0f);
        for (AUAudioChannelCount c = 0; c < channels; ++c)
            step.channels.push_back(step.samples.data() + static_cast<std::size_t>(c) * kMaximumFramesToRender);
        step.output = AVAudioRenderBus{step.channels.data(), channels};
        for (std::size_t i : inputs) step.inputs.push_back(plan->steps[i].output);
        plan->steps.push_back(std::move(step));
        return plan->steps.size() - 1;
    };
    visit(visit, *feeding);
    plan_.store(plan.release());
}

void AVAudioEngine::renderCycle(AUAudioFrameCount frames, const AVAudioRenderBus& output) noexcept {
    // The count turns odd before the cycle reads anything.
    cycleSequence_.fetch_add(1);
    {
        kivo::RenderThreadScope scope;
        // The plan is loaded once and used for the whole cycle, even if it is withdrawn meanwhile;
        // quiesceLocked waits for this cycle before deleting it.
        const RenderPlan* plan = plan_.load();
        cyclePlan_ = plan;
        for (auto& slot : observers_)
            if (AVAudioEngineRenderObserver* observer = slot.load())
                observer->engineWillRender(*this, frames, outputRate_);
        AudioTimeStamp time;
        // Sample time counts frames over all cycles: after two cycles of 512 frames, the third
        // starts at 512 + 512 = 1024.
        time.mSampleTime = sampleTime_;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        if (plan && !plan->steps.empty()) {
            for (const auto& step : plan->steps) {
                if (step.renderer) {
                    step.renderer->render(frames, time, step.inputs.data(), step.inputs.size(), step.output);
                } else {
                    for (AUAudioChannelCount c = 0; c < step.output.channelCount; ++c)
                        std::memset(step.output.channels[c], 0, frames * sizeof(float));
                }
            }
            // The last step is the one that feeds the output node.
            AVAudioCopyChannels(plan->steps.back().output, output, frames);
        } else {
            AVAudioCopyChannels(AVAudioRenderBus{}, output, frames);
        }
        sampleTime_ += frames;
        cyclePlan_ = nullptr;
    }
    // Even again: cycle boundary reached.
    cycleSequence_.fetch_add(1);
}

void AVAudioEngine::deviceCallback(void* userData, uint8_t* stream, int length) {
    auto* engine = static_cast<AVAudioEngine*>(userData);
    auto* out = reinterpret_cast<float*>(stream);
    // The stream is interleaved stereo float, 8 bytes a frame: 4096 bytes give 512 frames.
    auto remaining = static_cast<AUAudioFrameCount>(length / static_cast<int>(2 * sizeof(float)));
    const AVAudioRenderBus bus{engine->deviceChannels_.data(), 2};
    while (remaining > 0) {
        // Pieces are at most kMaximumFramesToRender frames, the capacity of each device channel.
        const AUAudioFrameCount frames = std::min(remaining, kMaximumFramesToRender);
        engine->renderCycle(frames, bus);
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            *out++ = bus.channels[0][i];
            *out++ = bus.channels[1][i];
        }
        remaining -= frames;
    }
}

std::expected<void, Error> AVAudioEngine::start() {
    std::lock_guard lock(mutex_);
    // Starting a running engine does nothing.
    if (running_.load()) return {};
    // In manual mode no device is opened; renderOffline drives the cycles.
    if (manual_.load()) {
        running_.store(true);
        return {};
    }
    deviceSamples_.assign(2 * static_cast<std::size_t>(kMaximumFramesToRender), 0.0f);
    // Two planar channels of kMaximumFramesToRender frames in one buffer.
    deviceChannels_ = {deviceSamples_.data(), deviceSamples_.data() + kMaximumFramesToRender};
    std::string error;
    device_ = kivo::openSoundCard(48000, kDeviceFrames, &AVAudioEngine::deviceCallback, this, error);
    // A device handle of 0 means the sound card could not be opened.
    if (device_ == 0) return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, error));
    running_.store(true);
    return {};
}

void AVAudioEngine::stop() {
    std::lock_guard lock(mutex_);
    if (!running_.load()) return;
    // Waits for a running callback to return.
    kivo::closeSoundCard(device_);
    device_ = 0;
    running_.store(false);
}

std::expected<void, Error> AVAudioEngine::enableManualRenderingMode(AUAudioFrameCount maximumFrameCount) {
    std::lock_guard lock(mutex_);
    if (running_.load())
        return std::unexpected(Error::osStatus(kAudioUnitErr_FailedInitialization, "The engine is running."));
    // Allowed range is 1 to kMaximumFramesToRender frames.
    if (maximumFrameCount == 0 || maximumFrameCount > kMaximumFramesToRender)
        return std::unexpected(Error::osStatus(kAudio_ParamError, "The frame count must be 1 to 4096."));
    manualMaximumFrames_ = maximumFrameCount;
    manual_.store(true);
    return {};
}

AVAudioEngineManualRenderingStatus AVAudioEngine::renderOffline(AUAudioFrameCount frames, AVAudioPCMBuffer& buffer) {
    if (!manual_.load() || !running_.load()) return AVAudioEngineManualRenderingStatus::CannotDoInCurrentContext;
    // A request larger than the manual maximum or the buffer's capacity, or a buffer without a
    // format, is refused.
    if (frames > manualMaximumFrames_ || frames > buffer.frameCapacity() || !buffer.format())
        return AVAudioEngineManualRenderingStatus::Error;
    renderCycle(frames, AVAudioRenderBus{buffer.floatChannelData(), buffer.format()->channelCount()});
    buffer.setFrameLength(frames);
    return AVAudioEngineManualRenderingStatus::Success;
}

void AVAudioEngine::wakeNotifier() noexcept {
    {
        std::lock_guard lock(notifierMutex_);
        // Set under the mutex, so a wake arriving before the notifier waits is not lost.
        notifierWakePending_ = true;
    }
    notifierCondition_.notify_one();
}

void AVAudioEngine::notifierLoop() {
    // Named, so that a profile or a test can tell it from the other threads.
    pthread_setname_np(pthread_self(), "kivo-notifier");
    for (;;) {
        // Shortest check interval among the players; with none, the loop waits until woken.
        std::optional<std::chrono::nanoseconds> tick;
        {
            std::vector<std::shared_ptr<AVAudioPlayerNode>> players;
            {
                // Players are collected under mutex_ so that their completions run without holding
                // the engine lock.
                std::lock_guard lock(mutex_);
                for (const auto& node : nodes_)
                    if (auto player = std::dynamic_pointer_cast<AVAudioPlayerNode>(node)) players.push_back(std::move(player));
            }
            for (const auto& player : players) {
                player->runDueCompletions();
                if (const auto interval = player->completionCheckInterval()) tick = tick ? std::min(*tick, *interval) : *interval;
            }
        }
        // A wake that came while the players were looked at is kept and ends the wait at once.
        std::unique_lock lock(notifierMutex_);
        const auto woken = [this] { return notifierWakePending_ || notifierStopping_; };
        if (tick)
            notifierCondition_.wait_for(lock, *tick, woken);
        else
            notifierCondition_.wait(lock, woken);
        // Stopping wins over a pending wake.
        if (notifierStopping_) return;
        notifierWakePending_ = false;
    }
}
