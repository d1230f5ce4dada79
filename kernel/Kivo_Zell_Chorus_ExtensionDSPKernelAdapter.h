// The one interface between the audio unit and the engine: owns the kernel, a buffered input
// bus and an output bus, stores the host's blocks and renders.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "AudioToolbox/AUAudioUnitBus.h"
#include "AudioToolbox/AUParameter.h"
#include "AudioToolbox/AudioToolbox.h"
#include "kernel/BufferedAudioBus.h"
#include "kernel/dsp/Kivo_Zell_Chorus_Extension_DSPKernel.h"

class Kivo_Zell_Chorus_ExtensionDSPKernelAdapter {
public:
    // [main thread] Builds and initialises an adapter; null if that fails.
    static std::shared_ptr<Kivo_Zell_Chorus_ExtensionDSPKernelAdapter> create();
    ~Kivo_Zell_Chorus_ExtensionDSPKernelAdapter();

    std::shared_ptr<AUAudioUnitBus> inputBus() const { return _inputBus.bus; }
    std::shared_ptr<AUAudioUnitBus> outputBus() const { return _outputBus; }

    // [any thread]
    void setParameter(const AUParameter& parameter, AUValue value);
    AUValue valueForParameter(const AUParameter& parameter) const;
    void setParameterEx(int32_t address, AUValue value);
    AUValue getParameterEx(int32_t address) const;

    AUAudioFrameCount maximumFramesToRender() const;
    void setMaximumFramesToRender(AUAudioFrameCount frames);
    bool shouldBypassEffect() const { return _kernel.getBypassed(); }
    void setShouldBypassEffect(bool flag) { _kernel.setBypassed(flag); }
    void setBypass(bool flag) { _kernel.setBypassed(flag); }
    float getSamplerate() const { return _kernel.getSamplerate(); }
    // The rate is also the one the next allocateRenderResources initialises the kernel with.
    void setSamplerate(float rate);

    // [main thread]
    void allocateRenderResources();
    void deallocateRenderResources();
    void reset();

    void setAUMIDIOutputEventBlock(AUMIDIOutputEventBlock block);
    void setAUHostMusicalContextBlock(AUHostMusicalContextBlock block);
    void setAUScheduleMIDIEventBlock(AUScheduleMIDIEventBlock block);
    void setAUHostTransportStateBlock(AUHostTransportStateBlock block);
    bool hasMusicalContextBlock() const { return static_cast<bool>(_musicalContext); }
    bool hasTransportStateBlock() const { return static_cast<bool>(_transportStateBlock); }
    bool hasScheduleMIDIEventBlock() const { return static_cast<bool>(_scheduleMIDIEventBlock); }

    // A render block bound to this adapter; it always pulls its input.
    AUInternalRenderBlock internalRenderBlock();

    // [render thread] Renders one call of the host. Returns -10874 above the maximum frame
    // count or the allocated capacity, the pull block's status when pulling fails, else 0.
    OSStatus render(AudioUnitRenderActionFlags* actionFlags, const AudioTimeStamp* timestamp,
                    AUAudioFrameCount frameCount, NSInteger outputBusNumber, AudioBufferList* outputData,
                    const AURenderEvent* realtimeEventListHead, const AURenderPullInputBlock* pullInputBlock);
    OSStatus render2(AUAudioFrameCount frameCount, AudioBufferList* outputData);

    Kivo_Zell_Chorus_Extension_DSPKernel& kernel() { return _kernel; }

private:
    Kivo_Zell_Chorus_ExtensionDSPKernelAdapter() = default;
    bool init();
    OSStatus renderPulled(const AudioTimeStamp* timestamp, AUAudioFrameCount frameCount, NSInteger outputBusNumber,
                          AudioBufferList* outputData, const AURenderEvent* events,
                          const AUMIDIOutputEventBlock* midiOut);
    bool fitsCapacity(AUAudioFrameCount frameCount) const;

    // Marks a render call as running for its lifetime.
    struct RenderCall {
        explicit RenderCall(std::atomic<uint64_t>& calls) noexcept : calls_(calls) { calls_.fetch_add(1, std::memory_order_seq_cst); }
        ~RenderCall() { calls_.fetch_add(1, std::memory_order_seq_cst); }
        RenderCall(const RenderCall&) = delete;
        RenderCall& operator=(const RenderCall&) = delete;
        std::atomic<uint64_t>& calls_;
    };

    Kivo_Zell_Chorus_Extension_DSPKernel _kernel;
    BufferedInputBus _inputBus;
    AUHostMusicalContextBlock _musicalContext;
    // The render thread reads the current block through an atomic pointer. Only the latest
    // block is kept: a replaced one is freed once no render call that may have read it is
    // still running (_renderCalls is odd while a call runs).
    std::atomic<const AUMIDIOutputEventBlock*> _outputEventBlock{nullptr};
    std::unique_ptr<AUMIDIOutputEventBlock> _currentOutputEventBlock;
    std::atomic<uint64_t> _renderCalls{0};
    std::mutex _blockMutex;
    AUHostTransportStateBlock _transportStateBlock;
    AUScheduleMIDIEventBlock _scheduleMIDIEventBlock;
    std::shared_ptr<AUAudioUnitBus> _outputBus;
    std::atomic<float> _hostSampleRate{48000.0f};
    std::atomic<AUAudioFrameCount> _capacity{0};
};
