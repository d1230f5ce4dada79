/*
 * Once per block, the oscillator gives one value per channel, and gainFor turns each value into an
 * all-pass coefficient. process glides each channel's coefficient linearly from the previous
 * block's value to the new one. It runs 2 * stages sections on the panned input plus the feedback,
 * then cross-mixes the two channels. Only the wet buffers are written; the dry arrays are only
 * read. The state arrays exist only once setStages has accepted a count, which setPreset does in
 * the constructor.
 */
#include "engine/Effects/Phaser.h"

#include <cmath>

#include "engine/DSP/BlockFrames.h"
#include "engine/Effects/EffectVolume.h"

// Each row holds the bytes for parameters 0..11, in the order setParameterChar reads them.
const unsigned char Phaser::kPresets[kPresetCount][kParameterCount] = {
    {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20},
    {64, 64, 35, 0, 0, 88, 40, 64, 3, 0, 0, 20},
    {64, 64, 31, 0, 0, 66, 68, 107, 2, 0, 0, 20},
    {39, 64, 22, 0, 0, 66, 67, 10, 5, 0, 1, 20},
    {64, 64, 20, 0, 1, 110, 67, 78, 10, 0, 0, 20},
    {64, 64, 53, 100, 0, 58, 37, 78, 3, 0, 0, 20},
};

Phaser::Phaser(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    filterState = nullptr;
    insertionMode = insertion;
    presetNumber = 0;
    // Every preset sets stages from 1 to 10, so setPreset also allocates the state arrays.
    setPreset(0);
    cleanup();
}

Phaser::~Phaser() = default;

void Phaser::cleanup() {
    feedbackLeft = feedbackRight = 0.0f;
    prevGainLeft = prevGainRight = 0.0f;
    if (stagesLeft && stagesRight) {
        // Only the sections in use are cleared. setStages calls cleanup again whenever the count
        // changes.
        for (int j = 0; j < 2 * stagesParam; ++j) stagesLeft[j] = stagesRight[j] = 0.0f;
    }
}

namespace {

// Coefficient of an oscillator value: the fixed share `phase`, the swept share along an
// exponential curve, limited to 0..1.
float gainFor(float lfoValue, float phase, float depth) {
    // shaped maps the oscillator's 0..1 value onto 0..1 along an exponential curve. Example with
    // preset 0 (phase ≈ 0.157, depth ≈ 0.866): a value of 1 gives g ≈ 1 - 0.021 - 0.730 ≈ 0.249,
    // and a value of 0 gives g ≈ 0.979.
    const double shaped = static_cast<double>(std::exp(2.0f * lfoValue) - 1.0f) / static_cast<double>(std::exp(2.0f) - 1.0f);
    float g = 1.0f - phase * (1.0f - depth) - (1.0f - phase) * static_cast<float>(shaped) * depth;
    // The negated test also turns a NaN into 0.
    if (!(g >= 0.0f)) g = 0.0f;
    if (g > 1.0f) g = 1.0f;
    return g;
}

}  // namespace

