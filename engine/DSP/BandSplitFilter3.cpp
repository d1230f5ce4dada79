#include "engine/DSP/BandSplitFilter3.h"

#include "engine/EngineGlobals.h"

namespace {
using kivo::kRelaxed;
}

BandSplitFilter3::BandSplitFilter3() {
    setSamplerate(48000.0f);
    reset();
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

// The four filter chains run interleaved per sample so their dependent updates overlap; each
// filter still sees exactly the sample sequence of a channel-by-channel pass.
void BandSplitFilter3::split(const float* left, const float* right, uint32_t frames) noexcept {
    const uint32_t n = frames < kMaxFrames ? frames : kMaxFrames;

    const SVFilter4Pole1::Coefficients hl = hpf[0].getCoefficients();
    const SVFilter4Pole1::Coefficients hr = hpf[1].getCoefficients();
    const SVFilter4Pole1::Coefficients ll = lpf[0].getCoefficients();
    const SVFilter4Pole1::Coefficients lr = lpf[1].getCoefficients();
    SVFilter4Pole1::State shl = hpf[0].getState();
    SVFilter4Pole1::State shr = hpf[1].getState();
    SVFilter4Pole1::State sll = lpf[0].getState();
    SVFilter4Pole1::State slr = lpf[1].getState();

    float* const lpL = bufferLP[0];
    float* const lpR = bufferLP[1];
    float* const bpL = bufferBP[0];
    float* const bpR = bufferBP[1];
    float* const hpL = bufferHP[0];
    float* const hpR = bufferHP[1];

    for (uint32_t i = 0; i < n; ++i) {
        const float xl = left[i];
        const float xr = right[i];

        const float yhl = hl.booster * SVFilter4Pole1::step(0.5f * xl, shl.b, shl.r, hl.cf, hl.cq);
        const float yhr = hr.booster * SVFilter4Pole1::step(0.5f * xr, shr.b, shr.r, hr.cf, hr.cq);
        const float restL = xl - yhl;
        const float restR = xr - yhr;

        SVFilter4Pole1::step(0.5f * restL, sll.b, sll.r, ll.cf, ll.cq);
        SVFilter4Pole1::step(0.5f * restR, slr.b, slr.r, lr.cf, lr.cq);
        const float yll = ll.booster * sll.r;
        const float ylr = lr.booster * slr.r;

        hpL[i] = yhl;
        hpR[i] = yhr;
        lpL[i] = yll;
        lpR[i] = ylr;
        bpL[i] = restL - yll;
        bpR[i] = restR - ylr;
    }

    hpf[0].setState(shl);
    hpf[1].setState(shr);
    lpf[0].setState(sll);
    lpf[1].setState(slr);
}

bool BandSplitFilter3::stateIsFinite() const noexcept {
    float sum = 0.0f;
    for (const SVFilter4Pole1* f : {&hpf[0], &hpf[1], &lpf[0], &lpf[1]}) {
        const SVFilter4Pole1::State s = f->getState();
        sum += (s.b - s.b) + (s.r - s.r);
    }
    return sum == 0.0f;
}

void BandSplitFilter3::mix(float* outLeft, float* outRight, uint32_t frames) noexcept {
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
    for (uint32_t i = 0; i < n; ++i)
        left[i] = (bufferLP[0][i] * gLP + bufferBP[0][i] * gBP + bufferHP[0][i] * gHP) * wet + left[i] * dry;
    for (uint32_t i = 0; i < n; ++i)
        right[i] = (bufferLP[1][i] * gLP + bufferBP[1][i] * gBP + bufferHP[1][i] * gHP) * wet + right[i] * dry;
}
