/*
 * Implements the player node's control side and its render path. Control calls edit entries_ and
 * pending_ under mutex_, then publish a fresh Schedule copy through the atomic schedule_ pointer;
 * the replaced copy is deleted only after the engine passes a render cycle boundary. The render
 * thread walks the published entries, keeps its place in renderSequence_ and renderFrame_, and
 * raises dueSequence_ and finishedSequence_ as files near and reach their ends. The notifier
 * thread asks completionCheckInterval how long to sleep, then calls runDueCompletions to run the
 * handlers whose sequence is at or below dueSequence_.
 */
#include "AVFoundation/AVAudioPlayerNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AVFoundation/AVAudioEngine.h"
#include "AVFoundation/AVAudioOutputNode.h"
#include "Foundation/Describe.h"

// Forwards the engine's render call to renderInto; the node has no inputs, so the timestamp and
// input buses are ignored.
class AVAudioPlayerNode::Renderer final : public AVAudioNodeRenderer {
public:
    explicit Renderer(AVAudioPlayerNode& node) : node_(node) {}
    void render(AUAudioFrameCount frames, const AudioTimeStamp&, const AVAudioRenderBus*, std::size_t,
                const AVAudioRenderBus& output) noexcept override {
        node_.renderInto(frames, output);
    }

private:
    AVAudioPlayerNode& node_;
};

// Starts with the hardware format and the lead at that format's rate.
AVAudioPlayerNode::AVAudioPlayerNode()
    : outputFormat_(AVAudioOutputNode::hardwareFormat()),
      completionLeadFrames_(completionLead(outputFormat_->sampleRate())) {}

int64_t AVAudioPlayerNode::completionLead(double sampleRate) {
    // At 48000 Hz this is ceil(4800.0) = 4800, above 4096, so the lead is 4800 frames; at 22050 Hz
    // it is 2205, so the 4096-frame floor wins.
    const double frames = std::ceil(sampleRate * kCompletionLeadSeconds);
    // Rates beyond any device's stay finite; a bad rate keeps the frame lead.
    if (!(frames > static_cast<double>(kCompletionLead))) return kCompletionLead;
    return frames < 1e12 ? static_cast<int64_t>(frames) : int64_t{1'000'000'000'000};
}

AVAudioPlayerNode::~AVAudioPlayerNode() { delete schedule_.load(); }

std::shared_ptr<AVAudioFormat> AVAudioPlayerNode::outputFormatForBus(NSUInteger bus) const {
    if (bus != 0) return nullptr;
    std::lock_guard lock(mutex_);
    return outputFormat_;
}

// Always accepts. A null format keeps the previous lead, since there is no rate to derive it from.
bool AVAudioPlayerNode::takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string*) {
    std::lock_guard lock(mutex_);
    outputFormat_ = format;
    if (format) completionLeadFrames_.store(completionLead(format->sampleRate()), std::memory_order_relaxed);
    return true;
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioPlayerNode::makeRenderer(AUAudioFrameCount) {
    return std::make_unique<Renderer>(*this);
}

// Called with mutex_ held. The first publication has nothing to free; later ones wait for the
// render cycle boundary so a cycle that loaded the old pointer is done with it before the delete.
// Without an engine the old schedule is freed at once.
void AVAudioPlayerNode::publishLocked(std::unique_ptr<Schedule> schedule) {
    Schedule* old = schedule_.exchange(schedule.release());
    if (!old) return;
    if (AVAudioEngine* engine = this->engine()) engine->waitForRenderCycleBoundary();
    delete old;
}

void AVAudioPlayerNode::scheduleFile(const std::shared_ptr<AVAudioFile>& file, CompletionHandler completion) {
    if (!file) return;
    std::unique_lock lock(mutex_);
    if (file->processingFormat()->sampleRate() != outputFormat_->sampleRate()) {
        lock.unlock();
        const std::string line = "AVAudioPlayerNode: ERROR: Cannot schedule a file at " +
                                 kivo::describe(file->processingFormat()->sampleRate()) + " Hz on a node playing at " +
                                 kivo::describe(outputFormat_->sampleRate()) + " Hz.\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const uint64_t finished = finishedSequence_.load();
    // Entries the render thread has played through are dropped, which keeps each published copy
    // short; the render thread would skip them anyway.
    std::erase_if(entries_, [&](const Entry& e) { return e.sequence <= finished; });
    // Sequences start at 1, so a due or finished sequence of 0 means no file yet.
    const uint64_t sequence = nextSequence_++;
    // The raw channel pointer stays valid because the entry also holds the file.
    entries_.push_back(Entry{sequence, file, file->channelData().data(), file->processingFormat()->channelCount(),
                             file->length()});
    pending_.push_back(Pending{sequence, std::move(completion)});
    // Publishes a copy, so later edits of entries_ never touch what the render thread reads.
    publishLocked(std::make_unique<Schedule>(Schedule{entries_}));
    lock.unlock();
    // The notifier sleeps until woken while nothing is scheduled.
    if (AVAudioEngine* engine = this->engine()) engine->wakeNotifier();
}

void AVAudioPlayerNode::play() { playing_.store(true); }

void AVAudioPlayerNode::pause() { playing_.store(false); }

void AVAudioPlayerNode::stop() {
    std::vector<CompletionHandler> dropped;
    {
        std::lock_guard lock(mutex_);
        playing_.store(false);
        entries_.clear();
        // An empty schedule rather than null, so rendering goes on as silence. The render position
        // is not reset: every later file gets a higher sequence, so the render thread starts it at
        // frame 0.
        publishLocked(std::make_unique<Schedule>());
        for (auto& p : pending_) dropped.push_back(std::move(p.completion));
        pending_.clear();
    }
    // The dropped files' handlers run here, before the stop returns (the notifier never sees
    // them), so that what they queue comes after it: a caller that stops and starts again on its
    // own queue never sees a stale one.
    for (auto& completion : dropped)
        if (completion) completion();
    if (AVAudioEngine* engine = this->engine()) engine->wakeNotifier();
}

std::size_t AVAudioPlayerNode::scheduledFileCount() const {
    std::lock_guard lock(mutex_);
    const uint64_t finished = finishedSequence_.load();
    // Entries are pruned only when a file is scheduled, so finished ones are filtered out here.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.sequence > finished; }));
}

void AVAudioPlayerNode::runDueCompletions() {
    std::vector<CompletionHandler> run;
    {
        std::lock_guard lock(mutex_);
        const uint64_t due = dueSequence_.load();
        // pending_ is appended in sequence order, so the due handlers form a prefix: with due = 2
        // and pending sequences {1, 2, 3}, handlers 1 and 2 run and 3 stays.
        auto firstLater = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.sequence > due; });
        for (auto it = pending_.begin(); it != firstLater; ++it) run.push_back(std::move(it->completion));
        pending_.erase(pending_.begin(), firstLater);
    }
    // Handlers run outside the lock, so one may call scheduleFile, which takes mutex_, without
    // deadlock.
    for (auto& completion : run)
        if (completion) completion();
}

