// FFT analyser: collects mono or summed stereo samples, analyses every `updaterate`-th hop,
// keeps normalised magnitudes with decaying peaks and can sort the bins into the chromatic
// scale. The kernel holds one that follows its rate and resets, and never feeds it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/Spectral/FFTBase.h"
#include "engine/Spectral/Scala.h"

namespace SPECTRO {

class Analyzer : public FFTBase {
public:
    Analyzer(int32_t frameSize, int32_t overlap, float rate);
    ~Analyzer() override;

    void setSamplerate(float rate) override;
    // Wanted analyses per second; 0 or below analyses every hop.
    virtual void setUpdateRate(int32_t rate);
    // Sorting allocates one small record per bin, so it is never used on a render path.
    virtual void setChromatic(bool flag);
    virtual void process(float* left, float* right, int32_t count);
    virtual void createSpectrum();

    void process(float* samples, int32_t count) override;
    void init() override;
    void clear() override;
    void onBufferReady() override;
    void onAnalysis(float* freqs, float* mags) override;

    Scala scala;
    // Tone number of each bin while chromatic sorting is on (fftFrameSize2 + 1 entries).
    std::unique_ptr<int32_t[]> chromaticIndex;
    bool chromatic = false;
    int32_t lUpdaterate = 128;
    int32_t skip = 0;
    int32_t updaterate = 1;

protected:
    // Whether the ready buffer numbered s is analysed.
    bool analysesBuffer(int32_t s) const { return updaterate == 0 ? s == 0 : s % updaterate == 0; }
    // Counts a ready buffer and returns its number (wrapping rather than overflowing).
    int32_t nextSkip() {
        const int32_t s = skip;
        skip = static_cast<int32_t>(static_cast<uint32_t>(s) + 1u);
        return s;
    }
    void growChromaticIndex();

private:
    int32_t chromaticIndexSize = 0;
};

}  // namespace SPECTRO
