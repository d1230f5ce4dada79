/*
 * Sets up and recombines the three-band splitter. Cutoffs go to one low-pass and one high-pass
 * filter per channel, and mix or mixBlend weight the band arrays that split fills and add them
 * into the output.
 */
#include "engine/DSP/BandSplitFilter3.h"

#include "engine/EngineGlobals.h"


namespace {
using kivo::kRelaxed;
}

BandSplitFilter3::BandSplitFilter3() {
    setSamplerate(48000.0f);
    reset();
    // cutoff1 is set while fCutoff2 still holds its initial 0.666, so neither clamp alters the
    // defaults.
    setCutoff1(0.333f);
    setCutoff2(0.666f);
}

void BandSplitFilter3::setSamplerate(float rate) {
    fSamplerate = rate;
    hpf[0].setSamplerate(rate);
    hpf[1].setSamplerate(rate);
    lpf[0].setSamplerate(rate);
    lpf[1].setSamplerate(rate);
}

void BandSplitFilter3::reset() { init(); }

void BandSplitFilter3::init() {
    clear();
    hpf[0].reset();
    hpf[1].reset();
    lpf[0].reset();
    lpf[1].reset();
}

void BandSplitFilter3::clear() {
    for (int ch = 0; ch < 2; ++ch) {
        for (uint32_t i = 0; i < kMaxFrames; ++i) {
            bufferLP[ch][i] = 0.0f;
            bufferHP[ch][i] = 0.0f;
            bufferBP[ch][i] = 0.0f;
        }
    }
}

void BandSplitFilter3::setCutoff1(float c) {
    if (!(c >= 0.0f && c <= 1.0f)) return;
    const float upper = fCutoff2.load(kRelaxed);
    // Values above cutoff2 are clamped rather than rejected: with cutoff2 at 0.5, a request of 0.7
    // stores 0.5.
    if (c > upper) c = upper;
    fCutoff1.store(c, kRelaxed);
    lpf[0].setCutoff(c);
    lpf[1].setCutoff(c);
}

void BandSplitFilter3::setCutoff2(float c) {
    if (!(c >= 0.0f && c <= 1.0f)) return;
    const float lower = fCutoff1.load(kRelaxed);
    if (c < lower) c = lower;
    fCutoff2.store(c, kRelaxed);
    hpf[0].setCutoff(c);
    hpf[1].setCutoff(c);
}

bool BandSplitFilter3::stateIsFinite() const noexcept {
    float sum = 0.0f;
    for (const SVFilter4Pole1* f : {&hpf[0], &hpf[1], &lpf[0], &lpf[1]}) {
        const SVFilter4Pole1::State s = f->getState();
        // x - x is 0 for a finite x and NaN for an infinity or NaN, and any NaN leaves the sum
        // unequal to 0.
        sum += (s.b - s.b) + (s.r - s.r);
    }
    return sum == 0.0f;
}

void BandSplitFilter3::mix(float* outLeft, float* outRight, uint32_t frames) noexcept {
    // At most kMaxFrames are written, whatever frames says. The band gains are read once for the
    // whole block.
    const uint32_t n = frames < kMaxFrames ? frames : kMaxFrames;
    const float gLP = fGainLP;
    const float gBP = fGainBP;
    const float gHP = fGainHP;
    for (uint32_t i = 0; i < n; ++i)
        outLeft[i] = bufferLP[0][i] * gLP + bufferBP[0][i] * gBP + bufferHP[0][i] * gHP;
    for (uint32_t i = 0; i < n; ++i)
        outRight[i] = bufferLP[1][i] * gLP + bufferBP[1][i] * gBP + bufferHP[1][i] * gHP;
}

void BandSplitFilter3::mixBlend(float* left, float* right, float wet, float dry, uint32_t frames) noexcept {
    const uint32_t n = frames < kMaxFrames ? frames : kMaxFrames;
    const float gLP = fGainLP;
    const float gBP = fGainBP;
    const float gHP = fGainHP;
    // With wet 1 and dry 0, this gives the result of mix.
    for (uint32_t i = 0; i < n; ++i)
        left[i] = (bufferLP[0][i] * gLP + bufferBP[0][i] * gBP + bufferHP[0][i] * gHP) * wet + left[i] * dry;
    for (uint32_t i = 0; i < n; ++i)
        right[i] = (bufferLP[1][i] * gLP + bufferBP[1][i] * gBP + bufferHP[1][i] * gHP) * wet + right[i] * dry;
}
