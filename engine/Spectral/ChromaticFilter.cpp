/*
 * Applies a per-tone gain to the spectrum. Each hop the input frame is windowed and transformed,
 * then analysed only on the hops the update rate selects. In the onComplex hook every bin is
 * multiplied by the gain of the tone it was sorted into, and the frame is resynthesised. The
 * setters fill filterBands by tone number, which is note + 3: tones 3..130 carry notes 0..127, and
 * the other tones take the outside gain.
 */
#include "engine/Spectral/ChromaticFilter.h"

namespace SPECTRO {

ChromaticFilter::ChromaticFilter(int32_t frameSize, int32_t overlap, float rate) : Analyzer(frameSize, overlap, rate) {
    // Unity gain everywhere, so a new filter passes the signal unchanged.
    for (float& g : filterBands) g = 1.0f;
    setChromatic(true);
}

ChromaticFilter::~ChromaticFilter() { setChromatic(false); }

void ChromaticFilter::process(float* samples, int32_t count) { queueSamples(samples, count, true); }

void ChromaticFilter::init() { Analyzer::init(); }

void ChromaticFilter::clear() { Analyzer::clear(); }

void ChromaticFilter::onBufferReady() {
    buffer2complex(nullptr, complex.data);
    // The filter runs on every hop through onComplex inside complex2buffer; a skipped hop only
    // leaves the magnitudes and frequencies of the last analysed hop in place.
    if (analysesBuffer(nextSkip())) complex2frequencies(complex.data);
    complex2buffer(complex.data, nullptr);
}

void ChromaticFilter::onAnalysis(float* freqs, float* mags) { Analyzer::onAnalysis(freqs, mags); }

void ChromaticFilter::onComplex(float* data) {
    (void)data;
    filter(complex.data);
}

void ChromaticFilter::filter(float* data) {
    if (!data) data = complex.data;
    // Without sorting there is no tone per bin: the spectrum stays as it is.
    if (!data || !chromaticIndex) return;
    const int32_t n = fftFrameSize;
    // Each step scales bin k and also the float pair counted from the top of the buffer, at
    // 2n-2k-2 and 2n-2k-1.
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        const float g = filterBands[chromaticIndex[k]];
        data[2 * k] *= g;
        data[2 * k + 1] *= g;
        data[2 * n - 2 * k - 1] *= g;
        data[2 * n - 2 * k - 2] *= g;
    }
}

void ChromaticFilter::setChromaticFilterBand(int32_t note, float level) {
    if (!validNote(note)) return;
    float g = 2.0f * level;
    // Level 0.5 gives unity. Above it the doubled value is squared, so 0.75 gives 1.5 and then
    // 2.25. Below it the value is only doubled, so 0.25 gives 0.5.
    if (g > 1.0f) g *= g;
    filterBands[note + 3] = g;
}

void ChromaticFilter::setChromaticFilterBand2(int32_t note, float gain) {
    if (!validNote(note)) return;
    filterBands[note + 3] = gain;
}

void ChromaticFilter::setChromaticFilterBands(const float* levels, float outside) {
    if (!levels) return;
    for (int32_t t = 3; t <= 130; ++t) {
        float g = 2.0f * levels[t];
        if (g > 1.0f) g *= g;
        filterBands[t] = g;
    }
    // This is a virtual call, so a subclass that overrides setOutsideRange also sets its own
    // outside values here.
    setOutsideRange(outside);
}

bool ChromaticFilter::removedByRange(int32_t t, int32_t from, int32_t to) const {
    // The sums are 64-bit, so a from or to near the int32 limit cannot overflow. For example, from
    // 60 and to 72 cover tones 63..75.
    const int64_t lo = static_cast<int64_t>(from) + 3, hi = static_cast<int64_t>(to) + 3;
    const bool inside = t >= lo && t <= hi;
    return inverted ? inside : !inside;
}

void ChromaticFilter::setChromaticFilterRange(int32_t from, int32_t to, float outside) {
    for (int32_t t = 3; t <= 130; ++t)
        if (removedByRange(t, from, to)) filterBands[t] = 0.0f;
    setOutsideRange(outside);
}

void ChromaticFilter::setOutsideRange(float gain) {
    for (int32_t t = 0; t < 3; ++t) filterBands[t] = gain;
    for (int32_t t = 131; t < Scala::kTones; ++t) filterBands[t] = gain;
}

void ChromaticFilter::createChromaticSpectrum() {
    if (!magnitudes.data || !frequencies.data || !phases.data || !chromaticIndex) return;
    scala.sortBins(magnitudes.data, frequencies.data, phases.data, fftFrameSize2 + 1, chromaticIndex.get());
    scala.chromaticScaleSums(0, 127);
}

}  // namespace SPECTRO
