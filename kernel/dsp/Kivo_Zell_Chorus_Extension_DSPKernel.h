// The effect's kernel: parameter store, pass-through and bypass, and the signal stage that
// splits each piece into three bands, runs the chorus over the middle band and blends the
// recombined bands with the dry input.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "AudioToolbox/AudioToolbox.h"
#include "engine/DSP/BandSplitFilter3.h"
#include "engine/Effects/EffectManager.h"
#include "engine/Effects/RandomGenerator.h"
#include "engine/EngineGlobals.h"
#include "engine/Spectral/Analyzer.h"
#include "engine/VAOscillators/Modulator.h"
#include "kernel/dsp/DSPKernel.h"

class Kivo_Zell_Chorus_Extension_DSPKernel : public DSPKernel {
public:
    static constexpr int kParameterCount = 29;
    // Longest piece the signal stage runs at once: the chorus oscillator moves once per piece,
    // so its rate does not depend on the host's block size.
    static constexpr AUAudioFrameCount kSignalPieceFrames = 512;

    Kivo_Zell_Chorus_Extension_DSPKernel();
    ~Kivo_Zell_Chorus_Extension_DSPKernel();
    Kivo_Zell_Chorus_Extension_DSPKernel(const Kivo_Zell_Chorus_Extension_DSPKernel&) = delete;
    Kivo_Zell_Chorus_Extension_DSPKernel& operator=(const Kivo_Zell_Chorus_Extension_DSPKernel&) = delete;

    // [main thread] Rate, channel count and reset, before rendering starts.
    void init(int channelCount, double sampleRate);
    void setSamplerate(float rate);
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    // While render resources are allocated, a reset from another thread is carried out by
    // the render thread at its next piece.
    void reset();

    // [render thread]
    void setBuffers(AudioBufferList* inList, AudioBufferList* outList, int64_t outputNumber);

    // [any thread] Off the render thread, while render resources are allocated, the crossover
    // and chorus actions of a new value are applied by the render thread at its next piece.
    // Values are checked against the parameter table first: unknown addresses and values that
    // are not finite are dropped, the others limited to their parameter's range.
    void setParameter(AUParameterAddress address, AUValue value);
    AUValue getParameter(AUParameterAddress address) const;

    int getMaximumFramesToRender() const { return maxFrames.load(std::memory_order_relaxed); }
    void setMaximumFramesToRender(int frames) { maxFrames.store(frames, std::memory_order_relaxed); }
    bool getBypassed() const { return bBypass.load(std::memory_order_relaxed); }
    void setBypassed(bool flag) { bBypass.store(flag, std::memory_order_relaxed); }
    bool getMidiThru() const { return midiThru.load(std::memory_order_relaxed); }
    void setMidiThru(bool flag) { midiThru.store(flag, std::memory_order_relaxed); }

    // [main thread] Whether a render thread may be running (between allocation and release).
    void setRenderResourcesAllocated(bool allocated) { renderLive.store(allocated, std::memory_order_release); }

    void process2(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset) override;
    void process(AUAudioFrameCount frameCount, AUAudioFrameCount bufferOffset) override;
    void setParameterAutomated(AUParameterAddress address, AUValue value, AUEventSampleTime sampleTime) override;
    void handleMIDIEvent(const AUMIDIEvent& event) override;
    bool eventSplitsBlock(const AURenderEvent& event) const override;

    // Chorus parameter byte of an address value: (value x 127) truncated with saturation, low
    // 8 bits; the LFO shape address takes the value without the factor.
    static uint8_t scaledByte(float value);
    static uint8_t plainByte(float value);

    // For tests and tools; the effect manager only while no render call runs.
    const BandSplitFilter3& getBands() const { return bands; }
    const SPECTRO::Analyzer& getAnalyzer() const { return analyzer; }
    EffectManager& getEffectManager() { return *efx; }
    int getChannelCount() const { return numChannels; }
    // [main thread] Restarts the chorus oscillator's random numbers (as srand does for rand).
    void seedRandom(uint32_t seed) { random.setSeed(seed); }

private:
    static constexpr uint32_t kResetRequest = 1u << 31;

    void resetNow();
    void applyPendingActions();
    void applyAddressAction(AUParameterAddress address);
    void applyCrossovers();
    void processSignalStage(float* left, float* right, AUAudioFrameCount frames);
    // The engine's integer rate for this kernel's sample rate.
    int engineRate() const;

    int numChannels = 2;
    AudioBufferList* inBufferListPtr = nullptr;
    AudioBufferList* outBufferListPtr = nullptr;
    int64_t currentOutputNumber = 0;
    std::atomic<float> fSamplerate{48000.0f};
    std::array<std::atomic<float>, kParameterCount> fParameters;
    kivo::RandomGenerator random;
    Modulator mod;
    SPECTRO::Analyzer analyzer;
    BandSplitFilter3 bands;
    std::unique_ptr<EffectManager> efx;
    std::atomic<bool> bBypass{false};
    std::atomic<bool> midiThru{false};
    std::atomic<int> maxFrames{4096};
    std::atomic<bool> renderLive{false};
    // Addresses whose actions wait for the render thread (bit n = address n), and a reset.
    std::atomic<uint32_t> pendingActions{0};
};
