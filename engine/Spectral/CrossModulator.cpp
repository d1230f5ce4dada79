/*
 * Feeds two signals through twin input queues. At each hop the first signal is transformed and
 * analysed, and every eighth analysis re-sorts its bins into tones and sums the chromatic levels.
 * The second signal is then transformed and, in the onComplex hook, multiplied by the first
 * signal's spectrum and by the level of each bin's tone before it is resynthesised into output.
 * The first transform must come before the second's resynthesis, since crossmodulate reads both
 * complex buffers.
 */
#include "engine/Spectral/CrossModulator.h"

namespace SPECTRO {

CrossModulator::CrossModulator(int32_t frameSize, int32_t overlap, float rate) : FFTBase(frameSize, overlap, rate) {
    CrossModulator::init();
}

CrossModulator::~CrossModulator() = default;

void CrossModulator::init() {
    FFTBase::init();
    input2.ensure(fftFrameSize);
    complex2.ensure((fftFrameSize + 1) * 2);
    // The index only grows; a smaller frame keeps the larger index.
    if (!chromaticIndex || chromaticIndexSize < fftFrameSize2 + 1) {
        chromaticIndexSize = fftFrameSize2 + 1;
        chromaticIndex = std::make_unique<int32_t[]>(static_cast<size_t>(chromaticIndexSize));
    }
}

void CrossModulator::setRange(int32_t from, int32_t to) {
    rangeFrom = from;
    rangeTo = to;
}

void CrossModulator::process(float* samples, int32_t count) {
    (void)samples;
    (void)count;
}

void CrossModulator::process(float* first, float* second, int32_t count) {
    if (!first || !second || !input.data || !input2.data || !output.data) return;
    for (int32_t i = 0; i < count; ++i) {
        input.data[iterator] = first[i];
        input2.data[iterator] = second[i];
        // Output lags by inFifoLatency samples and overwrites the second signal in place.
        second[i] = output.data[iterator - inFifoLatency];
        ++iterator;
        if (iterator >= fftFrameSize) {
            // advanceQueue is not used here, because both queues must shift after the hop.
            iterator = inFifoLatency;
            onBufferReady();
            shiftInput(input.data);
            shiftInput(input2.data);
        }
    }
}

void CrossModulator::onBufferReady() {
    buffer2complex(input.data, complex.data);
    complex2frequencies(complex.data);
    buffer2complex(input2.data, complex2.data);
    complex2buffer(complex2.data, output.data);
}

void CrossModulator::onAnalysis(float* freqs, float* mags) {
    (void)freqs;
    (void)mags;
    const int32_t c = analysisCount;
    analysisCount = static_cast<int32_t>(static_cast<uint32_t>(c) + 1u);
    // The counter wraps through unsigned arithmetic, and sorting runs on analyses 0, 8, 16 and so
    // on. This override replaces the normalised and peak update of the base class.
    if (c % 8 == 0) createChromaticBands();
}

void CrossModulator::onComplex(float* data) {
    // Only the second signal's buffer is modulated.
    if (data && data == complex2.data) crossmodulate();
}

void CrossModulator::createChromaticBands() {
    if (!magnitudes.data || !frequencies.data || !phases.data || !chromaticIndex) return;
    scala.sortBins(magnitudes.data, frequencies.data, phases.data, fftFrameSize2 + 1, chromaticIndex.get());
    scala.chromaticScaleSums(rangeFrom, rangeTo);
}

void CrossModulator::crossmodulate() {
    if (!complex.data || !complex2.data || !chromaticIndex) return;
    const float* levels = scala.getChromatic(0, 137, true);
    const int32_t n = fftFrameSize;
    float* a = complex.data;
    float* b = complex2.data;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        // The levels are indexed by note: a bin of tone t takes the level of note t - 3.
        const int32_t tone = chromaticIndex[k];
        // Tones 0..2 lie below note 0 and silence their bins; tone 63, for example, uses level 60.
        const float g = tone >= 3 ? levels[tone - 3] : 0.0f;
        const float amount = fAmount;
        // The product is taken component by component, real part with real part and imaginary part
        // with imaginary part, not as a complex product.
        b[2 * k] *= a[2 * k] * amount * g;
        b[2 * k + 1] *= a[2 * k + 1] * amount * g;
        b[2 * n - 2 * k - 1] *= a[2 * n - 2 * k - 1] * amount * g;
        b[2 * n - 2 * k - 2] *= a[2 * n - 2 * k - 2] * amount * g;
    }
}

}  // namespace SPECTRO