std::optional<std::chrono::nanoseconds> AVAudioPlayerNode::completionCheckInterval() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    const double rate = outputFormat_ ? outputFormat_->sampleRate() : 0.0;
    const double lead = rate > 0.0 ? static_cast<double>(completionLeadFrames_.load(std::memory_order_relaxed)) / rate
                                   : kCompletionLeadSeconds;
    // At 48000 Hz with a 4800-frame lead this is 0.1 s / 4 = 25 ms; with no usable rate it uses
    // 0.1 s as well. The 60 s clamp bounds the sleep at 15 s.
    return std::chrono::nanoseconds(static_cast<int64_t>(std::min(lead, 60.0) / 4 * 1e9));
}

void AVAudioPlayerNode::renderInto(AUAudioFrameCount frames, const AVAudioRenderBus& output) noexcept {
    const Schedule* schedule = schedule_.load();
    AUAudioFrameCount filled = 0;
    // With no schedule or while paused, filled stays 0 and the whole output is zeroed below.
    if (schedule && playing_.load(std::memory_order_relaxed)) {
        const int64_t lead = completionLeadFrames_.load(std::memory_order_relaxed);
        uint64_t sequence = renderSequence_.load(std::memory_order_relaxed);
        int64_t frame = renderFrame_.load(std::memory_order_relaxed);
        for (const Entry& entry : schedule->entries) {
            if (filled == frames) break;
            if (entry.sequence < sequence) continue;
            // A higher sequence than the saved one means the saved file finished or was dropped,
            // so this one starts at its first frame.
            if (entry.sequence != sequence) {
                sequence = entry.sequence;
                frame = 0;
            }
            // The smaller of the room left and the file's remaining frames: with 512 frames asked,
            // none filled and 200 of the file left, n = 200 and the next entry fills the remaining
            // 312.
            const auto n = static_cast<AUAudioFrameCount>(std::min<int64_t>(frames - filled, entry.frames - frame));
            AVAudioCopyChannels(AVAudioRenderBus{const_cast<float* const*>(entry.channels), entry.channelCount}, output, n,
                                static_cast<std::size_t>(frame), filled);
            frame += n;
            filled += n;
            // The notifier finds the raised sequence on its next tick.
            if (entry.frames - frame <= lead && dueSequence_.load(std::memory_order_relaxed) < sequence)
                dueSequence_.store(sequence);
            // A file played through advances to the next sequence at frame 0, so the next entry
            // starts from its beginning.
            if (frame == entry.frames) {
                finishedSequence_.store(sequence);
                ++sequence;
                frame = 0;
            }
        }
        renderSequence_.store(sequence, std::memory_order_relaxed);
        renderFrame_.store(frame, std::memory_order_relaxed);
    }
    // Zeroes every channel past what was filled: with 200 of 512 frames filled, 312 frames per
    // channel.
    for (AUAudioChannelCount c = 0; c < output.channelCount; ++c)
        std::memset(output.channels[c] + filled, 0, (frames - filled) * sizeof(float));
}