void Phaser::process(float* left, float* right) {
    if (!stagesLeft || !stagesRight) return;
    const int n = kivo::blockFrames();
    float a = 0.0f, b = 0.0f;
    lfo.process(&a, &b);
    // The oscillator advances once per block, so each block has one target coefficient per
    // channel.
    const float gL = gainFor(a, phase, depth);
    const float gR = gainFor(b, phase, depth);

    const int sections = 2 * stagesParam;
    float* const sl = stagesLeft.get();
    float* const sr = stagesRight.get();
    const float panL = panning, panR = 1.0f - panning;
    const float keep = 1.0f - cross;
    const float frames = static_cast<float>(n);
    float fbL = feedbackLeft, fbR = feedbackRight;
    // A section at a coefficient of 1 or more would sum its input for good: it outputs the
    // negated input and keeps its state. A block that stays there does not glide.
    const bool holdL = gL >= 1.0f && prevGainLeft >= 1.0f;
    const bool holdR = gR >= 1.0f && prevGainRight >= 1.0f;
    for (int i = 0; i < n; ++i) {
        // x runs from 0 to (n - 1) / n, so the new coefficient is reached exactly only at the
        // start of the next block.
        const float x = static_cast<float>(i) / frames;
        const float g = holdL ? 1.0f : gL * x + prevGainLeft * (1.0f - x);
        const float h = holdR ? 1.0f : gR * x + prevGainRight * (1.0f - x);
        float inL = left[i] * panL + fbL;
        float inR = right[i] * panR + fbR;
        for (int j = 0; j < sections; ++j) {
            if (g < 1.0f) {
                const float s = sl[j];
                // First-order all-pass: the state takes the input plus g times the old state, and
                // the output is the old state minus g times the new state.
                sl[j] = g * s + inL;
                inL = s - g * sl[j];
            } else {
                // At the limit the section only flips the sign and leaves its state untouched.
                inL = -inL;
            }
            if (h < 1.0f) {
                const float t = sr[j];
                sr[j] = h * t + inR;
                inR = t - h * sr[j];
            } else {
                inR = -inR;
            }
        }
        // Cross 0 keeps each channel apart, and cross 1 swaps them.
        const float l = inL * keep + inR * cross;
        const float r = inR * keep + inL * cross;
        // The feedback enters the next sample's input, so the loop has a one-sample delay.
        fbL = l * feedback;
        fbR = r * feedback;
        wetLeft[i] = l;
        wetRight[i] = r;
    }
    feedbackLeft = fbL;
    feedbackRight = fbR;
    prevGainLeft = gL;
    prevGainRight = gR;
    // Any nonzero subtract byte inverts the whole wet block.
    if (subtractOutput != 0) {
        for (int i = 0; i < n; ++i) {
            wetLeft[i] = -wetLeft[i];
            wetRight[i] = -wetRight[i];
        }
    }
}

void Phaser::setPreset(unsigned char number) {
    // A preset number past the table selects the last row.
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    presetNumber = number;
}

void Phaser::setVolume(unsigned char value) {
    volumeParam = value;
    kivo::setLinearVolume(*this, value, insertionMode);
}

void Phaser::setPanning(unsigned char value) {
    panningParam = value;
    panning = static_cast<float>(value / 127.0);
}

void Phaser::setDepth(unsigned char value) {
    depthParam = value;
    depth = static_cast<float>(value / 127.0);
}

void Phaser::setFeedback(unsigned char value) {
    feedbackParam = value;
    // Byte 0 gives about -0.998, 64 gives 0 and 127 gives about 0.983. Dividing by 64.1 keeps the
    // size below 1.
    feedback = static_cast<float>((value - 64.0) / 64.1);
}

void Phaser::setStages(unsigned char value) {
    // A count outside 1..kMaxStages is ignored and the old count stays. The arrays are allocated
    // at full size once, so later changes do not allocate.
    if (value < 1 || value > kMaxStages) return;
    stagesParam = value;
    if (!stagesLeft) stagesLeft = std::make_unique<float[]>(kStateSize);
    if (!stagesRight) stagesRight = std::make_unique<float[]>(kStateSize);
    cleanup();
}

void Phaser::setCross(unsigned char value) {
    crossParam = value;
    cross = static_cast<float>(value / 127.0);
}

void Phaser::setPhase(unsigned char value) {
    phaseParam = value;
    phase = static_cast<float>(value / 127.0);
}

void Phaser::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        // Each oscillator byte needs UpdateParameters before it takes effect.
        case 2: lfo.frequencyParam = value; lfo.UpdateParameters(); break;
        case 3: lfo.randomnessParam = value; lfo.UpdateParameters(); break;
        case 4: lfo.shapeParam = value; lfo.UpdateParameters(); break;
        case 5: lfo.stereoParam = value; lfo.UpdateParameters(); break;
        case 6: setDepth(value); break;
        case 7: setFeedback(value); break;
        case 8: setStages(value); break;
        case 9: setCross(value); break;
        // Stored as 0 or 1, so a read returns 1 for any nonzero write.
        case 10: subtractOutput = value != 0 ? 1 : 0; break;
        case 11: setPhase(value); break;
        default: break;
    }
}

unsigned char Phaser::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return lfo.frequencyParam;
        case 3: return lfo.randomnessParam;
        case 4: return lfo.shapeParam;
        case 5: return lfo.stereoParam;
        case 6: return depthParam;
        case 7: return feedbackParam;
        case 8: return stagesParam;
        case 9: return crossParam;
        case 10: return subtractOutput;
        case 11: return phaseParam;
        default: return 0;
    }
}
