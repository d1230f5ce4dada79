/*
 * Wraps an AUAudioUnit as an engine node. Bus queries go to the unit's bus arrays, and a format
 * change drops the render resources. makeRenderer allocates them again, then builds a UnitRenderer
 * for the render thread. The renderer gives the unit's internal render block three things: an
 * output list pointing at the engine's channel buffers, a pull block that copies the upstream bus
 * into the unit's input, and a time-sorted chain of the MIDI events queued since the last cycle.
 * allocatedByEngine_ records which resources this node must release on detach or destruction.
 */
#include "AVFoundation/AVAudioUnit.h"

#include <cstdio>
#include <cstring>

#include "AVFoundation/AVAudioUnitComponentManager.h"
#include "AVFoundation/AVAudioUnitEffect.h"
#include "Dispatch/DispatchQueue.h"

namespace {

// Null for a missing unit, a missing bus array or an index past its count, so callers treat every
// failure as an absent bus.
std::shared_ptr<AUAudioUnitBus> busOf(const std::shared_ptr<AUAudioUnit>& unit, bool input, NSUInteger bus) {
    if (!unit) return nullptr;
    const auto array = input ? unit->inputBusses() : unit->outputBusses();
    return array && bus < array->count() ? (*array)[bus] : nullptr;
}

// Renders the unit through its render block, pulling its input from the step before it.
class UnitRenderer final : public AVAudioNodeRenderer {
public:
    // inputSamples_ holds inputChannels planes of maximumFrames floats each, used for input
    // buffers the unit leaves without memory. outputList_ is raw storage sized for an
    // AudioBufferList of eight buffers.
    UnitRenderer(AUInternalRenderBlock block, AUAudioChannelCount inputChannels, AUAudioFrameCount maximumFrames)
        : block_(std::move(block)),
          inputSamples_(static_cast<std::size_t>(inputChannels) * maximumFrames, 0.0f),
          outputList_(AudioBufferListSize(8), 0),
          inbox_(kInboxCapacity),
          maximumFrames_(maximumFrames) {
        // The unit calls this during its render block to fetch its input. A buffer with null mData
        // is pointed at a plane of inputSamples_. For example, 2 input channels and 512 maximum
        // frames give a capacity of 1024 / 512 = 2 planes, so a third null buffer fails with
        // InvalidElement.
        pull_ = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                       AudioBufferList* list) -> OSStatus {
            if (frames > maximumFrames_) return kAudioUnitErr_TooManyFramesToProcess;
            const std::size_t capacity = inputSamples_.size() / maximumFrames_;
            for (uint32_t b = 0; b < list->mNumberBuffers; ++b) {
                float* to = static_cast<float*>(list->mBuffers[b].mData);
                if (!to) {
                    if (b >= capacity) return kAudioUnitErr_InvalidElement;
                    to = inputSamples_.data() + b * maximumFrames_;
                    list->mBuffers[b].mData = to;
                }
                list->mBuffers[b].mDataByteSize = frames * sizeof(float);
                if (input_ && input_->channelCount > 0) {
                    // Extra unit channels reuse the last upstream channel, so a mono source feeds
                    // both sides of a stereo input. Without upstream input the buffer is filled
                    // with silence.
                    const float* from = input_->channels[b < input_->channelCount ? b : input_->channelCount - 1];
                    std::memcpy(to, from, frames * sizeof(float));
                } else {
                    std::memset(to, 0, frames * sizeof(float));
                }
            }
            return noErr;
        };
    }

    void render(AUAudioFrameCount frames, const AudioTimeStamp& time, const AVAudioRenderBus* inputs, std::size_t inputCount,
                const AVAudioRenderBus& output) noexcept override {
        // Only the first input bus is pulled from; pull_ reads this pointer while block_ runs
        // below.
        input_ = inputCount > 0 ? &inputs[0] : nullptr;
        auto* list = reinterpret_cast<AudioBufferList*>(outputList_.data());
        // At most eight output channels reach the unit, the size outputList_ was made for.
        // Channels past eight are zeroed by the loop after rendering.
        const uint32_t buffers = output.channelCount < 8 ? output.channelCount : 8;
        list->mNumberBuffers = buffers;
        // Each buffer starts out pointing at the engine's own channel memory, one channel per
        // buffer, with four bytes per float frame.
        for (uint32_t c = 0; c < buffers; ++c) list->mBuffers[c] = AudioBuffer{1, frames * 4u, output.channels[c]};
        AudioUnitRenderActionFlags flags = 0;
        const AURenderEvent* events = linkInbox(time);
        // With no render block the status is Uninitialized, and the loop below then writes
        // silence.
        const OSStatus status = block_ ? block_(&flags, &time, frames, 0, list, events, &pull_) : kAudioUnitErr_Uninitialized;
        // This cycle has consumed the queued events, so the inbox starts empty for the next cycle
        // whatever the status.
        pending_ = 0;
        for (uint32_t c = 0; c < output.channelCount; ++c) {
            // A unit may answer with buffers of its own.
            const float* rendered = c < buffers ? static_cast<const float*>(list->mBuffers[c].mData) : nullptr;
            // A failed render zeroes the channel. A unit that rendered in place needs no copy.
            if (status != noErr || !rendered)
                std::memset(output.channels[c], 0, frames * sizeof(float));
            else if (rendered != output.channels[c])
                std::memcpy(output.channels[c], rendered, frames * sizeof(float));
        }
    }

