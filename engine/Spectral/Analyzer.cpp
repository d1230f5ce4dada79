/*
 * Analyzer is an FFTBase that feeds mono or summed stereo samples into the base's queue, converts
 * and analyses a filled buffer only when the skip count allows it, and can build a chromatic
 * spectrum from each analysis. The update rate sets updaterate as ceil(sample rate / frame size *
 * osamp / rate), so 48000 / 1024 * 4 / 128 = 1.47 gives 2. setChromatic allocates the bin index
 * that createSpectrum needs; init and setChromatic keep it large enough for the frame size.
 */
#include "engine/Spectral/Analyzer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace SPECTRO {

Analyzer::Analyzer(int32_t frameSize, int32_t overlap, float rate) : FFTBase(frameSize, overlap, rate) {
    // Chromatic mode starts off and the update rate at 128 before any buffer arrives.
    setChromatic(false);
    setUpdateRate(128);
    std::printf("DIAGNOSTICS: FFT Analyzer loaded. [ %p ]\n", static_cast<void*>(this));
}

Analyzer::~Analyzer() = default;

void Analyzer::setSamplerate(float rate) {
    FFTBase::setSamplerate(rate);
    const float q = fSamplerate / static_cast<float>(fftFrameSize) * static_cast<float>(osamp) /
                    static_cast<float>(lUpdaterate);
    // Changing the sample rate recomputes updaterate from the kept lUpdaterate.
    updaterate = saturateToInt32(std::ceil(q));
}

void Analyzer::setUpdateRate(int32_t rate) {
    // Negative rates become 0, which sets updaterate to 1; skip restarts counting either way.
    lUpdaterate = rate > 0 ? rate : 0;
    if (lUpdaterate != 0) {
        const float q = fSamplerate / static_cast<float>(fftFrameSize) * static_cast<float>(osamp) /
                        static_cast<float>(rate);
        updaterate = saturateToInt32(std::ceil(q));
    } else {
        updaterate = 1;
    }
    skip = 0;
}

void Analyzer::setChromatic(bool flag) {
    chromatic = flag;
    // The index is freed on every call and rebuilt only when the flag is on.
    chromaticIndex.reset();
    chromaticIndexSize = 0;
    if (flag) growChromaticIndex();
}

void Analyzer::growChromaticIndex() {
    // The index holds one entry per bin from 0 to fftFrameSize2 inclusive, and is only replaced
    // when too small.
    const int32_t needed = fftFrameSize2 + 1;
    if (chromaticIndex && chromaticIndexSize >= needed) return;
    chromaticIndex = std::make_unique<int32_t[]>(static_cast<size_t>(needed));
    chromaticIndexSize = needed;
}

void Analyzer::process(float* samples, int32_t count) { queueSamples(samples, count, false); }

void Analyzer::process(float* left, float* right, int32_t count) {
    // Null channels or a missing input buffer leave the call with nothing queued.
    if (!left || !right || !input.data) return;
    for (int32_t i = 0; i < count; ++i) {
        // The channels are summed without halving.
        input.data[iterator] = left[i] + right[i];
        advanceQueue();
    }
}

void Analyzer::init() {
    FFTBase::init();
    if (chromatic) growChromaticIndex();
}

void Analyzer::clear() {
    FFTBase::clear();
    skip = 0;
}

void Analyzer::onBufferReady() {
    // Conversion and analysis run only for buffers that analysesBuffer accepts with the next skip
    // value.
    if (analysesBuffer(nextSkip())) {
        buffer2complex(nullptr, nullptr);
        complex2frequencies(nullptr);
    }
}

void Analyzer::onAnalysis(float* freqs, float* mags) {
    // The base runs first, so the magnitude, frequency and phase buffers are filled before the
    // spectrum reads them.
    FFTBase::onAnalysis(freqs, mags);
    if (chromatic) createSpectrum();
}

void Analyzer::createSpectrum() {
    // Any missing buffer or index skips the spectrum.
    if (!magnitudes.data || !frequencies.data || !phases.data || !chromaticIndex) return;
    // The bins are sorted through the index, then summed over the range 0 to 127.
    scala.sortBins(magnitudes.data, frequencies.data, phases.data, fftFrameSize2 + 1, chromaticIndex.get());
    scala.chromaticScaleSums(0, 127);
}

}  // namespace SPECTRO
