// Chromatic filter: every bin is multiplied by the gain of the tone it was sorted into, so
// single notes of the scale can be attenuated, boosted or removed; then resynthesised.
#pragma once

#include "engine/Spectral/Analyzer.h"

namespace SPECTRO {

class ChromaticFilter : public Analyzer {
public:
    ChromaticFilter(int32_t frameSize, int32_t overlap, float rate);
    ~ChromaticFilter() override;

    // Keeps the tones of notes from..to (or removes them when inverted); tones outside the
    // scale's notes 0..127 take `outside`.
    virtual void setChromaticFilterRange(int32_t from, int32_t to, float outside);
    // Levels indexed by tone number, 0.5 = unity; a null array changes nothing.
    virtual void setChromaticFilterBands(const float* levels, float outside);
    virtual void setChromaticFilterBand(int32_t note, float level);
    virtual void setChromaticFilterBand2(int32_t note, float gain);
    virtual void setInverted(bool flag) { inverted = flag; }
    virtual void setOutsideRange(float gain);
    virtual void filter(float* data);
    virtual void createChromaticSpectrum();

    using Analyzer::process;
    void process(float* samples, int32_t count) override;
    void init() override;
    void clear() override;
    void onBufferReady() override;
    void onAnalysis(float* freqs, float* mags) override;
    void onComplex(float* data) override;

    float filterBands[Scala::kTones];
    bool inverted = false;

protected:
    static bool validNote(int32_t note) { return note >= -3 && note <= Scala::kTones - 4; }
    // Whether tone t lies where a range from..to removes it.
    bool removedByRange(int32_t t, int32_t from, int32_t to) const;
};

}  // namespace SPECTRO
