#include "engine/Spectral/PitchShifter.h"

#include <cmath>

namespace SPECTRO {

namespace {

constexpr float kPitchTwoPi = 6.2831855f;
constexpr double kPitchPi = 3.141592653589793;
// Bins on each side of a peak's centre that its partial is written into.
constexpr int32_t kPeakReach = 3;
// Farthest a partial's frequency lies from the analysed peak it was found in, in bins; a bin
// further away held no partial's peak.
constexpr double kLargestPeakOffset = 1.5;

// The Hann window's spectrum `offset` bins from a partial's frequency, relative to its centre:
// sin(pi x) / (pi x (1 - x^2)). Its sign alternates with the bin, which the caller adds.
float hannSpectrum(double offset) {
    const double x = std::fabs(offset);
    if (x < 1e-4) return 1.0f;
    if (std::fabs(x - 1.0) < 1e-4) return 0.5f;
    return static_cast<float>(std::sin(kPitchPi * x) / (kPitchPi * x * (1.0 - x * x)));
}

// One partial of the shifted spectrum: an output bin whose analysed bin is a peak.
struct ShiftedPeak {
    int32_t bin = 0;      // output bin
    int32_t anchor = 0;   // bin whose running phase the partial carries
    double centre = 0.0;  // frequency in bins
    double amplitude = 0.0;
};

// Whether analysed bin j is a peak of the analysed magnitudes.
bool analysedPeak(const float* magnitudes, int32_t last, int64_t j) {
    if (j < 0 || j > last) return false;
    const float m = magnitudes[j];
    return m > 0.0f && (j == 0 || m > magnitudes[j - 1]) && (j == last || !(m < magnitudes[j + 1]));
}

// Finds the first partial at or above output bin `from`: the first output bin that takes an
// analysed peak, so that a stretch that repeats the peak still gives one partial.
bool findShiftedPeak(const FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies,
                     ShiftSource shiftOf, const void* owner, int32_t from, ShiftedPeak& peak) {
    const int32_t last = base.fftFrameSize2;
    const float* magnitudes = base.magnitudes.data;
    int64_t previous = -1;
    if (from > 0 && synthMagnitudes[from - 1] > 0.0f) shiftOf(owner, from - 1, previous);
    for (int32_t k = from; k <= last; ++k) {
        if (!(synthMagnitudes[k] > 0.0f)) {
            previous = -1;
            continue;
        }
        int64_t j = -1;
        const float ratio = shiftOf(owner, k, j);
        const bool first = j != previous;
        previous = j;
        if (!first || !analysedPeak(magnitudes, last, j)) continue;
        const double centre = static_cast<double>(synthFrequencies[k]) / base.freqPerBin;
        if (!std::isfinite(centre) || !(ratio > 0.0f)) continue;
        const double nearest = std::nearbyint(centre);
        if (!(nearest >= 0.0 && nearest <= last)) continue;
        // The magnitude is that of the analysed bin: the window's spectrum as far from the
        // partial's own frequency there. Further than a bin and a half that bin held no
        // partial's peak, and the magnitude is written as it is.
        const double offset = static_cast<double>(j) - centre / ratio;
        const double m = synthMagnitudes[k];
        peak.bin = k;
        peak.anchor = static_cast<int32_t>(nearest);
        peak.centre = centre;
        peak.amplitude = std::fabs(offset) <= kLargestPeakOffset ? m / hannSpectrum(offset) : m;
        return true;
    }
    return false;
}

}  // namespace

int64_t shiftedSource(const float* magnitudes, int32_t last, int32_t k, float ratio) {
    const int64_t nearest = round1(static_cast<float>(k) / ratio);
    if (!(ratio < 1.0f) || nearest < 0 || nearest > last) return nearest;
    int64_t strongest = nearest;
    for (int64_t j = nearest - 1; j >= 0 && round1(static_cast<float>(j) * ratio) == k; --j)
        if (magnitudes[j] > magnitudes[strongest]) strongest = j;
    for (int64_t j = nearest + 1; j <= last && round1(static_cast<float>(j) * ratio) == k; ++j)
        if (magnitudes[j] > magnitudes[strongest]) strongest = j;
    return strongest;
}

void synthesizeShifted(FFTBase& base, const float* synthMagnitudes, const float* synthFrequencies, float* sumPhases,
                       ShiftSource shiftOf, const void* owner) {
    float* complex = base.complex.data;
    if (!complex) return;
    const float freqPerBin = base.freqPerBin;
    const int32_t last = base.fftFrameSize2;
    for (int32_t k = 0; k <= last; ++k) {
        const float d = kPitchTwoPi * ((synthFrequencies[k] - static_cast<float>(k) * freqPerBin) / freqPerBin) /
                            static_cast<float>(base.osamp) +
                        static_cast<float>(k) * base.expct;
        // Kept within one turn, so that the phase stays exact however long the signal runs; a
        // phase spoilt by input that was not finite starts again from 0.
        const float phase = std::remainder(sumPhases[k] + d, kPitchTwoPi);
        sumPhases[k] = std::isfinite(phase) ? phase : 0.0f;
    }
    for (int32_t i = 0; i < base._2fftFrameSize; ++i) complex[i] = 0.0f;
    // Each analysed peak is one partial where it lands: it is written as the window's spectrum
    // around its frequency, and the bins of its region (those nearer its frequency than a
    // neighbouring peak's) take its phase, so that the frames add up to a steady tone whatever
    // the ratio stretched or squeezed. A peak never changes the phase of another's region.
    ShiftedPeak peak, next;
    bool found = findShiftedPeak(base, synthMagnitudes, synthFrequencies, shiftOf, owner, 0, peak);
    int32_t regionFrom = 0;
    int32_t previousAnchor = -1;
    while (found) {
        // Two partials never share the bin that carries their phase.
        if (peak.anchor <= previousAnchor) peak.anchor = previousAnchor + 1;
        if (peak.anchor > last) break;
        found = findShiftedPeak(base, synthMagnitudes, synthFrequencies, shiftOf, owner, peak.bin + 1, next);
        int32_t regionTo = last;
        if (found) {
            if (next.anchor <= peak.anchor) next.anchor = peak.anchor + 1;
            const double middle = std::floor(0.5 * (peak.centre + next.centre));
            regionTo = middle < peak.anchor ? peak.anchor
                       : middle >= next.anchor ? next.anchor - 1
                                               : static_cast<int32_t>(middle);
        }
        const int32_t anchor = peak.anchor;
        const float phase = sumPhases[anchor];
        const float re = std::cos(phase), im = std::sin(phase);
        const float opposite = std::remainder(phase + static_cast<float>(kPitchPi), kPitchTwoPi);
        const int32_t from = anchor - kPeakReach < 0 ? 0 : anchor - kPeakReach;
        const int32_t to = anchor + kPeakReach > last ? last : anchor + kPeakReach;
        for (int32_t b = from; b <= to; ++b) {
            const bool odd = ((b - anchor) & 1) != 0;
            const auto g = static_cast<float>(peak.amplitude * hannSpectrum(b - peak.centre)) * (odd ? -1.0f : 1.0f);
            complex[2 * b] += g * re;
            complex[2 * b + 1] += g * im;
            if (b >= regionFrom && b <= regionTo) sumPhases[b] = odd ? opposite : phase;
        }
        regionFrom = regionTo + 1;
        previousAnchor = anchor;
        peak = next;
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
        const int64_t j = shiftedSource(magnitudes.data, fftFrameSize2, k, r);
        if (j < 0 || j > fftFrameSize2) continue;
        const float f = frequencies.data[j] * r;
        if (f > fMaxFrequency) continue;
        synthMagnitudes.data[k] = magnitudes.data[j];
        synthFrequencies.data[k] = f;
    }
    // One ratio for every bin.
    struct Shift {
        const float* magnitudes;
        int32_t last;
        float ratio;
    } const shift{magnitudes.data, fftFrameSize2, r};
    synthesizeShifted(
        *this, synthMagnitudes.data, synthFrequencies.data, sumPhases.data,
        [](const void* owner, int32_t k, int64_t& source) {
            const auto* s = static_cast<const Shift*>(owner);
            source = shiftedSource(s->magnitudes, s->last, k, s->ratio);
            return s->ratio;
        },
        &shift);
}

}  // namespace SPECTRO
