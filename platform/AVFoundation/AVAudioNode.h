// A node of an audio engine: its busses, formats and latencies, and how the engine renders it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/AVAudioFormat.h"
#include "AVFoundation/AVAudioTime.h"

class AVAudioEngine;

// Deinterleaved channels that a render step reads or fills.
struct AVAudioRenderBus {
    float* const* channels = nullptr;
    AUAudioChannelCount channelCount = 0;
};

// What the engine runs for one node of its render plan. Made off the render thread when the plan
// is built, with every buffer it needs; render() is called on the render thread only.
class AVAudioNodeRenderer {
public:
    virtual ~AVAudioNodeRenderer() = default;
    // [render thread] Fills `output` with `frames` frames from the inputs, in connection order.
    virtual void render(AUAudioFrameCount frames, const AudioTimeStamp& time, const AVAudioRenderBus* inputs,
                        std::size_t inputCount, const AVAudioRenderBus& output) noexcept = 0;
    // [render thread] Takes one MIDI message (at most three bytes) for the next render() of this
    // cycle, `sampleOffset` frames into it; false when the node takes no MIDI or its room is full.
    virtual bool scheduleMIDIEvent(AUEventSampleTime sampleOffset, uint8_t cable, const uint8_t* bytes,
                                   uint16_t length) noexcept {
        (void)sampleOffset, (void)cable, (void)bytes, (void)length;
        return false;
    }
};

// Copies `frames` frames from `from` to `to`: a missing channel repeats the source's last one
// (mono reaches both sides), a channel without a source is silent.
void AVAudioCopyChannels(const AVAudioRenderBus& from, const AVAudioRenderBus& to, AUAudioFrameCount frames,
                         std::size_t fromOffset = 0, std::size_t toOffset = 0, bool add = false) noexcept;

class AVAudioNode {
public:
    virtual ~AVAudioNode() = default;

    // The engine the node is attached to, or null.
    AVAudioEngine* engine() const { return engine_.load(std::memory_order_acquire); }

    // The time of the last render; null, since no engine here reports it.
    virtual std::shared_ptr<AVAudioTime> lastRenderTime() const { return nullptr; }
    virtual double latency() const { return 0.0; }
    virtual double outputPresentationLatency() const { return 0.0; }

    virtual NSUInteger numberOfInputs() const = 0;
    virtual NSUInteger numberOfOutputs() const = 0;
    // Null for a bus the node does not have.
    virtual std::shared_ptr<AVAudioFormat> inputFormatForBus(NSUInteger bus) const = 0;
    virtual std::shared_ptr<AVAudioFormat> outputFormatForBus(NSUInteger bus) const = 0;
    virtual std::optional<std::string> nameForInputBus(NSUInteger bus) const = 0;
    virtual std::optional<std::string> nameForOutputBus(NSUInteger bus) const = 0;

protected:
    AVAudioNode() = default;

    // [engine, graph lock held, render thread quiet] A connection gives the node a format on an
    // input or on its output; false refuses it, with the reason.
    virtual bool takeInputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason);
    virtual bool takeOutputFormat(const std::shared_ptr<AVAudioFormat>& format, std::string* reason);
    // [engine, graph lock held, render thread quiet] Readies the node for the render plan; null
    // renders silence.
    virtual std::unique_ptr<AVAudioNodeRenderer> makeRenderer(AUAudioFrameCount maximumFrames) = 0;
    // [engine] The node was detached.
    virtual void wasDetached() {}

private:
    friend class AVAudioEngine;
    std::atomic<AVAudioEngine*> engine_{nullptr};
};
