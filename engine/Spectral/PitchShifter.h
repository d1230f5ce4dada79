// Phase-vocoder pitch shifter: every partial moves by a ratio that glides to its target in
// 12 analyses. A ratio of exactly 1 passes the samples through untouched and without delay.
#pragma once

#include "engine/Spectral/FFTBase.h"
#include "engine/VAOscillators/Modulator.h"

namespace SPECTRO {

// The ratio by which the frequency of output bin k was moved (1 where only magnitudes moved),
// with the analysed bin it was taken from.
using ShiftSource = float (*)(const void* owner, int32_t bin, int64_t& source);

// The analysed bin that output bin k takes at `ratio`: the one nearest k / ratio; where a ratio
// below 1 lands several analysed bins on k, the strongest of them, so that no peak is skipped.
int64_t shiftedSource(const float* magnitudes, int32_t last, int32_t k, float ratio);

// Spectral resynthesis of shifted bins shared by the pitch shifter and chromatic pitch: fills
// `complex` from the synthesised magnitudes and frequencies, accumulating the output phases,
// and clears the negative frequencies. Each analysed peak is written as one partial where it
// landed; the bins nearer to it than to a neighbouring partial take its phase.
void synthesizeShifted(FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies, float* sumPhases,
                       ShiftSource shiftOf, const void* owner);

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
