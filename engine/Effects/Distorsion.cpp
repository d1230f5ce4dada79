/*
 * Distortion effect that scales the input by a drive-based gain and pans it, or in mono mode mixes
 * it into the left wet buffer. It then runs the signal through a waveshaper and low- and high-pass
 * filters, with the filters before or after the shaper. In mono the left result is copied to the
 * right, and both sides are cross-mixed and scaled by an output level. Parameters arrive as bytes
 * from 0 to 127 through setParameterChar, which maps them to gains and filter frequencies.
 * setPreset loads one row of kPresets through that same path.
 */
#include "engine/Effects/Distorsion.h"

#include <cmath>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/EngineGlobals.h"

namespace {
using kivo::kLn10;
}  // namespace

// Type picks one of 14 curves and drive from 0 to 127 becomes d in [0, 1]. Any other type leaves
// the samples unchanged. process always passes a type from 1 to 14.
void waveshapesmps(int n, float* smps, unsigned char type, unsigned char drive) {
    if (smps == nullptr || n <= 0) return;
    const float d = static_cast<float>(drive / 127.0);
    const float d2 = d * d;
    const float d3 = d * d * d;
    float ws, tmpv;
    switch (type) {
        case 1:  // arctangent
            // At drive 0, ws = 0.001 and the curve is nearly linear. At drive 127, ws = 999.001,
            // and dividing by atan(ws) still maps 1 to 1.
            ws = static_cast<float>(std::pow(10.0, 3.0 * d2) - 1.0 + 0.001);
            for (int i = 0; i < n; ++i) smps[i] = std::atan(smps[i] * ws) / std::atan(ws);
            break;
        case 2:  // asymmetric sine
            ws = static_cast<float>(32.0 * d2 + 0.0001);
            tmpv = ws < 1.0 ? static_cast<float>(std::sin(ws) + 0.1) : 1.1f;
            for (int i = 0; i < n; ++i) {
                const double x = smps[i];
                smps[i] = static_cast<float>(std::sin(x * (0.1 + ws - ws * x)) / tmpv);
            }
            break;
        case 3:  // cubic fold
            ws = static_cast<float>(20.0 * d3 + 0.0001);
            for (int i = 0; i < n; ++i) {
                const float u = smps[i] * ws;
                if (std::fabs(u) < 1.0f) {
                    // This is 3(u - u³), which is zero outside |u| < 1. For ws below 1 the
                    // division by ws gives about 3x for small x.
                    double y = (u - static_cast<double>(u) * u * u) * 3.0;
                    if (ws < 1.0) y /= ws;
                    smps[i] = static_cast<float>(y);
                } else {
                    smps[i] = 0.0f;
                }
            }
            break;
        case 4:  // sine
            ws = static_cast<float>(32.0 * d3 + 0.0001);
            // Below 1.57, just under a quarter turn, sin(ws) is the curve's value at x = 1, so 1
            // maps to 1.
            tmpv = ws < 1.57 ? std::sin(ws) : 1.0f;
            for (int i = 0; i < n; ++i) smps[i] = std::sin(smps[i] * ws) / tmpv;
            break;
        case 5:  // quantiser
            ws = static_cast<float>(d2 + 0.000001);
            // Each sample is rounded to the nearest multiple of ws. At drive 127, ws is about 1,
            // so samples round to whole numbers.
            for (int i = 0; i < n; ++i) smps[i] = static_cast<float>(std::floor(smps[i] / ws + 0.5) * ws);
            break;
        case 6:  // triangle fold
            ws = static_cast<float>(32.0f * d3 + 0.0001);
            tmpv = ws < 1.0 ? std::sin(ws) : 1.0f;
            // asin(sin(·)) folds the scaled input into a triangle wave within ±π/2.
            for (int i = 0; i < n; ++i) smps[i] = std::asin(std::sin(smps[i] * ws)) / tmpv;
            break;
        case 7:  // limiter
            ws = static_cast<float>(std::pow(2.0, -8.0 * d2));
            for (int i = 0; i < n; ++i) {
                const float x = smps[i];
                // Dividing by ws makes the curve reach ±1 exactly at |x| = ws, so it joins the
                // clipped part. At drive 127, ws = 2^-8.
                if (std::fabs(x) > ws) smps[i] = x >= 0.0f ? 1.0f : -1.0f;
                else smps[i] = x / ws;
            }
            break;
        case 8:  // upper clip
            ws = static_cast<float>(std::pow(2.0, -8.0 * d2));
            // Only peaks above ws are cut; negative samples pass through and are doubled.
            for (int i = 0; i < n; ++i) smps[i] = (smps[i] > ws ? ws : smps[i]) * 2.0f;
            break;
        case 9:  // lower clip
            ws = static_cast<float>(std::pow(2.0, -8.0 * d2));
            for (int i = 0; i < n; ++i) smps[i] = (smps[i] < -ws ? -ws : smps[i]) * 2.0f;
            break;
        case 10:  // dead zone
            // ws runs from 0 at drive 0 to 63/64 at drive 127. Subtracting ws outside the zone
            // keeps the output continuous at the zone's edge.
            ws = static_cast<float>((std::pow(2.0, 6.0 * d) - 1.0) / std::pow(2.0, 6.0));
            for (int i = 0; i < n; ++i) {
                const float x = smps[i];
                if (std::fabs(x) > ws) smps[i] = x >= 0.0f ? x - ws : x + ws;
                else smps[i] = 0.0f;
            }
            break;
        case 11:  // sawtooth wrap
            ws = static_cast<float>(std::pow(5.0, static_cast<double>(d2)) - 1.0);
            for (int i = 0; i < n; ++i) {
                const double u = smps[i] * (ws + 0.5) * 0.9999;
                // u - floor(u + 0.5) wraps into [-0.5, 0.5). At drive 0, ws is 0 and the scale is
                // 0.5 × 0.9999.
                smps[i] = static_cast<float>(u - std::floor(0.5 + u));
            }
            break;
        case 12:  // asymmetric cubic
            ws = static_cast<float>(30.0f * d3 + 0.001);
            tmpv = ws < 0.3 ? ws : 1.0f;
            for (int i = 0; i < n; ++i) {
                const float u = smps[i] * ws;
                // The cubic is zero at u = -2 and u = 1, and zero is also the output outside that
                // span.
                if (u > -2.0 && u < 1.0) smps[i] = u * (1.0f - u) * (u + 2.0f) / tmpv;
                else smps[i] = 0.0f;
            }
            break;
        case 13:  // asymmetric parabola
            ws = static_cast<float>(32.0 * d3 + 0.0001);
            tmpv = ws < 1.0 ? static_cast<float>(ws * (1.0 + ws) / 2.0) : 1.0f;
            for (int i = 0; i < n; ++i) {
                const float u = smps[i] * ws;
                // The upper bound is where u(1 - u) = -1, and at u = -1 the curve is -2. The fixed
                // values therefore meet the curve when tmpv is 1.
                if (u > -1.0 && u < 1.618034) smps[i] = u * (1.0f - u) / tmpv;
                else smps[i] = u > 0.0f ? -1.0f : -2.0f;
            }
            break;
        case 14:  // logistic
            ws = static_cast<float>(80.0 * std::pow(d, 5.0f) + 0.0001);
            // tmpv is the curve's value at u = ws, so x = 1 maps to 1. Above ws = 10 that value is
            // taken as 0.5.
            tmpv = ws > 10.0 ? 0.5f : 0.5f - 1.0f / (std::exp(ws) + 1.0f);
            for (int i = 0; i < n; ++i) {
                float u = smps[i] * ws;
                if (u < -10.0f) u = -10.0f;
                else if (u > 10.0f) u = 10.0f;
                // u is limited to ±10 to keep exp within float range. The curve is odd, with
                // outputs inside ±0.5 before the division.
                smps[i] = (0.5f - 1.0f / (std::exp(u) + 1.0f)) / tmpv;
            }
            break;
        default:
            break;
    }
}

