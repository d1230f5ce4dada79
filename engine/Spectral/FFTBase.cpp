/*
 * Implements the shared spectral pipeline. Samples fill an input queue, and each full frame is
 * windowed and transformed. complex2frequencies turns the bins into magnitudes and true
 * frequencies and reports them to onAnalysis. complex2buffer lets onComplex edit the bins,
 * overlap-adds the inverse transform into resynth and copies one hop to output. baseInit derives
 * every size and step from the requested frame size and overlap; phases carry over between calls,
 * so hops must arrive in order.
 */
#include "engine/Spectral/FFTBase.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace SPECTRO {

namespace {
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.14159265358979f;

// A magnitude whose exponent field is zero (zero or subnormal) becomes 0.
float flushTiny(float v) {
    const int c = std::fpclassify(v);
    return (c == FP_SUBNORMAL || c == FP_ZERO) ? 0.0f : v;
}

int64_t saturateToInt64(double v) {
    if (std::isnan(v)) return 0;
    // Out-of-range values saturate at a quarter of the int64 limit rather than at the limit
    // itself.
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max() / 4;
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min() / 4;
    return static_cast<int64_t>(v);
}
}  // namespace

int32_t saturateToInt32(double v, int32_t nanValue) {
    if (std::isnan(v)) return nanValue;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t round1(double x) {
    if (std::isnan(x)) return -1;
    // Halves round up: 2.5 gives 3 and -2.5 gives -2.
    return saturateToInt64(std::floor(x + 0.5));
}

FFTBase::FFTBase(int32_t frameSize, int32_t overlap, float rate)
    : lFrameSize(frameSize), fSamplerate(rate), lOverlap(overlap) {
    // Only baseInit runs here, because a virtual init called from a constructor would not reach
    // subclass overrides; subclasses call their own init.
    baseInit();
}

FFTBase::~FFTBase() = default;

void FFTBase::setSamplerate(float rate) {
    fSamplerate = rate;
    // For example, 48000 Hz over a 1024-point frame gives 46.875 Hz per bin.
    freqPerBin = rate / static_cast<float>(fftFrameSize);
}

void FFTBase::setSize(int32_t n) {
    lFrameSize = n;
    init();
}

void FFTBase::setOverlap(int32_t n) {
    lOverlap = n;
    init();
}

void FFTBase::init() { baseInit(); }

void FFTBase::baseInit() {
    // The transform needs a power of two: the largest one not above the request.
    int32_t size = kMinFrameSize;
    while (size < kMaxFrameSize && size * 2 <= lFrameSize) size *= 2;
    // A request of 1000 gives 512, and a request of 0 or below gives 4.
    fftFrameSize = size;
    // A hop of 0 would never advance the queue.
    osamp = lOverlap < 1 ? 1 : (lOverlap > fftFrameSize ? fftFrameSize : lOverlap);
    fftFrameSize2 = fftFrameSize / 2;
    _2fftFrameSize = fftFrameSize * 2;

    // ensure only grows, so a smaller frame keeps the larger buffers.
    window.ensure(fftFrameSize);
    complex.ensure((fftFrameSize + 1) * 2);
    input.ensure(fftFrameSize);
    output.ensure(fftFrameSize);
    frequencies.ensure(fftFrameSize2 + 1);
    magnitudes.ensure(fftFrameSize2 + 1);
    magnitudes_norm.ensure(fftFrameSize2 + 1);
    magnitudes_peaks.ensure(fftFrameSize2 + 1);
    phases.ensure(fftFrameSize2 + 1);
    resynth.ensure(_2fftFrameSize);

    if (window.data) {
        // A periodic Hann window: 0 at i = 0 and 1 at i = N/2.
        for (int32_t i = 0; i < fftFrameSize; ++i)
            window.data[i] = -0.5f * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(fftFrameSize)) + 0.5f;
    }
    freqPerBin = fSamplerate / static_cast<float>(fftFrameSize);
    // With N 1024 and overlap 4, the hop is 256, the latency is 768, and the expected phase
    // advance per hop is π/2 per bin index.
    stepSize = fftFrameSize / osamp;
    expct = kTwoPi * static_cast<float>(stepSize) / static_cast<float>(fftFrameSize);
    inFifoLatency = fftFrameSize - stepSize;
    // Because the write position starts at the latency, the first frame is ready after one hop of
    // samples.
    iterator = inFifoLatency;
    max = 1.0f;
}

