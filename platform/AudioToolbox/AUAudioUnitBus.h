// An audio unit's input or output bus: its format, the largest channel count it accepts, and
// what its bus array and the host set on it (enabled, name, index, type, buffer allocation).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AVFoundation/AVAudioFormat.h"

class AUAudioUnit;

// Points at an audio unit while it lives; the unit clears it when it goes, so busses and bus
// arrays that outlive their unit do not reach it.
struct AUAudioUnitOwnerLink {
    AUAudioUnit* unit;
};

enum class AUAudioUnitBusType : NSInteger { Input = 1, Output = 2 };

class AUAudioUnitBus {
public:
    explicit AUAudioUnitBus(std::shared_ptr<AVAudioFormat> format);
    virtual ~AUAudioUnitBus() = default;
    AUAudioUnitBus(const AUAudioUnitBus&) = delete;
    AUAudioUnitBus& operator=(const AUAudioUnitBus&) = delete;

    const std::shared_ptr<AVAudioFormat>& format() const { return format_; }
    // [main thread] Refuses a missing format, one with more channels than maximumChannelCount,
    // and one that the owning audio unit refuses; the reason goes to *error.
    virtual bool setFormat(std::shared_ptr<AVAudioFormat> format, std::string* error = nullptr);

    AUAudioChannelCount maximumChannelCount() const { return maximumChannelCount_; }
    void setMaximumChannelCount(AUAudioChannelCount count) { maximumChannelCount_ = count; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // Position and type in the bus array that holds the bus (0 and Output before any holds it).
    NSUInteger index() const { return index_; }
    AUAudioUnitBusType busType() const { return busType_; }
    // The audio unit whose bus array holds the bus, or null (also once that unit is gone).
    AUAudioUnit* ownerAudioUnit() const { return owner_ ? owner_->unit : nullptr; }

    // Seconds from the bus to the host's output (set by the host).
    double contextPresentationLatency() const { return contextPresentationLatency_; }
    void setContextPresentationLatency(double seconds) { contextPresentationLatency_ = seconds; }

    bool shouldAllocateBuffer() const { return shouldAllocateBuffer_; }
    void setShouldAllocateBuffer(bool allocate) { shouldAllocateBuffer_ = allocate; }

private:
    friend class AUAudioUnitBusArray;

    std::shared_ptr<AVAudioFormat> format_;
    AUAudioChannelCount maximumChannelCount_ = 0xffffffffu;
    bool enabled_ = true;
    std::optional<std::string> name_;
    NSUInteger index_ = 0;
    AUAudioUnitBusType busType_ = AUAudioUnitBusType::Output;
    std::shared_ptr<AUAudioUnitOwnerLink> owner_;
    double contextPresentationLatency_ = 0.0;
    bool shouldAllocateBuffer_ = true;
};
