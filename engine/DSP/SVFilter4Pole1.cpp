#include "engine/DSP/SVFilter4Pole1.h"

#include <cmath>
#include <numbers>

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
// The rate the stored cutoff values are meant for.
constexpr double kReferenceRate = 48000.0;

// The frequency coefficient that puts the filter's corner at the same frequency in hertz at
// `rate` as `f` does at the reference rate (f = 2 sin(pi fc / rate)). Capped at 1, the
// largest coefficient the reference rate uses, so the corner stays well below Nyquist.
float coefficientForRate(float f, float rate) {
    if (!(rate > 0.0f) || static_cast<double>(rate) == kReferenceRate) return f;
    const double hertz = kReferenceRate / std::numbers::pi * std::asin(static_cast<double>(f) * 0.5);
    const double moved = 2.0 * std::sin(std::numbers::pi * std::min(hertz / static_cast<double>(rate), 1.0 / 6.0));
    return static_cast<float>(moved);
}
}  // namespace

void SVFilter4Pole1::setSamplerate(float rate) {
    fSamplerate.store(rate, kRelaxed);
    // Force the coefficients to be worked out again for the new rate.
    cutoff.store(-1.0f, kRelaxed);
    processParameters();
}

SVFilter4Pole1::SVFilter4Pole1() { init(); }

void SVFilter4Pole1::setCutoff(float c) {
    fCutoff.store(c, kRelaxed);
    processParameters();
}

void SVFilter4Pole1::processParameters() {
    float m = Modulator::getValueFrequencyScaled(fCutoff.load(kRelaxed));
    if (static_cast<double>(m) < 0.0012)
        m = 0.0012f;
    else if (m > 1.0f)
        m = 1.0f;
    float r = fResonance.load(kRelaxed);
    if (r < 0.0f) r = 0.0f;
    if (r > 1.0f) r = 1.0f;
    if (cutoff.load(kRelaxed) == m && resonance.load(kRelaxed) == r) return;
    cutoff.store(m, kRelaxed);
    resonance.store(r, kRelaxed);
    const float t = r * r + 0.05f;
    booster.store(0.7f + (1.0f - t), kRelaxed);
    // The damping keeps its value from the reference rate; only the frequency moves.
    cq.store(1.0f / (t * (1.0f + (1.0f - m)) * 25.0f), kRelaxed);
    cf.store(coefficientForRate(m, fSamplerate.load(kRelaxed)), kRelaxed);
}

void SVFilter4Pole1::zeroFields() {
    cutoff.store(0.0f, kRelaxed);
    resonance.store(0.0f, kRelaxed);
    booster.store(0.0f, kRelaxed);
    cf.store(0.0f, kRelaxed);
    cq.store(0.0f, kRelaxed);
    b1 = r1 = b2 = r2 = b3 = r3 = b4 = r4 = 0.0f;
}

void SVFilter4Pole1::init() {
    zeroFields();
    reset();
}

void SVFilter4Pole1::reset() {
    zeroFields();
    fMode = 0.0f;
    fCutoff.store(0.5f, kRelaxed);
    fResonance.store(0.0f, kRelaxed);
    processParameters();
}

// All stages take the same input and coefficients and are zeroed together, so every stage
// that runs equals stage 1: it is computed once and copied.
void SVFilter4Pole1::setState(State s) {
    b1 = s.b;
    r1 = s.r;
    if (fPoles > 1.0f) b2 = s.b, r2 = s.r;
    if (fPoles > 2.0f) b3 = s.b, r3 = s.r;
    if (fPoles > 3.0f) b4 = s.b, r4 = s.r;
}

float SVFilter4Pole1::getB(int k) const {
    switch (k) {
        case 1: return b1;
        case 2: return b2;
        case 3: return b3;
        case 4: return b4;
        default: return 0.0f;
    }
}

float SVFilter4Pole1::getR(int k) const {
    switch (k) {
        case 1: return r1;
        case 2: return r2;
        case 3: return r3;
        case 4: return r4;
        default: return 0.0f;
    }
}

float SVFilter4Pole1::processSampleHP(float sample) {
    const Coefficients c = getCoefficients();
    State s = getState();
    const float high = step(0.5f * sample, s.b, s.r, c.cf, c.cq);
    setState(s);
    return c.booster * high;
}

float SVFilter4Pole1::processSampleLP(float sample) {
    const Coefficients c = getCoefficients();
    State s = getState();
    step(0.5f * sample, s.b, s.r, c.cf, c.cq);
    setState(s);
    return c.booster * s.r;
}

void SVFilter4Pole1::processSampleHP(const float* in, float* out, float* rest) {
    const float x = *in;
    const float y = processSampleHP(x);
    *out = y;
    *rest = x - y;
}

void SVFilter4Pole1::processSampleLP(const float* in, float* out, float* rest) {
    const float x = *in;
    const float y = processSampleLP(x);
    *out = y;
    *rest = x - y;
}

void SVFilter4Pole1::processBufferHP(const float* in, float* out, float* rest, int n) {
    for (int i = 0; i < n; ++i) processSampleHP(in + i, out + i, rest + i);
}

void SVFilter4Pole1::processBufferLP(const float* in, float* out, float* rest, int n) {
    for (int i = 0; i < n; ++i) processSampleLP(in + i, out + i, rest + i);
}
