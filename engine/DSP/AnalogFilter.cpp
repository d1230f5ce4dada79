/*
 * Runs stages + 1 identical direct-form sections over each block in place, using coefficients that
 * computefiltercoefs rebuilds from type, frequency, Q and gain whenever a setter changes one of
 * them. When setFrequency moves the frequency by more than a factor of 3, or across the limit just
 * below half the sample rate, it copies the current coefficients and histories into the old*
 * fields. The next process then runs both filters and blends from old to new over that one block.
 * H and sectionPower read the same coefficients without changing any state.
 */
#include "engine/DSP/AnalogFilter.h"

#include <cmath>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/EngineGlobals.h"

namespace {
constexpr double kTwoPi = 6.2831853072;
using kivo::kLn10;
// Least per-section Q of the two-pole formulas, which divide by it.
constexpr float kMinSectionQ = 0.01f;
}  // namespace

AnalogFilter::AnalogFilter(unsigned char t, float f, float qu, unsigned char st)
    : scratch(std::make_unique<float[]>(kivo::kMaxPieceFrames)) {
    initialize(t, f, qu, st);
}

AnalogFilter::~AnalogFilter() = default;

void AnalogFilter::initialize(unsigned char t, float f, float qu, unsigned char st) {
    stages = st;
    for (int i = 0; i < 3; ++i) c[i] = d[i] = oldc[i] = oldd[i] = 0.0f;
    type = t;
    frequency = f;
    q = qu;
    gain = 1.0f;
    if (stages >= kMaxStages) stages = kMaxStages;
    cleanup();
    firsttime = 0;
    abovenq = 0;
    oldabovenq = 0;
    setFrequency_and_Q(f, qu);
    // frequency already equals f, so the call above saw a ratio of 1. Setting firsttime to 1 makes
    // the next setFrequency save the old state but start no crossfade, and that call sets
    // firsttime back to 0.
    firsttime = 1;
    d[0] = 0.0f;
    outputGain = 1.0f;
}

void AnalogFilter::finalize(AnalogFilter*) {}

void AnalogFilter::cleanup() {
    for (int i = 0; i < kMaxStages + 1; ++i) {
        x[i] = FStage{};
        y[i] = FStage{};
        oldx[i] = x[i];
        oldy[i] = y[i];
    }
    needsinterpolation = 0;
}

