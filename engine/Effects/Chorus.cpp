#include "engine/Effects/Chorus.h"

#include <cmath>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/EngineGlobals.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Capacity of each delay line: half a second at the highest sample rate.
constexpr int kLineCapacity = kivo::kMaxSampleRate / 2;

}  // namespace

const unsigned char Chorus::kPresets[kPresetCount][kParameterCount] = {
    {64, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0},
    {64, 64, 45, 0, 0, 98, 56, 90, 64, 19, 0, 0},
    {64, 64, 29, 0, 1, 42, 97, 95, 90, 127, 0, 0},
    {64, 64, 26, 0, 0, 42, 115, 18, 90, 127, 0, 0},
    {64, 64, 29, 117, 0, 50, 115, 9, 31, 127, 0, 1},
    {64, 64, 57, 0, 0, 60, 23, 3, 62, 0, 0, 0},
    {64, 64, 33, 34, 1, 40, 35, 3, 109, 0, 0, 0},
    {64, 64, 53, 34, 1, 94, 35, 3, 54, 0, 0, 1},
    {64, 64, 40, 0, 1, 62, 12, 19, 97, 0, 0, 0},
    {64, 64, 55, 105, 0, 24, 39, 19, 17, 0, 0, 1},
};

Chorus::Chorus(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    writeLeft = writeRight = 0;
    // The lines are built for the highest rate; cleanup() fits the used length to the rate.
    lineLength = lineLengthForRate();
    lineLeft = std::make_unique<float[]>(kLineCapacity);
    lineRight = std::make_unique<float[]>(kLineCapacity);
    taps = std::make_unique<Taps>();
    insertionMode = insertion;
    filterState = nullptr;
    presetNumber = 0;
    setPreset(0);
    lfo.process(&lfoLeft, &lfoRight);
    endDelayLeft = getdelay(lfoLeft);
    endDelayRight = getdelay(lfoRight);
    cleanup();
}

Chorus::~Chorus() = default;

int Chorus::lineLengthForRate() {
    const double length = SAMPLE_RATE.load(std::memory_order_relaxed) * 0.5;
    if (!(length >= 1.0)) return 1;
    if (length >= kLineCapacity) return kLineCapacity;
    return static_cast<int>(length);
}

void Chorus::cleanup() {
    // A rate change since the last clean-up changes the used length of the lines.
    const int length = lineLengthForRate();
    if (length != lineLength) {
        lineLength = length;
        if (writeLeft >= lineLength) writeLeft = writeRight = 0;
        const float longest = static_cast<float>(lineLength - 1);
        if (endDelayLeft > longest) endDelayLeft = longest;
        if (endDelayRight > longest) endDelayRight = longest;
        if (startDelayLeft > longest) startDelayLeft = longest;
        if (startDelayRight > longest) startDelayRight = longest;
    }
    std::memset(lineLeft.get(), 0, sizeof(float) * static_cast<size_t>(lineLength));
    std::memset(lineRight.get(), 0, sizeof(float) * static_cast<size_t>(lineLength));
    preparedFrames = -1;
}

float Chorus::getdelay(float x) const {
    float d = 0.0f;
    if (flangeMode == 0) d = (delay + x * depth) * static_cast<float>(SAMPLE_RATE.load(std::memory_order_relaxed));
    // Written as "not below" so that a NaN is limited too.
    if (!(static_cast<double>(d) + 0.5 < static_cast<double>(lineLength))) d = static_cast<float>(lineLength - 1);
    return d;
}

// The oscillator moves once per block; the read points run from the last block's end delays
// to this block's. Nothing here depends on the lines' contents, so it runs as plain array
// arithmetic ahead of the feedback loop, or alongside another loop.
Chorus::TapPass Chorus::beginTaps(int n) noexcept {
    startDelayLeft = endDelayLeft;
    startDelayRight = endDelayRight;
    lfo.process(&lfoLeft, &lfoRight);
    endDelayLeft = getdelay(lfoLeft);
    endDelayRight = getdelay(lfoRight);

    TapPass pass;
    pass.n = n;
    pass.length = lineLength;
    // Write positions of the block: one step ahead of the last block's, wrapping at the length.
    pass.firstWrite = writeLeft + 1 >= lineLength ? 0 : writeLeft + 1;
    // Lines shorter than the block (rates below 8192 Hz) may wrap more than once per block.
    pass.oneWrap = pass.firstWrite + n <= 2 * pass.length;
    // The sums below are exact in double precision, so rounding them once to float is the same
    // as the float operations used here.
    pass.twoLengths = static_cast<float>(2 * pass.length);
    pass.frames = static_cast<float>(n);
    pass.start[0] = startDelayLeft;
    pass.start[1] = startDelayRight;
    pass.end[0] = endDelayLeft;
    pass.end[1] = endDelayRight;
    return pass;
}