void FFTBase::clear() {
    complex.clear();
    input.clear();
    output.clear();
    frequencies.clear();
    magnitudes_norm.clear();
    magnitudes_peaks.clear();
    phases.clear();
    resynth.clear();
    // Magnitudes and max are kept, while the queue restarts as it does after init.
    iterator = inFifoLatency;
}

void FFTBase::queueSamples(float* samples, int32_t count, bool withOutput) {
    if (!samples || !input.data || !output.data) return;
    for (int32_t i = 0; i < count; ++i) {
        input.data[iterator] = samples[i];
        // Output positions 0..stepSize-1 follow the write position, and doOutput refills them each
        // hop.
        if (withOutput) samples[i] = output.data[iterator - inFifoLatency];
        advanceQueue();
    }
}

void FFTBase::shiftInput(float* in) {
    if (!in) in = input.data;
    if (!in) return;
    // Keeps the newest inFifoLatency samples at the front for the next frame.
    std::memmove(in, in + stepSize, static_cast<size_t>(inFifoLatency) * sizeof(float));
}

void FFTBase::buffer2complex(float* in, float* out) {
    if (!in) in = input.data;
    if (!out) out = complex.data;
    if (!window.data || !in || !out) return;
    for (int32_t i = 0; i < fftFrameSize; ++i) {
        out[2 * i] = in[i] * window.data[i];
        out[2 * i + 1] = 0.0f;
    }
    fft(-1, out);
}

void FFTBase::fft(int32_t sign, float* data) {
    if (!data) return;
    const int32_t n2 = _2fftFrameSize;
    // Bit-reversal permutation of the interleaved re/im pairs: N complex values stored in n2
    // floats.
    for (int32_t i = 2; i < n2 - 2; i += 2) {
        int32_t j = 0;
        for (int32_t bit = 2; bit < n2; bit <<= 1) {
            if (i & bit) ++j;
            j <<= 1;
        }
        if (i < j) {
            std::swap(data[i], data[j]);
            std::swap(data[i + 1], data[j + 1]);
        }
    }
    // Butterfly stages. Sign -1 gives the forward transform and +1 the inverse, which is left
    // unscaled here; complex2buffer divides afterwards.
    for (int32_t le = 4; le <= n2; le <<= 1) {
        const int32_t le2 = le >> 1;
        const float arg = kPiF / static_cast<float>(le2 >> 1);
        const float wr = std::cos(arg);
        const float wi = static_cast<float>(sign) * std::sin(arg);
        float ur = 1.0f, ui = 0.0f;
        for (int32_t j = 0; j < le2; j += 2) {
            for (int32_t i = j; i < n2; i += le) {
                float* p = data + i;
                float* q = data + i + le2;
                const float tr = q[0] * ur - q[1] * ui;
                const float ti = q[0] * ui + q[1] * ur;
                q[0] = p[0] - tr;
                q[1] = p[1] - ti;
                p[0] += tr;
                p[1] += ti;
            }
            const float t = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = t;
        }
    }
}

void FFTBase::complex2frequencies(float* data) {
    if (!data) data = complex.data;
    if (!data || !magnitudes.data || !frequencies.data || !phases.data) return;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        const float re = data[2 * k], im = data[2 * k + 1];
        const float magnitude = 2.0f * std::sqrt(re * re + im * im);
        const float phase = std::atan2(im, re);
        float d = phase - phases.data[k];
        phases.data[k] = phase;
        // Removes the advance a bin-centred partial makes per hop, leaving only the deviation.
        d -= static_cast<float>(k) * expct;
        int64_t q = saturateToInt64(d / kPiF);
        // An odd quotient moves to the next even one away from zero, so subtracting qπ brings the
        // deviation into about −π..π. For example, 3.5π gives q 3, then 4, leaving −0.5π.
        if (q >= 0) q += q & 1;
        else q -= q & 1;
        d -= kPiF * static_cast<float>(q);
        const float frequency =
            static_cast<float>(k) * freqPerBin + static_cast<float>(osamp) * d / kTwoPi * freqPerBin;
        magnitudes.data[k] = magnitude;
        frequencies.data[k] = frequency;
    }
    onAnalysis(frequencies.data, magnitudes.data);
}

