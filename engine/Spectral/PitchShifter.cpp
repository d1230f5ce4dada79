#include "engine/Spectral/PitchShifter.h"

#include <cmath>

namespace SPECTRO {

void synthesizeShifted(FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies, float* sumPhases) {
    float* complex = base.complex.data;
    if (!complex) return;
    const float freqPerBin = base.freqPerBin;
    for (int32_t k = 0; k <= base.fftFrameSize2; ++k) {
        const float d = 6.2831855f * ((synthFrequencies[k] - static_cast<float>(k) * freqPerBin) / freqPerBin) /
                            static_cast<float>(base.osamp) +
                        static_cast<float>(k) * base.expct;
        sumPhases[k] += d;
        complex[2 * k] = synthMagnitudes[k] * std::cos(sumPhases[k]);
        complex[2 * k + 1] = synthMagnitudes[k] * std::sin(sumPhases[k]);
    }
    for (int32_t i = base.fftFrameSize + 2; i < base._2fftFrameSize; ++i) complex[i] = 0.0f;
}

PitchShifter::PitchShifter(int32_t frameSize, int32_t overlap, float rate)
    : FFTBase(frameSize, overlap, rate), fMaxFrequency(rate / 2.0f) {
    shiftGlide.setInitialValue(1.0f);
    PitchShifter::init();
}

PitchShifter::~PitchShifter() = default;

void PitchShifter::init() {
    FFTBase::init();
    // Sized with the frame so that a larger frame size never writes past them.
    synthFrequencies.ensure(fftFrameSize2 + 1);
    synthMagnitudes.ensure(fftFrameSize2 + 1);
    sumPhases.ensure(fftFrameSize2 + 1);
}

void PitchShifter::setShift(float ratio) {
    fShift = ratio;
    shiftGlide.setDestinationValue(ratio, 12);
}

void PitchShifter::process(float* samples, int32_t count) {
    if (fShift == 1.0f) return;
    queueSamples(samples, count, true);
}

void PitchShifter::onBufferReady() {
    buffer2complex(nullptr, nullptr);
    if (fShift != 1.0f) complex2frequencies(nullptr);
}

void PitchShifter::onAnalysis(float* freqs, float* mags) {
    (void)freqs;
    (void)mags;
    if (fShift != 1.0f) shiftPitch();
    complex2buffer(nullptr, nullptr);
}

void PitchShifter::shiftPitch() {
    if (!magnitudes.data || !frequencies.data || !synthMagnitudes.data || !synthFrequencies.data || !sumPhases.data)
        return;
    magnitudes.data[0] = 0.0f;
    frequencies.data[0] = 0.0f;
    synthMagnitudes.clear();
    synthFrequencies.clear();
    const float r = shiftGlide.getValue();
    // A ratio that is not finite and positive leaves the analysed spectrum as it is.
    if (!(r > 0.0f) || !std::isfinite(r)) return;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        const int64_t j = round1(static_cast<float>(k) / r);
        if (j < 0 || j > fftFrameSize2) continue;
        const float f = frequencies.data[j] * r;
        if (f > fMaxFrequency) continue;
        synthMagnitudes.data[k] = magnitudes.data[j];
        synthFrequencies.data[k] = f;
    }
    synthesizeShifted(*this, synthMagnitudes.data, synthFrequencies.data, sumPhases.data);
}

}  // namespace SPECTRO