void Chorus::endTaps(TapPass& pass) noexcept {
    const int n = pass.n;
    const int length = pass.length;
    Taps& tp = *taps;
    bool near = false;
#if defined(__SSE2__)
    near = _mm_movemask_epi8(pass.nearV) != 0;
#endif
    for (int i = pass.next; i < n; ++i) {
        int write = pass.firstWrite + i;
        write = write >= length ? write - length : write;
        if (!pass.oneWrap) write = (pass.firstWrite + i) % length;
        for (int c = 0; c < 2; ++c) {
            const float d = (pass.start[c] * static_cast<float>(n - i) + pass.end[c] * static_cast<float>(i)) / pass.frames;
            const float t = (static_cast<float>(write) - d) + pass.twoLengths;
            // 0 <= d < length keeps t within (length, 3 length): t is positive, so its truncation is
            // its floor and t minus the truncation is fmod(t, 1), both exactly.
            const int raw = static_cast<int>(t);
            const float frac = t - static_cast<float>(raw);
            int high = raw >= length ? raw - length : raw;
            high = high >= length ? high - length : high;
            high = high < 0 ? 0 : high;
            high = high > length - 1 ? length - 1 : high;
            tp.high[c][i] = high;
            tp.low[c][i] = (high == 0 ? length : high) - 1;
            tp.weight[c][i] = 1.0f - frac;
            tp.frac[c][i] = frac;
            const int behind = write - high;
            near |= (behind < 0 ? behind + length : behind) < 4;
        }
    }
    preparedFrames = n;
    preparedApart = !near;
}

// The feedback loop over both lines, with inversion (when Subtract) and panning of the wet
// output on the way out; the line takes the wet signal before both. When every read lies at
// least four samples behind its write (apart), no read of four consecutive samples sees a write
// of the same four, so they are read first and computed and written together.
template <bool Subtract>
void Chorus::runLines(int n, bool apart) {
    const int length = lineLength;
    const Taps& tp = *taps;
    float* const lineL = lineLeft.get();
    float* const lineR = lineRight.get();
    float* const outL = wetLeft;
    float* const outR = wetRight;
    const float fb = feedback;
    const double panLeft = 1.0 - static_cast<double>(panning);
    const float panRight = panning;
    int write = writeLeft;
    int i = 0;
#if defined(__SSE2__)
    if (apart) {
        const __m128 fbV = _mm_set1_ps(fb);
        const __m128d panLeftV = _mm_set1_pd(panLeft);
        const __m128 panRightV = _mm_set1_ps(panRight);
        // The steps of the sample loop below, four samples at once.
        const auto wetOf = [&tp](const float* line, int c, int at) {
            const int* low = tp.low[c] + at;
            const int* high = tp.high[c] + at;
            const __m128 older = _mm_setr_ps(line[low[0]], line[low[1]], line[low[2]], line[low[3]]);
            const __m128 newer = _mm_setr_ps(line[high[0]], line[high[1]], line[high[2]], line[high[3]]);
            const __m128 part = _mm_mul_ps(older, _mm_load_ps(tp.weight[c] + at));
            const __m128 frac = _mm_load_ps(tp.frac[c] + at);
            const __m128d sum0 = _mm_add_pd(_mm_cvtps_pd(part), _mm_mul_pd(_mm_cvtps_pd(newer), _mm_cvtps_pd(frac)));
            const __m128d sum1 = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(part, part)),
                                            _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(newer, newer)),
                                                       _mm_cvtps_pd(_mm_movehl_ps(frac, frac))));
            return _mm_movelh_ps(_mm_cvtpd_ps(sum0), _mm_cvtpd_ps(sum1));
        };
        const auto timesDouble = [](__m128 x, __m128d factor) {
            return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), factor)),
                                 _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), factor)));
        };
        for (; i + 4 <= n; i += 4) {
            const __m128 wl = wetOf(lineL, 0, i);
            const __m128 wr = wetOf(lineR, 1, i);
            const __m128 intoL = _mm_add_ps(_mm_load_ps(tp.crossed[0] + i), _mm_mul_ps(wl, fbV));
            const __m128 intoR = _mm_add_ps(_mm_load_ps(tp.crossed[1] + i), _mm_mul_ps(wr, fbV));
            const int first = write + 1 >= length ? 0 : write + 1;
            if (first + 4 <= length) {
                _mm_storeu_ps(lineL + first, intoL);
                _mm_storeu_ps(lineR + first, intoR);
                write = first + 3;
            } else {
                alignas(16) float l[4], r[4];
                _mm_store_ps(l, intoL);
                _mm_store_ps(r, intoR);
                for (int k = 0; k < 4; ++k) {
                    if (++write >= length) write = 0;
                    lineL[write] = l[k];
                    lineR[write] = r[k];
                }
            }
            const __m128 vl = Subtract ? timesDouble(wl, _mm_set1_pd(-1.0)) : wl;
            const __m128 vr = Subtract ? timesDouble(wr, _mm_set1_pd(-1.0)) : wr;
            _mm_storeu_ps(outL + i, timesDouble(vl, panLeftV));
            _mm_storeu_ps(outR + i, _mm_mul_ps(vr, panRightV));
        }
    }
