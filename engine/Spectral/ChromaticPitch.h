// Chromatic pitch: per-tone ratios with four modes: 0 shifts the partials of each tone by its
// ratio, 1 scales their magnitudes by it, 2 uses it as a gain with the analysed phases,
// 3 runs the chromatic filter, any other (4) resynthesises the signal unchanged.
#pragma once

#include "engine/Spectral/ChromaticFilter.h"

namespace SPECTRO {

class ChromaticPitch : public ChromaticFilter {
public:
    ChromaticPitch(int32_t frameSize, int32_t overlap, float rate);
    ~ChromaticPitch() override;

    virtual void setMode(int32_t m) { mode = m; }
    virtual int32_t getMode() { return mode; }
    // Ratios indexed by tone number; a null array changes nothing.
    virtual void setChromaticPitches(const float* ratios, float depth);
    virtual void setChromaticPitch(int32_t note, float ratio, float depth);
    virtual void shiftPitches();
    virtual void shiftMagnitudes();
    virtual void filter2();

    void init() override;
    void onBufferReady() override;
    void onComplex(float* data) override;
    void setChromaticFilterRange(int32_t from, int32_t to, float outside) override;
    void setOutsideRange(float gain) override;

    // The ratio of a tone from a wanted ratio r and depth d.
    static float pitchRatio(float r, float d);

    DynaBuffer synthFrequencies;
    DynaBuffer synthMagnitudes;
    DynaBuffer sumPhases;
    float pitches[Scala::kTones];
    bool useUpdateRate = false;
    int32_t mode = 0;

private:
    bool prepareSynthesis();
    // Shared by modes 0 and 1: each output bin k takes bin round(k / p) of its tone's ratio p.
    void shiftBins(float minimumRatio, bool scaleFrequencies);
};

}  // namespace SPECTRO
