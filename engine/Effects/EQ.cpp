/*
 * Runs up to eight filter bands in series on a scaled copy of the input and reports their combined
 * response in decibels. Each band keeps its bytes plus a left and a right filter, which
 * setParameterChar reconfigures together. process skips bands whose type is 0.
 */
#include "engine/Effects/EQ.h"

#include <cmath>

#include "engine/DSP/BlockFrames.h"

namespace {
// Both presets only set the volume byte; setPreset leaves band settings untouched.
constexpr unsigned char kPresets[EQ::kPresetCount] = {67, 67};
}  // namespace

EQ::EQ(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    insertionMode = insertion;
    filterState = nullptr;
    for (Band& b : bands) {
        b.type = 0;
        b.freq = 64;
        b.gain = 64;
        b.q = 64;
        b.stages = 0;
        // Filters are built only here, and all later changes go through their setters, so bands do
        // not reallocate.
        b.left = std::make_unique<AnalogFilter>(6, 1000.0f, 1.0f, 0);
        b.right = std::make_unique<AnalogFilter>(6, 1000.0f, 1.0f, 0);
    }
    presetNumber = 0;
    volumeParam = 50;
    setPreset(presetNumber);
    cleanup();
}

EQ::~EQ() = default;

void EQ::cleanup() {
    for (Band& b : bands) {
        b.left->cleanup();
        b.right->cleanup();
    }
}

void EQ::process(float* left, float* right) {
    const int n = kivo::blockFrames();
    const float mix = mixLevel;
    // In system mode mixLevel is 1, so the copy is unscaled.
    for (int i = 0; i < n; ++i) {
        wetLeft[i] = left[i] * mix;
        wetRight[i] = right[i] * mix;
    }
    for (Band& b : bands) {
        if (b.type == 0) continue;
        b.left->process(wetLeft);
        b.right->process(wetRight);
    }
}

void EQ::setPreset(unsigned char number) {
    if (number >= kPresetCount) number = kPresetCount - 1;
    setParameterChar(0, kPresets[number]);
    presetNumber = number;
}

void EQ::setVolume(unsigned char value) {
    volumeParam = value;
    // Exponential curve from 0.05 at byte 0 to 10 at byte 127; byte 67 gives about 0.82.
    volumeLevel = static_cast<float>(std::pow(0.005, 1.0 - value / 127.0) * 10.0);
    mixLevel = insertionMode != 0 ? volumeLevel : 1.0f;
}

void EQ::setParameterChar(int number, unsigned char value) {
    if (number == 0) {
        setVolume(value);
        return;
    }
    if (number < 10 || number >= 10 + 5 * kBands) return;
    // Parameter number 27, for instance, selects band 3, field 2, which is its gain.
    Band& b = bands[(number - 10) / 5];
    const double v = value;
    switch ((number - 10) % 5) {
        case 0:
            // Bytes above 9 switch the band off; otherwise the filter type is the byte minus 1.
            b.type = value > 9 ? 0 : value;
            if (b.type != 0) {
                b.left->setType(b.type - 1);
                b.right->setType(b.type - 1);
            }
            break;
        case 1: {
            b.freq = value;
            // Byte 64 gives 600 Hz, byte 0 gives 20 Hz, and byte 127 gives about 17 kHz.
            const float f = static_cast<float>(600.0 * std::pow(30.0, (v - 64.0) / 64.0));
            b.left->setFrequency(f);
            b.right->setFrequency(f);
            break;
        }
        case 2: {
            b.gain = value;
            // Linear, from −30 dB at byte 0 through 0 dB at byte 64.
            const float g = static_cast<float>(30.0 * (v - 64.0) / 64.0);
            b.left->setGain(g);
            b.right->setGain(g);
            break;
        }
        case 3: {
            b.q = value;
            // Byte 64 gives a Q of 1, and each 64 steps multiply or divide it by 30.
            const float q = static_cast<float>(std::pow(30.0, (v - 64.0) / 64.0));
            b.left->setQ(q);
            b.right->setQ(q);
            break;
        }
        default:
            // Bytes 5 and above are stored as 4.
            b.stages = value >= 5 ? 4 : value;
            b.left->setStages(b.stages);
            b.right->setStages(b.stages);
            break;
    }
}

unsigned char EQ::getParameter_Char(int number) {
    if (number == 0) return volumeParam;
    if (number < 10 || number >= 10 + 5 * kBands) return 0;
    const Band& b = bands[(number - 10) / 5];
    switch ((number - 10) % 5) {
        case 0: return b.type;
        case 1: return b.freq;
        case 2: return b.gain;
        case 3: return b.q;
        default: return b.stages;
    }
}

float EQ::getFrequencyResponse(float frequency) {
    float r = 1.0f;
    for (const Band& b : bands) {
        if (b.type == 0) continue;
        // Only the left filters are queried, since the right ones carry the same settings.
        r *= b.left->H(frequency);
    }
    // The volume enters as volumeLevel. Dividing the natural logarithm by ln 10 yields 20·log10 of
    // the product.
    return static_cast<float>(20.0 * std::log(r * volumeLevel) / 2.302585093);
}
