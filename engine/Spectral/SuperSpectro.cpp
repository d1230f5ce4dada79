/*
 * Rebuilds the signal through a bank of wavelet bands. onBufferReady windows the queued input into
 * the complex spectrum and clears the output. For each scale on a geometric series from fs/880 (at
 * least 2) to fs/110 samples, it multiplies the bins around n/scale by a Gaussian into
 * waveletBuffer and passes that buffer to complex2buffer2. That method inverse-transforms it,
 * overlap-adds the real parts into resynth, adds stepSize samples into output and shifts resynth,
 * so the bands sum in output.
 */
#include "engine/Spectral/SuperSpectro.h"

#include <algorithm>
#include <cmath>

#include "engine/EngineGlobals.h"

namespace SPECTRO {

namespace {

// floor(hi - lo) + 1 for the scale range at `fs`: fs/880 (at least 2) to fs/110 samples per period.
int32_t scaleCount(float fs) {
    const float hi = fs / 110.0f;
    const float lo = std::max(fs / 880.0f, 2.0f);
    return saturateToInt32(std::floor(static_cast<double>(hi) - lo) + 1.0);
}

// The scales one analysis computes at the highest rate the system runs at.
const int32_t kMaxRateScales = scaleCount(static_cast<float>(kivo::kMaxSampleRate));

}  // namespace

SuperSpectro::SuperSpectro(int32_t frameSize, int32_t overlap, float rate) : FFTBase(frameSize, overlap, rate) {
    SuperSpectro::init();
}

SuperSpectro::~SuperSpectro() = default;

void SuperSpectro::init() {
    FFTBase::init();
    waveletBuffer.ensure((fftFrameSize + 1) * 2);
}

void SuperSpectro::clear() {
    FFTBase::clear();
    waveletBuffer.clear();
}

void SuperSpectro::process(float* samples, int32_t count) { queueSamples(samples, count, true); }

void SuperSpectro::buffer2complex(float* in, float* out) {
    if (!in) in = input.data;
    if (!out) out = complex.data;
    if (!in || !out || !window.data) return;
    FFTBase::buffer2complex(in, out);
}

void SuperSpectro::complex2buffer(float* data, float* out) {
    if (!data) data = complex.data;
    if (!data) return;
    onComplex(data);
    fft(+1, data);
    if (!resynth.data || !window.data) return;
    // Real parts are overlap-added with the window and scaled by 2 / (half frame * overlap).
    const float divisor = static_cast<float>(fftFrameSize2) * static_cast<float>(osamp);
    for (int32_t i = 0; i < fftFrameSize; ++i) resynth.data[i] += 2.0f * window.data[i] * data[2 * i] / divisor;
    doOutput(out);
    shiftResyn();
}

void SuperSpectro::doOutput(float* out) {
    if (!out) out = output.data;
    if (!out || !resynth.data) return;
    for (int32_t i = 0; i < stepSize; ++i) out[i] += resynth.data[i];
}

void SuperSpectro::complex2buffer2(float* data, float scale) {
    (void)scale;
    if (!data) data = complex.data;
    if (!data) return;
    onComplex(data);
    fft(+1, data);
    if (resynth.data && window.data) {
        const float divisor = static_cast<float>(fftFrameSize2) * static_cast<float>(osamp);
        for (int32_t i = 0; i < fftFrameSize; ++i) resynth.data[i] += 2.0f * window.data[i] * data[2 * i] / divisor;
    }
    doOutput(nullptr);
    shiftResyn();
}

float SuperSpectro::wavelet(int32_t bin, float f, float sigma) {
    // c is fixed from the first call's sigma; the only caller here passes 10.
    static const double c = 6.2831854820251465 * static_cast<double>(sigma);
    // x is zero where bin * f = 1, that is at bin n/scale, and it grows by 2 pi sigma for each
    // unit of bin * f.
    const double x = static_cast<double>(6.2831855f * static_cast<float>(bin) * (f * sigma)) - c;
    const auto gauss = static_cast<float>(1.8827925275534296 * std::exp(-(x * x) / 2.0));
    return std::sqrt(f * sigma) * gauss;
}

void SuperSpectro::onBufferReady() {
    const float fs = fSamplerate;
    const int32_t n = fftFrameSize;
    const float hi = fs / 110.0f;
    const float lo = std::max(fs / 880.0f, 2.0f);
    // Since ratio^(hi - lo) = hi / lo, scale climbs geometrically from lo to hi in about hi - lo
    // steps.
    const double ratio = std::pow(static_cast<double>(hi) / lo, 1.0 / (static_cast<double>(hi) - lo));
    buffer2complex(nullptr, complex.data);
    output.clear();
    if (!complex.data || !waveletBuffer.data) return;
    // The loop below computes up to maxCount + 1 scales. Above the highest rate it computes no
    // more than there, so a wild rate still costs bounded work.
    int32_t maxCount = scaleCount(fs);
    if (fs > static_cast<float>(kivo::kMaxSampleRate)) maxCount = std::min(maxCount, kMaxRateScales - 1);
    double scale = lo;
    int32_t count = 0;
    while (scale <= hi) {
        // Cleared for each band so that bins from the previous band do not carry over; the
        // imaginary parts stay 0.
        waveletBuffer.clear();
        // The band covers 0.9 to 1.1 times the centre bin: with n 1024 and scale 100, b runs over
        // 9 and 10.
        const int32_t from = saturateToInt32(std::floor(0.9 * n / scale));
        const int32_t to = saturateToInt32(1.1 * n / scale);
        // At most maxCount + 1 bands are resynthesised.
        if (count > maxCount) break;
        for (int32_t b = from; b < to; ++b) {
            // A band reaching beyond the buffer ends the whole resynthesis.
            if (b < 0 || 2 * static_cast<int64_t>(b) >= waveletBuffer.size) return;
            waveletBuffer.data[2 * b] =
                wavelet(b, static_cast<float>(scale / n), 10.0f) * complex.data[2 * b];
        }
        complex2buffer2(waveletBuffer.data, static_cast<float>(scale));
        scale *= ratio;
        count += 1;
    }
}

}  // namespace SPECTRO