#endif
    for (; i < n; ++i) {
        if (++write >= length) write = 0;
        const float wl = static_cast<float>(static_cast<double>(lineL[tp.low[0][i]] * tp.weight[0][i]) +
                                            static_cast<double>(lineL[tp.high[0][i]]) * static_cast<double>(tp.frac[0][i]));
        const float wr = static_cast<float>(static_cast<double>(lineR[tp.low[1][i]] * tp.weight[1][i]) +
                                            static_cast<double>(lineR[tp.high[1][i]]) * static_cast<double>(tp.frac[1][i]));
        lineL[write] = tp.crossed[0][i] + wl * fb;
        lineR[write] = tp.crossed[1][i] + wr * fb;
        const float vl = Subtract ? static_cast<float>(static_cast<double>(wl) * -1.0) : wl;
        const float vr = Subtract ? static_cast<float>(static_cast<double>(wr) * -1.0) : wr;
        outL[i] = static_cast<float>(static_cast<double>(vl) * panLeft);
        outR[i] = vr * panRight;
    }
    writeLeft = writeRight = write;
}

void Chorus::process(float* left, float* right) {
    const int n = kivo::blockFrames();
    if (preparedFrames != n) {
        TapPass pass = beginTaps(n);
#if defined(__SSE2__)
        if (pass.oneWrap) {
            const TapVectors v = tapVectors(pass);
            __m128i near = _mm_setzero_si128();
            int i = 0;
            for (; i + 4 <= n; i += 4) near = tapGroup(v, i, near);
            pass.nearV = near;
            pass.next = i;
        }
#endif
        endTaps(pass);
    }
    preparedFrames = -1;
    const bool apart = preparedApart;

    Taps& tp = *taps;
    const double keep = 1.0 - static_cast<double>(cross);
    const float crossed = cross;
    for (int i = 0; i < n; ++i) {
        const float inL = left[i];
        const float inR = right[i];
        tp.crossed[0][i] = static_cast<float>(static_cast<double>(inL) * keep + static_cast<double>(inR * crossed));
        tp.crossed[1][i] = static_cast<float>(static_cast<double>(inR) * keep + static_cast<double>(inL * crossed));
    }

    if (subtractOutput != 0)
        runLines<true>(n, apart);
    else
        runLines<false>(n, apart);
}

void Chorus::setPreset(unsigned char number) {
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    presetNumber = number;
}

void Chorus::setVolume(unsigned char value) {
    volumeParam = value;
    volumeLevel = static_cast<float>(value / 127.0);
    mixLevel = insertionMode != 0 ? volumeLevel : 1.0f;
}

void Chorus::setPanning(unsigned char value) {
    panningParam = value;
    panning = static_cast<float>(value / 127.0);
}

void Chorus::setDepth(unsigned char value) {
    depthParam = value;
    depth = static_cast<float>((std::pow(8.0, value / 127.0 * 2.0) - 1.0) / 1000.0);
}

void Chorus::setDelay(unsigned char value) {
    delayParam = value;
    delay = static_cast<float>((std::pow(10.0, value / 127.0 * 2.0) - 1.0) / 1000.0);
}

void Chorus::setFeedback(unsigned char value) {
    feedbackParam = value;
    feedback = static_cast<float>((value - 64.0) / 64.1);
}

void Chorus::setCross(unsigned char value) {
    crossParam = value;
    cross = static_cast<float>(value / 127.0);
}

void Chorus::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        case 2: lfo.frequencyParam = value; lfo.UpdateParameters(); break;
        case 3: lfo.randomnessParam = value; lfo.UpdateParameters(); break;
        case 4: lfo.shapeParam = value; lfo.UpdateParameters(); break;
        case 5: lfo.stereoParam = value; lfo.UpdateParameters(); break;
        case 6: setDepth(value); break;
        case 7: setDelay(value); break;
        case 8: setFeedback(value); break;
        case 9: setCross(value); break;
        case 10: flangeMode = value != 0 ? 1 : 0; break;
        case 11: subtractOutput = value != 0 ? 1 : 0; break;
        default: break;
    }
}

unsigned char Chorus::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return lfo.frequencyParam;
        case 3: return lfo.randomnessParam;
        case 4: return lfo.shapeParam;
        case 5: return lfo.stereoParam;
        case 6: return depthParam;
        case 7: return delayParam;
        case 8: return feedbackParam;
        case 9: return crossParam;
        case 10: return flangeMode;
        case 11: return subtractOutput;
        default: return 0;
    }
}
