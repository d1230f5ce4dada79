// Cross-modulator: the spectrum of a second signal is multiplied by that of a first signal,
// weighted by the first signal's chromatic levels, and the second signal is resynthesised.
#pragma once

#include <memory>

#include "engine/Spectral/FFTBase.h"
#include "engine/Spectral/Scala.h"

namespace SPECTRO {

class CrossModulator : public FFTBase {
public:
    CrossModulator(int32_t frameSize, int32_t overlap, float rate);
    ~CrossModulator() override;

    // Notes from..to-1 are summed into the chromatic levels.
    virtual void setRange(int32_t from, int32_t to);
    virtual void setAmount(float amount) { fAmount = amount; }
    virtual float getAmount() { return fAmount; }
    // The first signal is only read; the result replaces the second.
    virtual void process(float* first, float* second, int32_t count);
    virtual void crossmodulate();
    virtual void createChromaticBands();

    // A single signal has nothing to modulate.
    void process(float* samples, int32_t count) override;
    void init() override;
    void onBufferReady() override;
    void onAnalysis(float* freqs, float* mags) override;
    void onComplex(float* data) override;

    float fAmount = 1.0f;
    int32_t rangeFrom = 0;
    int32_t rangeTo = 128;
    DynaBuffer input2;
    DynaBuffer complex2;
    Scala scala;
    int32_t analysisCount = 0;
    std::unique_ptr<int32_t[]> chromaticIndex;

private:
    int32_t chromaticIndexSize = 0;
};

}  // namespace SPECTRO