// Fills c, d and order for one section. The loop runs a second time only when type was outside
// 0..8 and has just been reset to 0.
void AnalogFilter::computefiltercoefs() {
    const int fh = SAMPLE_RATE.load(std::memory_order_relaxed) / 2;
    const double fs = SAMPLE_RATE.load(std::memory_order_relaxed);
    for (;;) {
        bool zerocoefs = false;
        float freq = frequency;
        // Frequencies within 500 Hz of half the sample rate are pinned there, and zerocoefs
        // selects each type's fallback coefficients. At 48000 Hz, anything above 23500 Hz is
        // pinned.
        if (freq > static_cast<float>(fh - 500)) {
            freq = static_cast<float>(fh - 500);
            zerocoefs = true;
        }
        if (static_cast<double>(freq) < 0.1) freq = 0.1f;
        if (q < 0.0f) q = 0.0f;

        float tmpq, tmpgain;
        if (stages == 0) {
            tmpq = q;
            tmpgain = gain;
        } else {
            // The cascade's Q (only when above 1) and its gain are shared out as the (stages +
            // 1)-th root per section. With stages 2, a Q of 8 gives sections of Q 2, and a gain of
            // 8 gives 2 each.
            const float power = static_cast<float>(1.0 / (stages + 1));
            tmpq = q > 1.0f ? std::pow(q, power) : q;
            tmpgain = std::pow(gain, power);
        }
        if (type > 8 || type < 0) {
            type = 0;
            continue;
        }
        if (type >= 2 && !(tmpq >= kMinSectionQ)) tmpq = kMinSectionQ;

        // The peak and shelf sections reach the square of this factor at their centre or plateau,
        // so they take the root of the set gain and the cascade has the gain that was set. The
        // shelves' slope term takes the root of this factor, so that a cut mirrors a boost.
        const double g = std::sqrt(tmpgain);
        const float omega = static_cast<float>(kTwoPi * freq / fs);
        const float sn = std::sin(omega);
        const float cs = std::cos(omega);
        double alpha, beta, tmp;
        // Zeroing first means that the high-pass and band-pass fallbacks, which set nothing,
        // output silence.
        for (int i = 0; i < 3; ++i) c[i] = d[i] = 0.0f;
        // Each section computes y = c0 x + c1 x[-1] + c2 x[-2] + d1 y[-1] + d2 y[-2], so d holds
        // the feedback terms with their sign already flipped. For example, d1 is +2 cos / (1 +
        // alpha).
        switch (type) {
            case 0:
            case 1: {
                // At 48000 Hz and 1000 Hz, e is about 0.877 and the low-pass c0 about 0.123, so c0
                // / (1 - e) is unity at DC. The high-pass taps cancel at DC because c0 + c1 = 0.
                // With zerocoefs, e is 0 and the low-pass passes its input.
                const double e = zerocoefs ? 0.0 : std::exp(-kTwoPi * freq / fs);
                if (type == 0) {
                    c[0] = static_cast<float>(1.0 - e);
                } else {
                    c[0] = static_cast<float>((1.0 + e) / 2.0);
                    c[1] = static_cast<float>(-(1.0 + e) / 2.0);
                }
                d[1] = static_cast<float>(e);
                order = 1;
                break;
            }
            case 2:
                if (zerocoefs) {
                    c[0] = 1.0f;
                } else {
                    alpha = sn / (2.0 * tmpq);
                    tmp = 1.0 + alpha;
                    c[0] = static_cast<float>((1.0 - cs) / 2.0 / tmp);
                    c[1] = static_cast<float>((1.0 - cs) / tmp);
                    c[2] = static_cast<float>((1.0 - cs) / 2.0 / tmp);
                    d[1] = static_cast<float>(2.0 * cs / tmp);
                    d[2] = static_cast<float>(-(1.0 - alpha) / tmp);
                }
                order = 2;
                break;
            case 3:
                if (!zerocoefs) {
                    alpha = sn / (2.0 * tmpq);
                    tmp = 1.0 + alpha;
                    c[0] = static_cast<float>((1.0 + cs) / 2.0 / tmp);
                    c[1] = static_cast<float>(-(1.0 + cs) / tmp);
                    c[2] = static_cast<float>((1.0 + cs) / 2.0 / tmp);
                    d[1] = static_cast<float>(2.0 * cs / tmp);
                    d[2] = static_cast<float>(-(1.0 - alpha) / tmp);
                }
                order = 2;
                break;
            case 4:
                if (!zerocoefs) {
                    alpha = sn / (2.0 * tmpq);
                    tmp = 1.0 + alpha;
                    const double root = std::sqrt(tmpq + 1.0f);
                    // Scaling by sqrt(Q + 1) sets the band-pass gain at the centre; for example, Q
                    // 3 gives 2 per section.
                    c[0] = static_cast<float>(alpha / tmp * root);
                    c[2] = static_cast<float>(-alpha / tmp * root);
                    d[1] = static_cast<float>(2.0 * cs / tmp);
                    d[2] = static_cast<float>(-(1.0 - alpha) / tmp);
                }
                order = 2;
                break;
            case 5:
                if (zerocoefs) {
                    c[0] = 1.0f;
                } else {
                    // alpha uses the square root of Q here, so a notch at Q 4 has the alpha the
                    // other types have at Q 2.
                    alpha = sn / (2.0 * static_cast<double>(std::sqrt(tmpq)));
                    tmp = 1.0 + alpha;
                    c[0] = static_cast<float>(1.0 / tmp);
                    c[1] = static_cast<float>(-2.0 * cs / tmp);
                    c[2] = static_cast<float>(1.0 / tmp);
                    d[1] = static_cast<float>(2.0 * cs / tmp);
                    d[2] = static_cast<float>(-(1.0 - alpha) / tmp);
                }
                order = 2;
                break;
            case 6:
                if (zerocoefs) {
                    c[0] = 1.0f;
                } else {
                    // The extra factor of 3 shrinks alpha, making the peak narrower than the
                    // band-pass at the same Q.
                    alpha = sn / (2.0 * tmpq * 3.0);
                    tmp = 1.0 + alpha / g;
                    c[0] = static_cast<float>((1.0 + alpha * g) / tmp);
                    c[1] = static_cast<float>(-2.0 * cs / tmp);
                    c[2] = static_cast<float>((1.0 - alpha * g) / tmp);
                    d[1] = static_cast<float>(2.0 * cs / tmp);
                    d[2] = static_cast<float>(-(1.0 - alpha / g) / tmp);
                }
                order = 2;
                break;
            case 7:
                if (zerocoefs) {
                    // At the pinned frequency the low shelf becomes a plain multiplication by the
                    // section gain, and the high shelf below becomes a pass-through.
                    c[0] = tmpgain;
                } else {
                    beta = static_cast<double>(std::sqrt(static_cast<float>(g)) / std::sqrt(tmpq) * sn);
                    tmp = (g + 1.0) + (g - 1.0) * cs + beta;
                    c[0] = static_cast<float>(g * ((g + 1.0) - (g - 1.0) * cs + beta) / tmp);
                    c[1] = static_cast<float>(2.0 * g * ((g - 1.0) - (g + 1.0) * cs) / tmp);
                    c[2] = static_cast<float>(g * ((g + 1.0) - (g - 1.0) * cs - beta) / tmp);
                    d[1] = static_cast<float>(2.0 * ((g - 1.0) + (g + 1.0) * cs) / tmp);
                    d[2] = static_cast<float>(-((g + 1.0) + (g - 1.0) * cs - beta) / tmp);
                }
                order = 2;
                break;
            case 8:
                if (zerocoefs) {
                    c[0] = 1.0f;
                } else {
                    beta = static_cast<double>(std::sqrt(static_cast<float>(g)) / std::sqrt(tmpq) * sn);
                    tmp = (g + 1.0) - (g - 1.0) * cs + beta;
                    c[0] = static_cast<float>(g * ((g + 1.0) + (g - 1.0) * cs + beta) / tmp);
                    c[1] = static_cast<float>(-2.0 * g * ((g - 1.0) + (g + 1.0) * cs) / tmp);
                    c[2] = static_cast<float>(g * ((g + 1.0) + (g - 1.0) * cs - beta) / tmp);
                    d[1] = static_cast<float>(-2.0 * ((g - 1.0) - (g + 1.0) * cs) / tmp);
                    d[2] = static_cast<float>(-((g + 1.0) - (g - 1.0) * cs - beta) / tmp);
                }
                order = 2;
                break;
        }
        return;
    }
}

