// Phase-vocoder pitch shifter: every partial moves by a ratio that glides to its target in
// 12 analyses. A ratio of exactly 1 passes the samples through untouched and without delay.
#pragma once

#include "engine/Spectral/FFTBase.h"
#include "engine/VAOscillators/Modulator.h"

namespace SPECTRO {

// Spectral resynthesis of shifted bins shared by the pitch shifter and chromatic pitch: fills
// `complex` from the synthesised magnitudes and frequencies, accumulating the output phases,
// and clears the negative frequencies. Each peak is written as one partial with its
// neighbours' phases locked to it. `frequencyRatio(owner, k)` is the ratio by which the
// frequency of output bin k was moved (1 where only magnitudes moved).
void synthesizeShifted(FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies, float* sumPhases,
                       float (*frequencyRatio)(const void* owner, int32_t bin), const void* owner);

class PitchShifter : public FFTBase {
public:
    PitchShifter(int32_t frameSize, int32_t overlap, float rate);
    ~PitchShifter() override;

    virtual void setShift(float ratio);
    virtual float getShift() { return fShift; }
    virtual void onComplex() {}
    virtual void shiftPitch();

    void process(float* samples, int32_t count) override;
    void init() override;
    void onBufferReady() override;
    void onAnalysis(float* freqs, float* mags) override;
    using FFTBase::onComplex;

    float fShift = 1.0f;
    Interpolator2 shiftGlide;
    DynaBuffer synthFrequencies;
    DynaBuffer synthMagnitudes;
    DynaBuffer sumPhases;
    float fMaxFrequency;
};

}  // namespace SPECTRO
