/*
 * Runs a stereo wah whose per-channel lines hold complex values. For each sample, the entry
 * written lineLength samples earlier is multiplied by a complex coefficient of magnitude
 * |feedback|, the dry input is added to its real part, and the result is written back while its
 * real part is scaled and output. The coefficient's angle is the effect LFO scaled by depth, plus
 * a fixed phase; it is recomputed once per block and interpolated from the previous block's value.
 * Parameters arrive as bytes through setParameterChar, which routes each index to a setter or to
 * an LFO field.
 */
#include "engine/Effects/Alienwah.h"

#include <cmath>

#include "engine/DSP/BlockFrames.h"
#include "engine/Effects/EffectVolume.h"
#include "engine/EngineGlobals.h"

namespace {

using kivo::kPi;

}  // namespace

const unsigned char Alienwah::kPresets[kPresetCount][kParameterCount] = {
    {127, 64, 70, 0, 0, 62, 60, 105, 25, 0, 64},
    {127, 64, 73, 106, 0, 101, 60, 105, 17, 0, 64},
    {127, 64, 63, 0, 1, 100, 112, 105, 31, 0, 42},
    {93, 64, 25, 0, 1, 66, 101, 11, 47, 0, 86},
};

Alienwah::Alienwah(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    // Built once at the longest length, so that a delay change never allocates.
    lineLeft = std::make_unique<Complex[]>(kMaxDelay);
    lineRight = std::make_unique<Complex[]>(kMaxDelay);
    filterState = nullptr;
    insertionMode = insertion;
    presetNumber = 0;
    // setPreset reaches setDelay, whose cleanup only clears lines that already exist, so the lines
    // are allocated first.
    setPreset(0);
    cleanup();
    // The first block's coefficient ramps from an unrotated feedback value.
    prevCoefLeft = prevCoefRight = Complex{feedback, 0.0f};
}

Alienwah::~Alienwah() = default;

void Alienwah::cleanup() {
    if (lineLeft && lineRight) {
        // Only the entries in use are cleared; setDelay sets the new length before calling this,
        // so a longer line starts from zeros.
        for (int i = 0; i < lineLength; ++i) lineLeft[i] = lineRight[i] = Complex{};
    }
    position = 0;
}

void Alienwah::process(float* left, float* right) {
    if (!lineLeft || !lineRight) return;
    const int n = kivo::blockFrames();
    float a = 0.0f, b = 0.0f;
    lfo.process(&a, &b);
    // The LFO outputs become angles in radians, scaled by depth × 2π.
    a = static_cast<float>(a * (depth * kPi * 2.0));
    b = static_cast<float>(b * (depth * kPi * 2.0));
    const Complex cL{std::cos(a + phase) * feedback, std::sin(a + phase) * feedback};
    const Complex cR{std::cos(b + phase) * feedback, std::sin(b + phase) * feedback};

    // Dry gain shrinks as feedback grows: feedback 0.4 gives 0.6 before panning.
    const float input = 1.0f - std::fabs(feedback);
    const float gainL = input * panning;
    const float gainR = input * (1.0f - panning);
    // Output gain: feedback 0.4 gives 5, and -0.999 gives about -9.
    const float out = 10.0f * (feedback + 0.1f);
    const float keep = 1.0f - cross;
    const float frames = static_cast<float>(n);
    Complex* const lineL = lineLeft.get();
    Complex* const lineR = lineRight.get();
    const int length = lineLength;
    int pos = position;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i) / frames;
        const float x1 = 1.0f - x;
        // Coefficients move linearly from the last block's values to this block's, so they change
        // without a step at the block edge.
        const Complex kL{cL.re * x + prevCoefLeft.re * x1, cL.im * x + prevCoefLeft.im * x1};
        const Complex kR{cR.re * x + prevCoefRight.re * x1, cR.im * x + prevCoefRight.im * x1};
        const Complex sL = lineL[pos];
        const Complex sR = lineR[pos];
        // Complex product k × s, with the dry input added to the real part only.
        const Complex oL{kL.re * sL.re - kL.im * sL.im + left[i] * gainL, kL.re * sL.im + kL.im * sL.re};
        const Complex oR{kR.re * sR.re - kR.im * sR.im + right[i] * gainR, kR.re * sR.im + kR.im * sR.re};
        lineL[pos] = oL;
        lineR[pos] = oR;
        const float l = oL.re * out;
        const float r = oR.re * out;
        // Each entry is read again lineLength samples later.
        if (++pos >= length) pos = 0;
        // cross 0 keeps the channels apart; cross 1 swaps them.
        wetLeft[i] = l * keep + r * cross;
        wetRight[i] = r * keep + l * cross;
    }
    position = pos;
    prevCoefLeft = cL;
    prevCoefRight = cR;
}

