#include "engine/Spectral/PitchShifter.h"

#include <cmath>

namespace SPECTRO {

namespace {

constexpr float kPitchTwoPi = 6.2831855f;
constexpr double kPitchPi = 3.141592653589793;
// Bins on each side of a peak's centre that its partial is written into.
constexpr int32_t kPeakReach = 3;
// Farthest a partial's frequency lies from the analysed bin that is its peak, in bins: half a bin,
// and one more where a ratio below 1 skipped the nearest bin.
constexpr double kLargestPeakOffset = 1.5;

// The Hann window's spectrum `offset` bins from a partial's frequency, relative to its centre:
// sin(pi x) / (pi x (1 - x^2)). Its sign alternates with the bin, which the caller adds.
float hannSpectrum(double offset) {
    const double x = std::fabs(offset);
    if (x < 1e-4) return 1.0f;
    if (std::fabs(x - 1.0) < 1e-4) return 0.5f;
    return static_cast<float>(std::sin(kPitchPi * x) / (kPitchPi * x * (1.0 - x * x)));
}

}  // namespace

void synthesizeShifted(FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies, float* sumPhases,
                       float (*frequencyRatio)(const void* owner, int32_t bin), const void* owner) {
    float* complex = base.complex.data;
    if (!complex) return;
    const float freqPerBin = base.freqPerBin;
    const int32_t last = base.fftFrameSize2;
    for (int32_t k = 0; k <= last; ++k) {
        const float d = kPitchTwoPi * ((synthFrequencies[k] - static_cast<float>(k) * freqPerBin) / freqPerBin) /
                            static_cast<float>(base.osamp) +
                        static_cast<float>(k) * base.expct;
        // Kept within one turn, so that the phase stays exact however long the signal runs.
        sumPhases[k] = std::remainder(sumPhases[k] + d, kPitchTwoPi);
    }
    for (int32_t i = 0; i < base._2fftFrameSize; ++i) complex[i] = 0.0f;
    // Each peak of the shifted magnitudes is one partial: it is written as the window's spectrum
    // around its frequency, with the neighbouring bins' phases locked to the peak's, so that the
    // frames add up to a steady tone whatever the ratio stretched or squeezed.
    for (int32_t k = 0; k <= last; ++k) {
        const float m = synthMagnitudes[k];
        if (!(m > 0.0f) || (k > 0 && !(m > synthMagnitudes[k - 1]))) continue;
        // A stretch repeats bins: a peak is where a run of equal magnitudes falls on its right.
        int32_t end = k;
        while (end < last && synthMagnitudes[end + 1] == m) ++end;
        if (end < last && !(m > synthMagnitudes[end + 1])) continue;
        const double centre = static_cast<double>(synthFrequencies[k]) / freqPerBin;
        const float ratio = frequencyRatio(owner, k);
        if (!std::isfinite(centre) || !(ratio > 0.0f)) continue;
        // The magnitude is that of the analysed bin this one was taken from: the window's
        // spectrum as far from the partial's own frequency there. Further than a bin and a half
        // that bin held no partial's peak, and the magnitude is written as it is.
        const double offset = static_cast<double>(round1(static_cast<float>(k) / ratio)) - centre / ratio;
        const double amplitude = std::fabs(offset) <= kLargestPeakOffset ? m / hannSpectrum(offset) : m;
        const double nearest = std::nearbyint(centre);
        if (!(nearest >= 0.0 && nearest <= last)) continue;
        const auto anchor = static_cast<int32_t>(nearest);
        const float phase = sumPhases[anchor];
        const float re = std::cos(phase), im = std::sin(phase);
        const int32_t from = anchor - kPeakReach < 0 ? 0 : anchor - kPeakReach;
        const int32_t to = anchor + kPeakReach > last ? last : anchor + kPeakReach;
        for (int32_t b = from; b <= to; ++b) {
            const bool odd = ((b - anchor) & 1) != 0;
            const auto g = static_cast<float>(amplitude * hannSpectrum(b - centre)) * (odd ? -1.0f : 1.0f);
            complex[2 * b] += g * re;
            complex[2 * b + 1] += g * im;
            sumPhases[b] = odd ? std::remainder(phase + static_cast<float>(kPitchPi), kPitchTwoPi) : phase;
        }
    }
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
    synthesizeShifted(
        *this, synthMagnitudes.data, synthFrequencies.data, sumPhases.data,
        [](const void* ratio, int32_t) { return *static_cast<const float*>(ratio); }, &r);
}

}  // namespace SPECTRO