    bool scheduleMIDIEvent(AUEventSampleTime sampleOffset, uint8_t cable, const uint8_t* bytes,
                           uint16_t length) noexcept override {
        // Refuses the message when 1024 already wait, or when it is empty, null or longer than
        // three bytes. sampleOffset counts from the start of the next render cycle; linkInbox adds
        // that cycle's sample time.
        if (pending_ == inbox_.size() || length == 0 || length > 3 || !bytes) return false;
        AUMIDIEvent& midi = inbox_[pending_].MIDI;
        midi = AUMIDIEvent{};
        midi.eventSampleTime = sampleOffset;
        midi.eventType = AURenderEventMIDI;
        midi.length = length;
        midi.cable = cable;
        std::memcpy(midi.data, bytes, length);
        ++pending_;
        return true;
    }

private:
    // Messages one render call can take from a sequencer.
    static constexpr std::size_t kInboxCapacity = 1024;

    // Chains the scheduled messages in time order (stable: equal offsets keep their order), with
    // the cycle's sample time added; null when none waits.
    const AURenderEvent* linkInbox(const AudioTimeStamp& time) noexcept {
        if (pending_ == 0) return nullptr;
        // An insertion sort keeps equal offsets in scheduling order: offsets 5, 2, 5 become 2, 5,
        // 5, with the first 5 still ahead of the second.
        for (std::size_t i = 1; i < pending_; ++i) {
            const AURenderEvent moving = inbox_[i];
            std::size_t j = i;
            for (; j > 0 && inbox_[j - 1].head.eventSampleTime > moving.head.eventSampleTime; --j) inbox_[j] = inbox_[j - 1];
            inbox_[j] = moving;
        }
        // With a cycle sample time of 48000, an offset of 10 becomes event time 48010.
        const auto start = static_cast<AUEventSampleTime>(time.mSampleTime);
        for (std::size_t i = 0; i < pending_; ++i) {
            inbox_[i].head.eventSampleTime += start;
            inbox_[i].head.next = i + 1 < pending_ ? &inbox_[i + 1] : nullptr;
        }
        return &inbox_[0];
    }

    AUInternalRenderBlock block_;
    AURenderPullInputBlock pull_;
    std::vector<float> inputSamples_;
    std::vector<unsigned char> outputList_;
    std::vector<AURenderEvent> inbox_;
    std::size_t pending_ = 0;
    AUAudioFrameCount maximumFrames_;
    const AVAudioRenderBus* input_ = nullptr;
};

}  // namespace

AVAudioUnit::AVAudioUnit(std::shared_ptr<AUAudioUnit> unit) : unit_(std::move(unit)) {}

AVAudioUnit::~AVAudioUnit() { releaseResources(); }

void AVAudioUnit::instantiate(const AudioComponentDescription& description, AudioComponentInstantiationOptions options,
                              InstantiationHandler completionHandler) {
    // One worker for every instantiation: modules open one at a time, off the caller's thread.
    static DispatchQueue worker("AVAudioUnit.instantiation");
    // The lookup and the instantiation both run on the worker for each call. When nothing matches,
    // a null component is passed to the registry. An error result gives the handler null and that
    // error; otherwise the handler gets an AVAudioUnitEffect around the new unit.
    worker.async([description, options, handler = std::move(completionHandler)] {
        // The first of the components a host is offered now (those of the current plug-in folders).
        const auto offered = AVAudioUnitComponentManager::shared().components(description);
        auto unit = AudioComponentRegistry::shared().instantiate(offered.empty() ? nullptr : offered.front()->component(),
                                                                 options);
        // Without a handler, the unit that was made is simply dropped.
        if (!handler) return;
        if (!unit) {
            handler(nullptr, unit.error());
            return;
        }
        handler(std::make_shared<AVAudioUnitEffect>(description, std::move(*unit)), std::nullopt);
    });
}