const unsigned char Distorsion::kPresets[kPresetCount][kParameterCount] = {
    {127, 64, 35, 56, 70, 0, 0, 96, 0, 0, 0},
    {127, 64, 35, 29, 75, 1, 0, 127, 0, 0, 0},
    {64, 64, 35, 75, 80, 5, 0, 127, 105, 1, 0},
    {64, 64, 35, 85, 62, 1, 0, 127, 118, 1, 0},
    {127, 64, 35, 63, 75, 2, 0, 55, 0, 0, 0},
    {127, 64, 35, 88, 75, 4, 0, 127, 0, 1, 0},
};

Distorsion::Distorsion(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    // The filters must exist before setPreset, because setLPF and setHPF retune them.
    lowpassLeft = std::make_unique<AnalogFilter>(2, 22000.0f, 1.0f, 0);
    lowpassRight = std::make_unique<AnalogFilter>(2, 22000.0f, 1.0f, 0);
    highpassLeft = std::make_unique<AnalogFilter>(3, 20.0f, 1.0f, 0);
    highpassRight = std::make_unique<AnalogFilter>(3, 20.0f, 1.0f, 0);
    filterState = nullptr;
    insertionMode = insertion;
    presetNumber = 0;
    volumeParam = 50;
    crossParam = 40;
    driveParam = 90;
    levelParam = 64;
    shapeType = 0;
    negateParam = 0;
    lowpassParam = 127;
    highpassParam = 0;
    stereoMode = 0;
    prefilterMode = 0;
    setPreset(presetNumber);
    cleanup();
}