void AnalogFilter::setFrequency(float f) {
    // Written as "not at least" so that a NaN is raised too.
    if (!(f >= 0.1f)) f = 0.1f;
    // ratio is the jump as a factor of at least 1. From 1000 Hz to 250 Hz gives 4, which is over
    // 3, so the old state is kept for a crossfade. To 400 Hz gives 2.5, and the coefficients
    // change at once.
    float ratio = frequency / f;
    if (ratio < 1.0f) ratio = 1.0f / ratio;
    oldabovenq = abovenq;
    // abovenq marks frequencies past the point where computefiltercoefs switches to fallback
    // coefficients, and crossing it in either direction also crossfades.
    abovenq = f > static_cast<float>(SAMPLE_RATE.load(std::memory_order_relaxed) / 2 - 500) ? 1 : 0;
    if (ratio > 3.0f || oldabovenq != abovenq) {
        // These copies are taken before computefiltercoefs overwrites c and d, so process can keep
        // running the old filter for one block.
        for (int i = 0; i < 3; ++i) {
            oldc[i] = c[i];
            oldd[i] = d[i];
        }
        for (int i = 0; i < kMaxStages + 1; ++i) {
            oldx[i] = x[i];
            oldy[i] = y[i];
        }
        if (firsttime == 0) needsinterpolation = 1;
    }
    frequency = f;
    computefiltercoefs();
    firsttime = 0;
}

void AnalogFilter::setFrequency_and_Q(float f, float qu) {
    q = qu;
    setFrequency(f);
}

void AnalogFilter::setQ(float qu) {
    // Q, gain and type changes recompute at once without any crossfade.
    q = qu;
    computefiltercoefs();
}

void AnalogFilter::setGain(float decibels) {
    // Converts decibels to linear, 10^(dB/20); for example, +6 dB gives about 1.995. Only the peak
    // and shelf types (6 to 8) read it.
    gain = static_cast<float>(std::exp(decibels * kLn10 / 20.0));
    computefiltercoefs();
}

