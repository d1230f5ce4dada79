// Stereo chorus/flanger: per channel a delay line swept by the effect oscillator, with feedback,
// left/right input cross-mix, optional fixed flange delay, output inversion and panning.
#pragma once

#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"
#include "engine/Effects/EffectLFO.h"
#include "engine/EngineGlobals.h"

class Chorus : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 10;
    static constexpr int kParameterCount = 12;
    // The built-in presets, parameters 0 to 11 of each row.
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    Chorus(int insertion, float* wetLeft, float* wetRight);
    ~Chorus() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    // Delay in samples for an oscillator value, kept below the line length.
    float getdelay(float oscillatorValue) const;

    int getLineLength() const { return lineLength; }
    float getDepth() const { return depth; }
    float getDelay() const { return delay; }
    float getFeedback() const { return feedback; }
    float getCross() const { return cross; }
    float getPanning() const { return panning; }
    const EffectLFO& getLFO() const { return lfo; }

    // The read points of the next block, worked out while another loop runs: beginTaps(n) moves
    // the oscillator, stepTaps(pass, i) for i = 0, 4, 8, ... while i + 4 <= n (in order; any
    // prefix of them), endTaps(pass) does the rest; the next process() of n frames then uses
    // them instead of working them out.
    struct TapPass {
        int n = 0;
        int firstWrite = 0;
        int length = 1;
        bool oneWrap = false;
        int next = 0;  // first frame not done by stepTaps
        float twoLengths = 0.0f;
        float frames = 0.0f;
        float start[2] = {};
        float end[2] = {};
#if defined(__SSE2__)
        __m128i nearV = _mm_setzero_si128();
#endif
    };
    TapPass beginTaps(int n) noexcept;
    inline void stepTaps(TapPass& pass, int i) noexcept;
    void endTaps(TapPass& pass) noexcept;

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDepth(unsigned char value);
    void setDelay(unsigned char value);
    void setFeedback(unsigned char value);
    void setCross(unsigned char value);
    // Half a second at the current SAMPLE_RATE, within the lines' capacity.
    static int lineLengthForRate();

    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char depthParam = 0;
    unsigned char delayParam = 0;
    unsigned char feedbackParam = 0;
    unsigned char crossParam = 0;
    unsigned char flangeMode = 0;
    unsigned char subtractOutput = 0;
    EffectLFO lfo;
    float depth = 0.0f;
    float delay = 0.0f;
    float feedback = 0.0f;
    float cross = 0.0f;
    float panning = 0.0f;
    float startDelayLeft = 0.0f, endDelayLeft = 0.0f;
    float startDelayRight = 0.0f, endDelayRight = 0.0f;
    float lfoLeft = 0.0f, lfoRight = 0.0f;
    int insertionMode = 0;
    int lineLength = 1;
    std::unique_ptr<float[]> lineLeft;
    std::unique_ptr<float[]> lineRight;
    int writeLeft = 0;
    int writeRight = 0;

    // Per-block work arrays, index 0 left, 1 right: the crossed input, each sample's read
    // positions and the weights of the two samples read.
    struct Taps {
        alignas(64) float crossed[2][kivo::kMaxPieceFrames];
        alignas(64) int high[2][kivo::kMaxPieceFrames];
        alignas(64) int low[2][kivo::kMaxPieceFrames];
        alignas(64) float weight[2][kivo::kMaxPieceFrames];
        alignas(64) float frac[2][kivo::kMaxPieceFrames];
    };
    // Frames of the block whose read points endTaps left ready (-1: none), and whether every read
    // of it lies at least four samples behind the write of its sample.
    int preparedFrames = -1;
    bool preparedApart = false;
#if defined(__SSE2__)
    // The per-block values of the read-point arithmetic, four lanes each.
    struct TapVectors {
        __m128i length, last, firstWrite, n;
        __m128 frames, twoLengths;
        __m128 start[2], end[2];
    };
    static inline TapVectors tapVectors(const TapPass& pass) noexcept;
    inline __m128i tapGroup(const TapVectors& v, int i, __m128i near) noexcept;
