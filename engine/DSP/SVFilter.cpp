/*
 * Filters a block in place through stages + 1 chained state-variable sections that share one
 * coefficient set. setFrequency, setQ, setType and setStages each recompute the coefficients. A
 * frequency jump of more than three times, or a move into or out of the band within 500 Hz of half
 * the rate, saves the old set, so the next process runs both sets and crossfades between them
 * across the block.
 */
#include "engine/DSP/SVFilter.h"

#include <cmath>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/EngineGlobals.h"

namespace {
using kivo::kPi;
using kivo::kLn10;
}  // namespace

SVFilter::SVFilter(unsigned char t, float f, float qu, unsigned char s)
    : scratch(std::make_unique<float[]>(kivo::kMaxPieceFrames)) {
    initialize(t, f, qu, s);
}

SVFilter::~SVFilter() = default;

void SVFilter::initialize(unsigned char t, float f, float qu, unsigned char s) {
    stages = s;
    type = t;
    frequency = f;
    q = qu;
    gain = 1.0f;
    outputGain = 1.0f;
    needsinterpolation = 0;
    firsttime = 1;
    // Caps stages so the chain never runs more than the kMaxStages + 1 sections that st holds.
    if (stages >= kMaxStages) stages = kMaxStages;
    cleanup();
    setFrequency_and_Q(f, qu);
}

void SVFilter::finalize(SVFilter*) {}

void SVFilter::cleanup() {
    for (auto& s : st) s = FStage{};
    abovenq = 0;
    oldabovenq = 0;
}

void SVFilter::computefiltercoefs() {
    if (type < 0 || type > 3) type = 0;
    // Normalised cutoff: 1000 Hz at 48000 Hz gives about 0.083, kept below 1.
    par.f = frequency / static_cast<float>(SAMPLE_RATE.load(std::memory_order_relaxed)) * 4.0f;
    if (par.f > 0.99999f) par.f = 0.99999f;
    // Damping from Q: q = 1 gives 1 - 0.5 = 0.5, and with one stage the square root for two
    // sections gives about 0.71, spreading the damping across the chain.
    par.q = static_cast<float>(1.0 - std::atan(std::sqrt(q)) * 2.0 / kPi);
    par.q = static_cast<float>(std::pow(static_cast<double>(par.q), 1.0 / (stages + 1)));
    par.q_sqrt = std::sqrt(par.q);
}

void SVFilter::setFrequency(float f) {
    // Frequencies below 0.1 Hz and NaN both become 0.1.
    if (!(f >= 0.1f)) f = 0.1f;
    float ratio = frequency / f;
    if (ratio < 1.0f) ratio = 1.0f / ratio;
    oldabovenq = abovenq;
    abovenq = f > static_cast<float>(SAMPLE_RATE.load(std::memory_order_relaxed) / 2 - 500) ? 1 : 0;
    if (ratio > 3.0f || oldabovenq != abovenq) {
        // The first call after initialize has no earlier block to fade from.
        if (firsttime == 0) needsinterpolation = 1;
        ipar = par;
    }
    frequency = f;
    computefiltercoefs();
    firsttime = 0;
}

void SVFilter::setFrequency_and_Q(float f, float qu) {
    q = qu;
    setFrequency(f);
}

void SVFilter::setQ(float qu) {
    q = qu;
    computefiltercoefs();
}

void SVFilter::setGain(float decibels) {
    gain = static_cast<float>(std::exp(decibels * kLn10 / 20.0));
    computefiltercoefs();
}

void SVFilter::setType(int t) {
    type = t;
    computefiltercoefs();
}

void SVFilter::setStages(int s) {
    if (s >= kMaxStages) s = kMaxStages - 1;
    if (s < 0) s = 0;
    stages = s;
    cleanup();
    computefiltercoefs();
}

void SVFilter::singlefilterout(float* s, int n, FStage& x, const FParams& p) const {
    FStage v = x;
    const float f = p.f, qq = p.q, qr = p.q_sqrt;
    for (int i = 0; i < n; ++i) {
        // The input is scaled by the square root of the damping; low, high and band update in this
        // order, each one using the values just computed.
        v.low = v.low + f * v.band;
        v.high = qr * s[i] - v.low - qq * v.band;
        v.band = v.band + f * v.high;
        v.notch = v.high + v.low;
        switch (type) {
            case 1: s[i] = v.high; break;
            case 2: s[i] = v.band; break;
            case 3: s[i] = v.notch; break;
            default: s[i] = v.low; break;
        }
    }
    // The state is written back, so the next block continues where this one stopped.
    x = v;
}

void SVFilter::process(float* samples) {
    const int n = kivo::blockFrames();
    float* const old = scratch.get();
    if (needsinterpolation != 0) {
        std::memcpy(old, samples, sizeof(float) * static_cast<size_t>(n));
        // The sections' states run through the block here and again below.
        for (int i = 0; i < stages + 1; ++i) singlefilterout(old, n, st[i], ipar);
    }
    for (int i = 0; i < stages + 1; ++i) singlefilterout(samples, n, st[i], par);
    if (needsinterpolation != 0) {
        for (int i = 0; i < n; ++i) {
            // Linear fade from the old coefficients' output to the new, weight 0 at the first
            // sample.
            const float w = static_cast<float>(i) / static_cast<float>(n);
            samples[i] = old[i] * (1.0f - w) + samples[i] * w;
        }
        needsinterpolation = 0;
    }
    const float g = outputGain;
    for (int i = 0; i < n; ++i) samples[i] *= g;
}
