// The system's peak limiter effect ('aufx' 'lmtr' 'appl'): a pre-gain, then a linked-stereo
// peak limiter with its ceiling at 0 dBFS. Parameters 0 attack time (s), 1 decay time (s),
// 2 pre-gain (dB). One input and one output bus of 2 channels; renders in place, latency 0.
#pragma once

#include <expected>
#include <memory>

#include "AudioToolbox/AUAudioUnit.h"

class SystemPeakLimiterUnit : public AUAudioUnit {
public:
    enum : AUParameterAddress { kAttackTime = 0, kDecayTime = 1, kPreGain = 2 };

    static constexpr AudioComponentDescription kComponentDescription{fourCC("aufx"), fourCC("lmtr"), fourCC("appl"), 0, 0};
    // Largest maximumFramesToRender that allocation accepts.
    static constexpr AUAudioFrameCount kMaximumFramesLimit = 1u << 20;

    // Adds the limiter to the registry; the registry does this itself on first use.
    static void registerComponent(AudioComponentRegistry& registry);
    static std::expected<std::shared_ptr<AUAudioUnit>, Error> make(const AudioComponentDescription& description,
                                                                   AudioComponentInstantiationOptions options);

    ~SystemPeakLimiterUnit() override;

    // Refuses formats of other than 2 channels and sample rates that are not positive.
    bool shouldChangeToFormat(const AVAudioFormat& format, const AUAudioUnitBus& bus, std::string* reason) override;
    // Sizes the pull buffer from maximumFramesToRender and takes the output bus's sample rate.
    // Fails when input and output rates differ or the frame count is above kMaximumFramesLimit.
    std::expected<void, Error> allocateRenderResources() override;
    void deallocateRenderResources() override;
    // [any thread] The level detector starts afresh (unity gain) with the next rendered block.
    void reset() override;
    // Renders in place on the output buffers. With null output data pointers it pulls its input
    // into its own buffer (a pull block is then needed) and points the output buffers there; with
    // output data present it does not pull, so a caller can limit what it has just rendered.
    // Statuses: kAudioUnitErr_Uninitialized before allocation, kAudioUnitErr_TooManyFramesToProcess
    // above the frame count of the last allocation, kAudioUnitErr_InvalidElement for a bus other
    // than 0, kAudio_ParamError for a list that is not 2 deinterleaved buffers of enough bytes,
    // kAudioUnitErr_NoConnection when there is nothing to pull from, else the pull's status.
    AUInternalRenderBlock internalRenderBlock() override;
    bool canProcessInPlace() const override { return true; }
    std::optional<std::vector<NSInteger>> channelCapabilities() const override { return std::vector<NSInteger>{2, 2}; }

private:
    struct Kernel;

    SystemPeakLimiterUnit();

    std::shared_ptr<Kernel> kernel_;
};
