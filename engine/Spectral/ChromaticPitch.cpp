/*
 * Alters the spectrum per tone with a ratio table indexed like filterBands. Each hop, onComplex
 * picks by mode a pitch shift, a magnitude scaling, a gain on the analysed phases or the inherited
 * chromatic filter, and the result is resynthesised. Modes 0 to 2 rebuild the spectrum from the
 * last analysis through prepareSynthesis. They therefore need the chromatic index and the synth
 * buffers that init sizes to fftFrameSize2 + 1. The range and outside setters keep pitches in step
 * with the filter gains.
 */
#include "engine/Spectral/ChromaticPitch.h"

#include <cmath>

#include "engine/Spectral/PitchShifter.h"

namespace SPECTRO {

ChromaticPitch::ChromaticPitch(int32_t frameSize, int32_t overlap, float rate)
    : ChromaticFilter(frameSize, overlap, rate) {
    // Ratio 1 leaves every tone where it is.
    for (float& p : pitches) p = 1.0f;
    // A qualified call, because the base constructor only ran its own sizing; this adds the synth
    // buffers.
    ChromaticPitch::init();
}

ChromaticPitch::~ChromaticPitch() = default;

void ChromaticPitch::init() {
    ChromaticFilter::init();
    synthFrequencies.ensure(fftFrameSize2 + 1);
    synthMagnitudes.ensure(fftFrameSize2 + 1);
    sumPhases.ensure(fftFrameSize2 + 1);
}

float ChromaticPitch::pitchRatio(float r, float d) {
    // Positive r gives r * d: r 2 with d 1 gives 2, and r 0.5 with d 0.5 gives 0.25.
    if (r > 0.0f) return 1.0f + (r * d - 1.0f);
    // Negative r gives 1 + r + 1/d: r -0.5 with d 1 gives 1.5.
    if (r < 0.0f) return 1.0f + (r + 1.0f / d);
    return 1.0f;
}

void ChromaticPitch::setChromaticPitch(int32_t note, float ratio, float depth) {
    if (!validNote(note)) return;
    pitches[note + 3] = pitchRatio(ratio, depth);
}

void ChromaticPitch::setChromaticPitches(const float* ratios, float depth) {
    if (!ratios) return;
    for (int32_t t = 3; t <= 130; ++t) pitches[t] = pitchRatio(ratios[t], depth);
}

void ChromaticPitch::setOutsideRange(float gain) {
    ChromaticFilter::setOutsideRange(gain);
    // Tones outside the note range take the same value as ratio that they take as gain.
    for (int32_t t = 0; t < 3; ++t) pitches[t] = gain;
    for (int32_t t = 131; t < Scala::kTones; ++t) pitches[t] = gain;
}

void ChromaticPitch::setChromaticFilterRange(int32_t from, int32_t to, float outside) {
    ChromaticFilter::setChromaticFilterRange(from, to, outside);
    for (int32_t t = 3; t <= 130; ++t)
        if (removedByRange(t, from, to)) pitches[t] = 0.0f;
    setOutsideRange(outside);
}

void ChromaticPitch::onBufferReady() {
    // Unless the update rate is wanted or mode 4 is set, every hop is analysed, because modes 0 to
    // 2 rebuild the spectrum from the analysed magnitudes.
    if (!useUpdateRate && mode != 4) {
        buffer2complex(nullptr, complex.data);
        complex2frequencies(complex.data);
        complex2buffer(complex.data, nullptr);
        return;
    }
    buffer2complex(nullptr, complex.data);
    // Skipped hops are still resynthesised; modes 0 to 2 then rebuild them from the previous
    // analysis.
    if (analysesBuffer(nextSkip())) complex2frequencies(complex.data);
    complex2buffer(complex.data, nullptr);
}

void ChromaticPitch::onComplex(float* data) {
    (void)data;
    switch (mode) {
        case 0: shiftPitches(); break;
        case 1: shiftMagnitudes(); break;
        case 2: filter2(); break;
        case 3: filter(complex.data); break;
        // Mode 4 and any other value leave the transformed frame untouched, so it is resynthesised
        // unchanged.
        default: break;
    }
}

bool ChromaticPitch::prepareSynthesis() {
    // Without sorting there is no tone per bin: the spectrum stays as it is.
    if (!chromaticIndex || !magnitudes.data || !frequencies.data || !phases.data || !complex.data ||
        !synthMagnitudes.data || !synthFrequencies.data || !sumPhases.data)
        return false;
    // The DC bin is silenced, and the cleared synth buffers leave every bin the loops skip silent.
    magnitudes.data[0] = 0.0f;
    frequencies.data[0] = 0.0f;
    synthMagnitudes.clear();
    synthFrequencies.clear();
    return true;
}

void ChromaticPitch::shiftBins(float minimumRatio, bool scaleFrequencies) {
    if (!prepareSynthesis()) return;
    const float half = fSamplerate * 0.5f;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        const float p = pitches[chromaticIndex[k]];
        // Tones whose ratio is at or below the floor (0.01 in mode 0, 0 in mode 1) stay silent.
        if (p <= minimumRatio) continue;
        const int64_t j = scaleFrequencies ? shiftedSource(magnitudes.data, fftFrameSize2, k, p)
                                           : round1(static_cast<float>(k) / p);
        if (j < 0 || j > fftFrameSize2) continue;
        const float f = scaleFrequencies ? frequencies.data[j] * p : frequencies.data[j];
        // Partials moved above Nyquist are dropped. At 48 kHz, a 15 kHz partial with ratio 2 lands
        // at 30 kHz, above the 24 kHz limit.
        if (f > half) continue;
        // Mode 0 moves the frequency and keeps the magnitude; mode 1 keeps the frequency and
        // multiplies the magnitude by p.
        synthMagnitudes.data[k] = scaleFrequencies ? magnitudes.data[j] : magnitudes.data[j] * p;
        synthFrequencies.data[k] = f;
    }
    // Unary plus turns each captureless lambda into a plain function pointer, and the object is
    // passed through the void owner pointer. The callback repeats the source-bin choice for
    // synthesizeShifted and returns p in mode 0 and 1 in mode 1.
    ShiftSource shiftOf = scaleFrequencies ? +[](const void* owner, int32_t k, int64_t& source) {
        const auto* self = static_cast<const ChromaticPitch*>(owner);
        const float p = self->pitches[self->chromaticIndex[k]];
        source = shiftedSource(self->magnitudes.data, self->fftFrameSize2, k, p);
        return p;
    } : +[](const void* owner, int32_t k, int64_t& source) {
        const auto* self = static_cast<const ChromaticPitch*>(owner);
        source = round1(static_cast<float>(k) / self->pitches[self->chromaticIndex[k]]);
        return 1.0f;
    };
    synthesizeShifted(*this, synthMagnitudes.data, synthFrequencies.data, sumPhases.data, shiftOf, this);
}

void ChromaticPitch::shiftPitches() { shiftBins(0.01f, true); }

void ChromaticPitch::shiftMagnitudes() { shiftBins(0.0f, false); }

void ChromaticPitch::filter2() {
    if (!prepareSynthesis()) return;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        const float p = pitches[chromaticIndex[k]];
        // The ratio acts as a plain gain. The frequency and the analysed phase are kept, so no
        // phase accumulation is needed.
        synthMagnitudes.data[k] = p * magnitudes.data[k];
        synthFrequencies.data[k] = frequencies.data[k];
        complex.data[2 * k] = synthMagnitudes.data[k] * std::cos(phases.data[k]);
        complex.data[2 * k + 1] = synthMagnitudes.data[k] * std::sin(phases.data[k]);
    }
    // Bins above Nyquist, at float indices N + 2 up to 2N, are zeroed. With N 8 that is floats
    // 10..15, which are bins 5..7.
    for (int32_t i = fftFrameSize + 2; i < _2fftFrameSize; ++i) complex.data[i] = 0.0f;
}

}  // namespace SPECTRO