Distorsion::~Distorsion() = default;

void Distorsion::cleanup() {
    lowpassLeft->cleanup();
    lowpassRight->cleanup();
    highpassLeft->cleanup();
    highpassRight->cleanup();
}

// The right filters run only in stereo mode. In mono the right buffer is filled later by copying
// the left.
void Distorsion::applyfilters(float* left, float* right) {
    lowpassLeft->process(left);
    highpassLeft->process(left);
    if (stereoMode != 0) {
        lowpassRight->process(right);
        highpassRight->process(right);
    }
}

void Distorsion::process(float* left, float* right) {
    const int n = kivo::blockFrames();
    float* const wl = wetLeft;
    float* const wr = wetRight;
    // Drive 32 gives a gain of 1 and drive 127 gives 5^(95/127), about 3.33. The negate flag flips
    // the sign.
    const float gainIn = inputGain(driveParam, negateParam != 0);

    if (stereoMode != 0) {
        const float panL = panning, panR = 1.0f - panning;
        for (int i = 0; i < n; ++i) {
            wl[i] = left[i] * gainIn * panL;
            wr[i] = right[i] * gainIn * panR;
        }
    } else {
        const float panL = panning, panR = 1.0f - panning;
        // The mono mix goes into the left wet buffer only; the right buffer is not written until
        // the copy below.
        for (int i = 0; i < n; ++i) wl[i] = (left[i] * panL + right[i] * panR) * gainIn;
    }

    if (prefilterMode != 0) applyfilters(wl, wr);
    // shapeType is capped at 13, so the shaper receives types 1 to 14 and never the pass-through.
    waveshapesmps(n, wl, static_cast<unsigned char>(shapeType + 1), driveParam);
    if (stereoMode != 0) waveshapesmps(n, wr, static_cast<unsigned char>(shapeType + 1), driveParam);
    if (prefilterMode == 0) applyfilters(wl, wr);
    if (stereoMode == 0) std::memcpy(wr, wl, sizeof(float) * static_cast<size_t>(n));

    const float level = outputLevel(levelParam);
    const float keep = 1.0f - cross, crossed = cross;
    for (int i = 0; i < n; ++i) {
        const float l = wl[i], r = wr[i];
        // Both l and r are read before either buffer is overwritten, so each side mixes the
        // other's value from before this step.
        wl[i] = (l * keep + r * crossed) * 2.0f * level;
        wr[i] = (r * keep + l * crossed) * 2.0f * level;
    }
}