void Alienwah::setPreset(unsigned char number) {
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    // With insertionMode 0 the volume byte is halved, so 127 becomes 63.
    if (insertionMode == 0) setParameterChar(0, static_cast<unsigned char>(kPresets[number][0] / 2));
    presetNumber = number;
}

void Alienwah::setVolume(unsigned char value) {
    volumeParam = value;
    kivo::setLinearVolume(*this, value, insertionMode);
}

void Alienwah::setPanning(unsigned char value) {
    panningParam = value;
    // Panning weights the left dry input: 64 gives about 0.504, and the right input gets the rest.
    panning = static_cast<float>(value / 127.0);
}

void Alienwah::setDepth(unsigned char value) {
    depthParam = value;
    depth = static_cast<float>(value / 127.0);
}

void Alienwah::setFeedback(unsigned char value) {
    feedbackParam = value;
    // 64 gives 0, which is raised to the 0.4 floor; 127 gives sqrt(0.983), about 0.99; below 64
    // the sign flips, and 0 gives about -0.999.
    const float q = static_cast<float>((value - 64.0) / 64.1);
    float f = std::sqrt(std::fabs(q));
    if (f < 0.4f) f = 0.4f;
    feedback = value < 64 ? -f : f;
}

void Alienwah::setDelay(unsigned char value) {
    // Capped at the allocated kMaxDelay; cleanup then zeroes the new length and rewinds position.
    delayParam = value > kMaxDelay ? kMaxDelay : value;
    lineLength = delayParam > 0 ? delayParam : 1;
    cleanup();
}

void Alienwah::setCross(unsigned char value) {
    crossParam = value;
    cross = static_cast<float>(value / 127.0);
}

void Alienwah::setPhase(unsigned char value) {
    phaseParam = value;
    // 0 gives -π, 64 gives 0 and 127 about 0.98π.
    phase = static_cast<float>((value - 64.0) / 64.0 * kPi);
}

void Alienwah::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        // LFO bytes go straight into its fields, and UpdateParameters applies them.
        case 2: lfo.frequencyParam = value; lfo.UpdateParameters(); break;
        case 3: lfo.randomnessParam = value; lfo.UpdateParameters(); break;
        case 4: lfo.shapeParam = value; lfo.UpdateParameters(); break;
        case 5: lfo.stereoParam = value; lfo.UpdateParameters(); break;
        case 6: setDepth(value); break;
        case 7: setFeedback(value); break;
        case 8: setDelay(value); break;
        case 9: setCross(value); break;
        case 10: setPhase(value); break;
        default: break;
    }
}

// Returns the stored bytes in the same index order that setParameterChar takes, and 0 for any
// other index.
unsigned char Alienwah::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return lfo.frequencyParam;
        case 3: return lfo.randomnessParam;
        case 4: return lfo.shapeParam;
        case 5: return lfo.stereoParam;
        case 6: return depthParam;
        case 7: return feedbackParam;
        case 8: return delayParam;
        case 9: return crossParam;
        case 10: return phaseParam;
        default: return 0;
    }
}