// Only resources that this node allocated are released; resources allocated elsewhere stay.
void AVAudioUnit::releaseResources() {
    if (allocatedByEngine_ && unit_) unit_->deallocateRenderResources();
    allocatedByEngine_ = false;
}

double AVAudioUnit::latency() const { return unit_ ? unit_->latency() : 0.0; }

NSUInteger AVAudioUnit::numberOfInputs() const {
    const auto array = unit_ ? unit_->inputBusses() : nullptr;
    return array ? array->count() : 0;
}

NSUInteger AVAudioUnit::numberOfOutputs() const {
    const auto array = unit_ ? unit_->outputBusses() : nullptr;
    return array ? array->count() : 0;
}

std::shared_ptr<AVAudioFormat> AVAudioUnit::inputFormatForBus(NSUInteger bus) const {
    const auto found = busOf(unit_, true, bus);
    return found ? found->format() : nullptr;
}

std::shared_ptr<AVAudioFormat> AVAudioUnit::outputFormatForBus(NSUInteger bus) const {
    const auto found = busOf(unit_, false, bus);
    return found ? found->format() : nullptr;
}

std::optional<std::string> AVAudioUnit::nameForInputBus(NSUInteger bus) const {
    const auto found = busOf(unit_, true, bus);
    return found ? found->name() : std::nullopt;
}

std::optional<std::string> AVAudioUnit::nameForOutputBus(NSUInteger bus) const {
    const auto found = busOf(unit_, false, bus);
    return found ? found->name() : std::nullopt;
}

bool AVAudioUnit::setBusFormat(bool input, const std::shared_ptr<AVAudioFormat>& format, std::string* reason) {
    const auto bus = busOf(unit_, input, 0);
    if (!bus) {
        if (reason) *reason = "The audio unit has no such bus.";
        return false;
    }
    // An equal format changes nothing and keeps the render resources.
    if (bus->format() && format && *bus->format() == *format) return true;
    // A unit takes a new format only without render resources; the engine allocates them again.
    if (allocatedByEngine_ || unit_->renderResourcesAllocated()) {
        // Resources allocated outside the engine are dropped too. allocatedByEngine_ becomes
        // false, so makeRenderer allocates anew.
        unit_->deallocateRenderResources();
        allocatedByEngine_ = false;
    }
    // Only bus 0 is ever set. The bus's setFormat gives the result and may write the reason for a
    // refusal.
    return bus->setFormat(format, reason);
}

bool AVAudioUnit::takeInputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) {
    if (!setBusFormat(true, format, reason)) return false;
    // An effect renders its input and output at one rate: the output follows the input's rate
    // and keeps its channel count.
    const auto output = outputFormatForBus(0);
    // For example, a 44100 Hz input reaching an output of 48000 Hz with 2 channels sets the output
    // to the standard 44100 Hz format with 2 channels.
    if (output && format && output->sampleRate() != format->sampleRate())
        return setBusFormat(false, AVAudioFormat::standardFormat(format->sampleRate(), output->channelCount()), reason);
    return true;
}

bool AVAudioUnit::takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason) {
    return setBusFormat(false, format, reason);
}

std::unique_ptr<AVAudioNodeRenderer> AVAudioUnit::makeRenderer(AUAudioFrameCount maximumFrames) {
    if (!unit_) return nullptr;
    // The maximum frame count is set before allocation. A failed allocation is printed to standard
    // output and yields no renderer.
    if (!allocatedByEngine_ && !unit_->renderResourcesAllocated()) {
        unit_->setMaximumFramesToRender(maximumFrames);
        if (auto allocated = unit_->allocateRenderResources(); !allocated) {
            const std::string line = "AVAudioEngine: ERROR: The audio unit's render resources could not be allocated: " +
                                     allocated.error().localizedDescription() + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            return nullptr;
        }
        allocatedByEngine_ = true;
    }
    const auto input = inputFormatForBus(0);
    // A unit without an input format gets input buffers for two channels.
    return std::make_unique<UnitRenderer>(unit_->internalRenderBlock(), input ? input->channelCount() : 2, maximumFrames);
}

void AVAudioUnit::wasDetached() { releaseResources(); }