float Distorsion::inputGain(unsigned char drive, bool negate) {
    // The exponent runs from -32/127 at drive 0 to 95/127 at drive 127.
    const float g = static_cast<float>(std::pow(5.0, (drive - 32.0) / 127.0));
    return negate ? -g : g;
}

float Distorsion::outputLevel(unsigned char level) {
    // exp(x·ln10/20) is 10^(x/20), which turns decibels into a factor. The range is -40 dB (0.01)
    // at level 0 to +20 dB (10) at 127. Level 64 gives about -9.8 dB, roughly 0.325.
    return static_cast<float>(std::exp((60.0 * level / 127.0 - 40.0) * kLn10 / 20.0));
}

void Distorsion::setVolume(unsigned char value) {
    volumeParam = value;
    if (insertionMode == 0) {
        // Outside insertion mode the volume curve is exponential, from 0.04 at 0 to 4 at 127, and
        // the mix level stays 1.
        volumeLevel = static_cast<float>(std::pow(0.01, 1.0 - value / 127.0) * 4.0);
        mixLevel = 1.0f;
    } else {
        volumeLevel = static_cast<float>(value / 127.0);
        mixLevel = volumeLevel;
    }
    // A volume of 0 clears the filters' state.
    if (value == 0) cleanup();
}

void Distorsion::setPanning(unsigned char value) {
    panningParam = value;
    // 0 gives about 0.004 and 64 gives about 0.508.
    panning = static_cast<float>((value + 0.5) / 127.0);
}

void Distorsion::setCross(unsigned char value) {
    crossParam = value;
    cross = static_cast<float>(value / 127.0);
}

void Distorsion::setLPF(unsigned char value) {
    lowpassParam = value;
    // This is 25000^sqrt(value/127) + 40, so 0 gives 41 Hz and 127 gives 25040 Hz. The high-pass
    // uses +20 instead, giving 21 Hz at 0.
    const float f = static_cast<float>(std::exp(std::sqrt(value / 127.0) * std::log(25000.0)) + 40.0);
    lowpassLeft->setFrequency(f);
    lowpassRight->setFrequency(f);
}

void Distorsion::setHPF(unsigned char value) {
    highpassParam = value;
    const float f = static_cast<float>(std::exp(std::sqrt(value / 127.0) * std::log(25000.0)) + 20.0);
    highpassLeft->setFrequency(f);
    highpassRight->setFrequency(f);
}

void Distorsion::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        case 2: setCross(value); break;
        case 3: driveParam = value; break;
        case 4: levelParam = value; break;
        case 5: shapeType = value > 13 ? 13 : value; break;
        case 6: negateParam = value > 1 ? 1 : value; break;
        case 7: setLPF(value); break;
        case 8: setHPF(value); break;
        case 9: stereoMode = value > 1 ? 1 : value; break;
        // This value is not limited, so any nonzero value puts the filters before the shaper.
        case 10: prefilterMode = value; break;
        default: break;
    }
}

unsigned char Distorsion::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return crossParam;
        case 3: return driveParam;
        case 4: return levelParam;
        case 5: return shapeType;
        case 6: return negateParam;
        case 7: return lowpassParam;
        case 8: return highpassParam;
        case 9: return stereoMode;
        case 10: return prefilterMode;
        default: return 0;
    }
}

void Distorsion::setPreset(unsigned char number) {
    // Numbers past the table are clamped to the last preset.
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    // Outside insertion mode, row volumes are lowered by a factor of 1.5: 127 becomes 84.
    if (insertionMode == 0) setParameterChar(0, static_cast<unsigned char>(kPresets[number][0] / 1.5));
    presetNumber = number;
    cleanup();
}