#endif
    template <bool Subtract>
    void runLines(int n, bool apart);
    std::unique_ptr<Taps> taps;
};

#if defined(__SSE2__)
inline Chorus::TapVectors Chorus::tapVectors(const TapPass& pass) noexcept {
    return {_mm_set1_epi32(pass.length),
            _mm_set1_epi32(pass.length - 1),
            _mm_set1_epi32(pass.firstWrite),
            _mm_set1_epi32(pass.n),
            _mm_set1_ps(pass.frames),
            _mm_set1_ps(pass.twoLengths),
            {_mm_set1_ps(pass.start[0]), _mm_set1_ps(pass.start[1])},
            {_mm_set1_ps(pass.end[0]), _mm_set1_ps(pass.end[1])}};
}

// Read points of the four samples from i, both channels: positions of the two samples around
// write - d - 1, the older one's weight w and the newer one's weight 1 - w (exact: w is 1 minus
// a fraction of at most 23 bits, so the fraction itself is 1 - w). Returns `near` with the lanes
// set whose read lies less than four samples behind its write.
inline __m128i Chorus::tapGroup(const TapVectors& v, int i, __m128i near) noexcept {
    Taps& tp = *taps;
    const __m128i zeroV = _mm_setzero_si128();
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    const __m128i index = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
    __m128i write = _mm_add_epi32(v.firstWrite, index);
    write = _mm_sub_epi32(write, _mm_and_si128(_mm_cmpgt_epi32(write, v.last), v.length));
    const __m128 before = _mm_cvtepi32_ps(_mm_sub_epi32(v.n, index));
    const __m128 after = _mm_cvtepi32_ps(index);
    const __m128 writeF = _mm_cvtepi32_ps(write);
    for (int c = 0; c < 2; ++c) {
        const __m128 d = _mm_div_ps(_mm_add_ps(_mm_mul_ps(v.start[c], before), _mm_mul_ps(v.end[c], after)), v.frames);
        const __m128 t = _mm_add_ps(_mm_sub_ps(writeF, d), v.twoLengths);
        const __m128i raw = _mm_cvttps_epi32(t);
        const __m128 frac = _mm_sub_ps(t, _mm_cvtepi32_ps(raw));
        __m128i high = _mm_sub_epi32(raw, _mm_and_si128(_mm_cmpgt_epi32(raw, v.last), v.length));
        high = _mm_sub_epi32(high, _mm_and_si128(_mm_cmpgt_epi32(high, v.last), v.length));
        high = _mm_andnot_si128(_mm_cmpgt_epi32(zeroV, high), high);
        high = select(_mm_cmpgt_epi32(high, v.last), v.last, high);
        const __m128i low = _mm_sub_epi32(select(_mm_cmpeq_epi32(high, zeroV), v.length, high), _mm_set1_epi32(1));
        _mm_store_si128(reinterpret_cast<__m128i*>(tp.high[c] + i), high);
        _mm_store_si128(reinterpret_cast<__m128i*>(tp.low[c] + i), low);
        _mm_store_ps(tp.weight[c] + i, _mm_sub_ps(_mm_set1_ps(1.0f), frac));
        _mm_store_ps(tp.frac[c] + i, frac);
        // How far the newer sample read lies behind the write, modulo the length.
        __m128i behind = _mm_sub_epi32(write, high);
        behind = _mm_add_epi32(behind, _mm_and_si128(_mm_cmpgt_epi32(zeroV, behind), v.length));
        near = _mm_or_si128(near, _mm_cmpgt_epi32(_mm_set1_epi32(4), behind));
    }
    return near;
}
#endif

inline void Chorus::stepTaps(TapPass& pass, int i) noexcept {
#if defined(__SSE2__)
    if (!pass.oneWrap || i != pass.next || i + 4 > pass.n) return;
    pass.nearV = tapGroup(tapVectors(pass), i, pass.nearV);
    pass.next = i + 4;
#else
    (void)pass, (void)i;
#endif
}
