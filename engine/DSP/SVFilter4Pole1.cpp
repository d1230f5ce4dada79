#include "engine/DSP/SVFilter4Pole1.h"

#include <cmath>
#include <complex>
#include <numbers>

#include "engine/EngineGlobals.h"

namespace {
using kivo::kRelaxed;
// The rate the stored cutoff values are meant for.
constexpr double kReferenceRate = 48000.0;

// Coefficients that give the filter at `rate` the poles it has at the reference rate, mapped
// through the analog plane (z = exp(s / rate)), so its corner and damping stay in hertz. The
// poles of a stage are the roots of z^2 - (2 - f^2 - f q) z + (1 - f q). Corners above a sixth
// of the rate are moved down to it, which keeps the coefficients within what the reference
// rate uses.
void coefficientsForRate(float& f, float& q, float rate) {
    if (!(rate > 0.0f) || static_cast<double>(rate) == kReferenceRate) return;
    using C = std::complex<double>;
    const double fd = f, qd = q;
    const double b = 2.0 - fd * fd - fd * qd;
    const double c = 1.0 - fd * qd;
    const C root = std::sqrt(C(b * b - 4.0 * c, 0.0));
    const C poles[2] = {(b + root) * 0.5, (b - root) * 0.5};
    const double limit = std::numbers::pi / 3.0;
    C moved[2];
    for (int i = 0; i < 2; ++i) {
        if (std::abs(poles[i]) == 0.0) return;
        C s = std::log(poles[i]) * kReferenceRate / static_cast<double>(rate);
        if (std::fabs(s.imag()) > limit) s *= limit / std::fabs(s.imag());
        moved[i] = std::exp(s);
    }
    const double nb = (moved[0] + moved[1]).real();
    const double nc = (moved[0] * moved[1]).real();
    const double f2 = 1.0 + nc - nb;
    if (!(f2 > 0.0)) return;
    const double nf = std::sqrt(f2);
    f = static_cast<float>(nf);
    q = static_cast<float>((1.0 - nc) / nf);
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
    float frequency = m;
    float damping = 1.0f / (t * (1.0f + (1.0f - m)) * 25.0f);
    coefficientsForRate(frequency, damping, fSamplerate.load(kRelaxed));
    cq.store(damping, kRelaxed);
    cf.store(frequency, kRelaxed);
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
