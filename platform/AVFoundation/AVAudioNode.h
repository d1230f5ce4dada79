// A node of an audio engine: its busses, formats and latencies.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/AVAudioFormat.h"
#include "AVFoundation/AVAudioTime.h"

class AVAudioEngine;

class AVAudioNode {
public:
    virtual ~AVAudioNode() = default;

    // The engine the node is attached to, or null.
    AVAudioEngine* engine() const { return engine_; }

    // The time of the last render; null, since no engine here renders its nodes.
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

private:
    friend class AVAudioEngine;
    AVAudioEngine* engine_ = nullptr;
};