void FFTBase::onAnalysis(float* freqs, float* mags) {
    (void)freqs;
    if (!mags || !magnitudes_norm.data || !magnitudes_peaks.data) return;
    const int32_t bins = fftFrameSize2 + 1;
    // Starting at 1 keeps the divisor at or above 1, so quiet frames are never scaled up.
    float peak = 1.0f;
    for (int32_t k = 0; k < bins; ++k)
        if (mags[k] > peak) peak = mags[k];
    // max follows a new peak at once and falls by 0.01 after each analysis.
    if (peak > max) max = peak;
    if (max >= 1.0f) {
        for (int32_t k = 0; k < bins; ++k) magnitudes_norm.data[k] = mags[k] / max;
    } else {
        max = 1.0f;
    }
    for (int32_t k = 0; k < bins; ++k) {
        float n = magnitudes_norm.data[k];
        // A rising value is held as the new peak. Otherwise the peak decays by 0.93 per analysis
        // (1, 0.93, 0.8649, …), with subnormals flushed to 0, and a NaN value is replaced the same
        // way.
        if (n < magnitudes_peaks.data[k] || std::isnan(n)) n = flushTiny(magnitudes_peaks.data[k] * 0.93f);
        magnitudes_peaks.data[k] = n;
    }
    max -= 0.01f;
}

void FFTBase::frequencies2complex(float* mags, float* freqs, float* phs, float* out) {
    if (!mags) mags = magnitudes.data;
    if (!freqs) freqs = frequencies.data;
    if (!phs) phs = phases.data;
    if (!out) out = complex.data;
    if (!mags || !freqs || !phs || !out) return;
    for (int32_t k = 0; k <= fftFrameSize2; ++k) {
        // The deviation from the bin centre, in bins, becomes extra phase per hop on top of the
        // bin's expected advance. A bin-centred frequency advances by k * expct only.
        float d = (freqs[k] - static_cast<float>(k) * freqPerBin) / freqPerBin;
        d = kTwoPi * d / static_cast<float>(osamp);
        d += static_cast<float>(k) * expct;
        // Phases accumulate in place, so the given phase buffer carries the running synthesis
        // phase.
        phs[k] += d;
        out[2 * k] = mags[k] * std::cos(phs[k]);
        out[2 * k + 1] = mags[k] * std::sin(phs[k]);
    }
}

void FFTBase::complex2buffer(float* data, float* out) {
    if (!data) data = complex.data;
    if (!window.data || !data) return;
    onComplex(data);
    fft(+1, data);
    if (!resynth.data) return;
    // For example, N 1024 with osamp 4 gives a divisor of 2048.
    const float divisor = static_cast<float>(fftFrameSize2) * static_cast<float>(osamp);
    // Only the real part is used; it is windowed again and overlap-added.
    for (int32_t i = 0; i < fftFrameSize; ++i)
        resynth.data[i] += 2.0f * window.data[i] * data[2 * i] / divisor;
    doOutput(out);
    shiftResyn();
}

void FFTBase::doOutput(float* out) {
    if (!out) out = output.data;
    if (!out || !resynth.data) return;
    // After this frame the first stepSize samples receive no further additions, so they are
    // complete.
    std::memcpy(out, resynth.data, static_cast<size_t>(stepSize) * sizeof(float));
}

void FFTBase::shiftResyn() {
    if (!resynth.data) return;
    // The upper half of resynth is never added to, so its zeros fill the freed tail.
    std::memmove(resynth.data, resynth.data + stepSize, static_cast<size_t>(fftFrameSize) * sizeof(float));
}

}  // namespace SPECTRO
