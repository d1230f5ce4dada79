// A player node: plays scheduled files one after another into its output format. A file's
// completion handler runs on the engine's notifier thread once the file is within its completion
// lead of its end (so a file scheduled from it follows without a gap), or when the file is
// dropped by stop(). The lead is 4096 frames or 100 ms, whichever is longer; while files are
// scheduled the notifier looks four times per lead, otherwise not at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AVFoundation/AVAudioFile.h"
#include "AVFoundation/AVAudioNode.h"

class AVAudioPlayerNode : public AVAudioNode {
public:
    using CompletionHandler = std::function<void()>;
    // Frames before a file's end at which its completion handler is due: at least this many,
    // and at least kCompletionLeadSeconds at the node's rate.
    static constexpr int64_t kCompletionLead = 4096;
    static constexpr double kCompletionLeadSeconds = 0.1;
    // The lead in frames at `sampleRate`.
    static int64_t completionLead(double sampleRate);

    AVAudioPlayerNode();
    ~AVAudioPlayerNode() override;

    // [any thread] Plays `file` after what is already scheduled. A file at a rate other than the
    // node's output format is refused with an "AVAudioPlayerNode: ERROR: " line; its handler
    // never runs.
    void scheduleFile(const std::shared_ptr<AVAudioFile>& file, CompletionHandler completion = {});
    // [any thread]
    void play();
    void pause();
    // [any thread] Drops everything scheduled; the dropped files' handlers run on the calling
    // thread before it returns.
    void stop();
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }
    // [any thread] Files scheduled and not yet played through or dropped.
    std::size_t scheduledFileCount() const;

    NSUInteger numberOfInputs() const override { return 0; }
    NSUInteger numberOfOutputs() const override { return 1; }
    std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger) const override { return nullptr; }
    std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const override;
    std::optional<std::string> nameForInputBus(NSUInteger) const override { return std::nullopt; }
    std::optional<std::string> nameForOutputBus(NSUInteger) const override { return std::nullopt; }

    // [notifier thread] Runs the handlers that are due.
    void runDueCompletions();
    // [any thread] How long the notifier may sleep before it looks for due handlers again: a
    // quarter of the lead's duration while handlers wait, none (sleep until woken) otherwise.
    std::optional<std::chrono::nanoseconds> completionCheckInterval() const;

protected:
    bool takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) override;
    std::unique_ptr<AVAudioNodeRenderer> makeRenderer(AUAudioFrameCount maximumFrames) override;

private:
    class Renderer;
    struct Entry {
        uint64_t sequence;
        std::shared_ptr<AVAudioFile> file;  // keeps the samples alive
        const float* const* channels;
        AUAudioChannelCount channelCount;
        int64_t frames;
    };
    // What the render thread reads: replaced as a whole, released after a cycle boundary.
    struct Schedule {
        std::vector<Entry> entries;
    };
    struct Pending {
        uint64_t sequence;
        CompletionHandler completion;
    };

    void publishLocked(std::unique_ptr<Schedule> schedule);
    // [render thread]
    void renderInto(AUAudioFrameCount frames, const AVAudioRenderBus& output) noexcept;

    mutable std::mutex mutex_;
    std::shared_ptr<AVAudioFormat> outputFormat_;
    std::vector<Entry> entries_;  // the published schedule's entries, control side
    std::vector<Pending> pending_;
    uint64_t nextSequence_ = 1;

    std::atomic<Schedule*> schedule_{nullptr};
    std::atomic<bool> playing_{false};
    // The completion lead at the output format's rate, for the render thread.
    std::atomic<int64_t> completionLeadFrames_{kCompletionLead};
    // Written by the render thread.
    std::atomic<uint64_t> renderSequence_{0};
    std::atomic<int64_t> renderFrame_{0};
    std::atomic<uint64_t> dueSequence_{0};
    std::atomic<uint64_t> finishedSequence_{0};
};
