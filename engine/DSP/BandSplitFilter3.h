// Complementary three-band splitter: a high-pass at the upper crossover, then a low-pass at the
// lower crossover on the rest, so low + middle + high always add back up to the input.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/DSP/SVFilter4Pole1.h"

class BandSplitFilter3 {
public:
    static constexpr uint32_t kMaxFrames = 4096;

    BandSplitFilter3();

    void setSamplerate(float rate);
    void reset();
    void init();
    void clear();
    // Crossovers, normalised 0..1; values outside (or NaN) are ignored; cutoff1 <= cutoff2 is kept.
    void setCutoff1(float c);
    void setCutoff2(float c);
    float getCutoff1() const { return fCutoff1.load(std::memory_order_relaxed); }
    float getCutoff2() const { return fCutoff2.load(std::memory_order_relaxed); }
    float getSamplerate() const { return fSamplerate; }

    // [render thread] Splits at most 4096 frames into the three band arrays; left/right are only read.
    void split(const float* left, const float* right, uint32_t frames) noexcept;
    // Middle band arrays (4096 samples), processed in place between split and mix.
    float* getBPLeft() { return bufferBP[0]; }
    float* getBPRight() { return bufferBP[1]; }
    // [render thread] Writes low + middle + high for at most 4096 frames.
    void mix(float* outLeft, float* outRight, uint32_t frames) noexcept;
    // [render thread] The same sum blended into the dry signal in place, for at most 4096
    // frames: out = (low + middle + high) x wet + out x dry, with the operations of mix and then
    // of the blend.
    void mixBlend(float* left, float* right, float wet, float dry, uint32_t frames) noexcept;

    // Whether all four filters' states are finite numbers.
    bool stateIsFinite() const noexcept;

    const float* getLP(int channel) const { return bufferLP[channel]; }
    const float* getBP(int channel) const { return bufferBP[channel]; }
    const float* getHP(int channel) const { return bufferHP[channel]; }
    const SVFilter4Pole1& getLowPass(int channel) const { return lpf[channel]; }
    const SVFilter4Pole1& getHighPass(int channel) const { return hpf[channel]; }

private:
    float fGainLP = 1.0f;
    float fGainBP = 1.0f;
    float fGainHP = 1.0f;
    float fSamplerate = 48000.0f;
    std::atomic<float> fCutoff1{0.333f};
    std::atomic<float> fCutoff2{0.666f};
    alignas(64) float bufferLP[2][kMaxFrames] = {};
    alignas(64) float bufferHP[2][kMaxFrames] = {};
    alignas(64) float bufferBP[2][kMaxFrames] = {};
    SVFilter4Pole1 lpf[2];
    SVFilter4Pole1 hpf[2];
};