void AnalogFilter::setType(int t) {
    // There is no range check here; computefiltercoefs turns any type outside 0..8 into 0.
    type = t;
    computefiltercoefs();
}

void AnalogFilter::setStages(int st) {
    // stages is clamped to 0..kMaxStages - 1. cleanup then clears every history and any pending
    // crossfade before the section count takes effect.
    if (st >= kMaxStages) st = kMaxStages - 1;
    if (st < 0) st = 0;
    stages = st;
    cleanup();
    computefiltercoefs();
}

void AnalogFilter::singlefilterout(float* s, int n, FStage& hx, FStage& hy, const float* cc, const float* dd) const {
    if (order == 1) {
        float x1 = hx.c1, y1 = hy.c1;
        for (int i = 0; i < n; ++i) {
            const float in = s[i];
            const float out = in * cc[0] + x1 * cc[1] + y1 * dd[1];
            y1 = out;
            x1 = in;
            s[i] = out;
        }
        hx.c1 = x1;
        hy.c1 = y1;
    } else {
        float x1 = hx.c1, x2 = hx.c2, y1 = hy.c1, y2 = hy.c2;
        for (int i = 0; i < n; ++i) {
            const float in = s[i];
            const float out = in * cc[0] + x1 * cc[1] + x2 * cc[2] + y1 * dd[1] + y2 * dd[2];
            y2 = y1;
            y1 = out;
            x2 = x1;
            x1 = in;
            s[i] = out;
        }
        hx.c1 = x1;
        hx.c2 = x2;
        hy.c1 = y1;
        hy.c2 = y2;
    }
}

void AnalogFilter::process(float* samples) {
    const int n = kivo::blockFrames();
    float* const old = scratch.get();
    // During a crossfade, the input is copied to scratch and run through the old coefficients and
    // histories before the new filter overwrites samples.
    if (needsinterpolation != 0) {
        std::memcpy(old, samples, sizeof(float) * static_cast<size_t>(n));
        for (int i = 0; i < stages + 1; ++i) singlefilterout(old, n, oldx[i], oldy[i], oldc, oldd);
    }
    for (int i = 0; i < stages + 1; ++i) singlefilterout(samples, n, x[i], y[i], c, d);
    if (needsinterpolation != 0) {
        // Blends linearly from fully old at i = 0 towards new; with n 256, frame 64 takes 0.75 old
        // and 0.25 new. The flag is cleared, so a crossfade lasts this one block.
        for (int i = 0; i < n; ++i) {
            const float w = static_cast<float>(i) / static_cast<float>(n);
            samples[i] = old[i] * (1.0f - w) + samples[i] * w;
        }
        needsinterpolation = 0;
    }
    // outputGain is applied last, after any blend.
    const float g = outputGain;
    for (int i = 0; i < n; ++i) samples[i] *= g;
}

// Evaluates |numerator|² / |denominator|² at ω = 2π f / sample rate. The denominator is 1 - d1
// e^(-jω) - d2 e^(-j2ω), matching the flipped feedback signs, and d[0] is not read.
double AnalogFilter::sectionPower(const float* cc, const float* dd, float f) {
    const double fr = static_cast<double>(f) / SAMPLE_RATE.load(std::memory_order_relaxed) * 3.1415926536 * 2.0;
    double re = cc[0], im = 0.0;
    for (int n = 1; n < 3; ++n) {
        re += std::cos(n * fr) * cc[n];
        im -= std::sin(n * fr) * cc[n];
    }
    const double num = re * re + im * im;
    re = 1.0;
    im = 0.0;
    for (int n = 1; n < 3; ++n) {
        re -= std::cos(n * fr) * dd[n];
        im += std::sin(n * fr) * dd[n];
    }
    return num / (re * re + im * im);
}

float AnalogFilter::H(float f) const {
    // Each section's magnitude is the square root of its power, and the stages + 1 sections
    // multiply, which gives the exponent (stages + 1) / 2. With one extra stage and a section
    // power of 0.25, the result is 0.25.
    return static_cast<float>(std::pow(sectionPower(c, d, f), (stages + 1.0) / 2.0));
}
