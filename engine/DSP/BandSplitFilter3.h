// Complementary three-band splitter: a high-pass at the upper crossover, then a low-pass at the
// lower crossover on the rest, so low + middle + high always add back up to the input.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/DSP/SVFilter4Pole1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class BandSplitFilter3 {
public:
    static constexpr uint32_t kMaxFrames = 4096;

    BandSplitFilter3();

    void setSamplerate(float rate);
    void reset();
    void init();
    void clear();
    // Crossovers, normalised 0..1; values outside (or NaN) are ignored; cutoff1 <= cutoff2 is kept.
    void setCutoff1(float c);
    void setCutoff2(float c);
    float getCutoff1() const { return fCutoff1.load(std::memory_order_relaxed); }
    float getCutoff2() const { return fCutoff2.load(std::memory_order_relaxed); }
    float getSamplerate() const { return fSamplerate; }

    // [render thread] Splits at most 4096 frames into the three band arrays; left/right are only read.
    void split(const float* left, const float* right, uint32_t frames) noexcept {
        splitWith(left, right, frames, [](uint32_t) noexcept {});
    }
    // The same, calling `alongside(i)` once the frames i to i + 3 are split, for each such group
    // in order: independent work placed there runs while the filters wait on their own results.
    template <class Alongside>
    void splitWith(const float* left, const float* right, uint32_t frames, Alongside&& alongside) noexcept;
    // Middle band arrays (4096 samples), processed in place between split and mix.
    float* getBPLeft() { return bufferBP[0]; }
    float* getBPRight() { return bufferBP[1]; }
    // [render thread] Writes low + middle + high for at most 4096 frames.
    void mix(float* outLeft, float* outRight, uint32_t frames) noexcept;
    // [render thread] The same sum blended into the dry signal in place, for at most 4096
    // frames: out = (low + middle + high) x wet + out x dry, with the operations of mix and then
    // of the blend.
    void mixBlend(float* left, float* right, float wet, float dry, uint32_t frames) noexcept;

    // Whether all four filters' states are finite numbers.
    bool stateIsFinite() const noexcept;

    const float* getLP(int channel) const { return bufferLP[channel]; }
    const float* getBP(int channel) const { return bufferBP[channel]; }
    const float* getHP(int channel) const { return bufferHP[channel]; }
    const SVFilter4Pole1& getLowPass(int channel) const { return lpf[channel]; }
    const SVFilter4Pole1& getHighPass(int channel) const { return hpf[channel]; }

private:
    float fGainLP = 1.0f;
    float fGainBP = 1.0f;
    float fGainHP = 1.0f;
    float fSamplerate = 48000.0f;
    std::atomic<float> fCutoff1{0.333f};
    std::atomic<float> fCutoff2{0.666f};
    alignas(64) float bufferLP[2][kMaxFrames] = {};
    alignas(64) float bufferHP[2][kMaxFrames] = {};
    alignas(64) float bufferBP[2][kMaxFrames] = {};
    SVFilter4Pole1 lpf[2];
    SVFilter4Pole1 hpf[2];
};

// The four filter chains run interleaved per sample so their dependent updates overlap; each
// filter still sees exactly the sample sequence of a channel-by-channel pass.
template <class Alongside>
void BandSplitFilter3::splitWith(const float* left, const float* right, uint32_t frames, Alongside&& alongside) noexcept {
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

    uint32_t i = 0;
#if defined(__SSE2__)
    if (n >= 2) {
        // The four chains in the lanes of one register: high-pass left and right at frame i, and
        // low-pass left and right one frame behind, at i - 1, fed the rest of that frame. Each lane
        // does the scalar operations in the scalar order, so every result is the same.
        const auto scalarHigh = [&](uint32_t k, float& restL, float& restR) {
            const float yhl = hl.booster * SVFilter4Pole1::step(0.5f * left[k], shl.b, shl.r, hl.cf, hl.cq);
            const float yhr = hr.booster * SVFilter4Pole1::step(0.5f * right[k], shr.b, shr.r, hr.cf, hr.cq);
            hpL[k] = yhl;
            hpR[k] = yhr;
            restL = left[k] - yhl;
            restR = right[k] - yhr;
        };
        float restL0, restR0;
        scalarHigh(0, restL0, restR0);
        const __m128 cf = _mm_setr_ps(hl.cf, hr.cf, ll.cf, lr.cf);
        const __m128 cq = _mm_setr_ps(hl.cq, hr.cq, ll.cq, lr.cq);
        const __m128 booster = _mm_setr_ps(hl.booster, hr.booster, ll.booster, lr.booster);
        const __m128 half = _mm_set1_ps(0.5f);
        __m128 b = _mm_setr_ps(shl.b, shr.b, sll.b, slr.b);
        __m128 r = _mm_setr_ps(shl.r, shr.r, sll.r, slr.r);
        __m128 rest = _mm_setr_ps(restL0, restR0, 0.0f, 0.0f);  // lanes 0, 1: the rest of frame i - 1
        for (i = 1; i < n; ++i) {
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i));
            const __m128 u = _mm_mul_ps(_mm_movelh_ps(x, rest), half);
            const __m128 low = _mm_add_ps(r, _mm_mul_ps(cf, b));
            const __m128 high = _mm_sub_ps(_mm_sub_ps(u, low), _mm_mul_ps(cq, b));
            b = _mm_add_ps(b, _mm_mul_ps(cf, high));
            r = low;
            // High-pass outputs of frame i, low-pass outputs of frame i - 1.
            const __m128 y = _mm_mul_ps(booster, _mm_shuffle_ps(high, low, _MM_SHUFFLE(3, 2, 1, 0)));
            const __m128 yLow = _mm_movehl_ps(y, y);
            const __m128 band = _mm_sub_ps(rest, yLow);
            _mm_store_ss(hpL + i, y);
            _mm_store_ss(hpR + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_store_ss(lpL + i - 1, yLow);
            _mm_store_ss(lpR + i - 1, _mm_shuffle_ps(yLow, yLow, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_store_ss(bpL + i - 1, band);
            _mm_store_ss(bpR + i - 1, _mm_shuffle_ps(band, band, _MM_SHUFFLE(1, 1, 1, 1)));
            rest = _mm_sub_ps(x, y);
            if ((i & 3) == 3) alongside(i - 3);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, b);
        shl.b = lanes[0], shr.b = lanes[1], sll.b = lanes[2], slr.b = lanes[3];
        _mm_store_ps(lanes, r);
        shl.r = lanes[0], shr.r = lanes[1], sll.r = lanes[2], slr.r = lanes[3];
        // The low-pass of the last frame.
        _mm_store_ps(lanes, rest);
        const uint32_t k = n - 1;
        SVFilter4Pole1::step(0.5f * lanes[0], sll.b, sll.r, ll.cf, ll.cq);
        SVFilter4Pole1::step(0.5f * lanes[1], slr.b, slr.r, lr.cf, lr.cq);
        lpL[k] = ll.booster * sll.r;
        lpR[k] = lr.booster * slr.r;
        bpL[k] = lanes[0] - lpL[k];
        bpR[k] = lanes[1] - lpR[k];
        i = n;
    }
#endif
    for (; i < n; ++i) {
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
        if ((i & 3) == 3) alongside(i - 3);
    }

    hpf[0].setState(shl);
    hpf[1].setState(shr);
    lpf[0].setState(sll);
    lpf[1].setState(slr);
}
