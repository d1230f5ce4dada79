/*
 * Runs the block-rate oscillator. UpdateParameters turns the four parameter bytes into a
 * frequency, a phase step, a randomness share, a shape and a right-channel phase offset. On each
 * call, process reads the wave at each channel's phase and scales it by an amplitude that glides
 * from a start value to an end value over one cycle. It then advances the phase and draws a new
 * random end amplitude whenever that phase wraps. The constructor calls UpdateParameters first
 * because the first amplitudes depend on the randomness it sets.
 */
#include "engine/Effects/EffectLFO.h"

#include <cmath>

#include "engine/EngineGlobals.h"

// The kernel's generator when one is working on this thread, else the oscillator's own.
float EffectLFO::randomFraction() noexcept {
    kivo::RandomGenerator* random = kivo::engineRandomGenerator();
    return (random ? *random : ownRandom).nextFraction();
}

EffectLFO::EffectLFO() {
    UpdateParameters();
    // The randomness byte defaults to 0, so every starting amplitude is exactly 1. Each draw still
    // consumes a generator value.
    ampLeftStart = (1.0f - randomness) + randomness * randomFraction();
    ampLeftEnd = (1.0f - randomness) + randomness * randomFraction();
    ampRightStart = (1.0f - randomness) + randomness * randomFraction();
    ampRightEnd = (1.0f - randomness) + randomness * randomFraction();
}

float EffectLFO::stepFor(int frames) const {
    const int rate = SAMPLE_RATE.load(std::memory_order_relaxed);
    // Example: 1 Hz with 256-frame blocks at 44100 Hz gives a step of about 0.0058 of a cycle per
    // call.
    const float step = std::fabs(frequency) * static_cast<float>(frames) / static_cast<float>(rate);
    // A rate of 0 gives no usable step; the upper limit covers it.
    if (!(static_cast<double>(step) <= 0.49999999)) return 0.5f;
    return step;
}

void EffectLFO::UpdateParameters() {
    // Byte 40 gives (2^3.15 - 1) * 0.03 ≈ 0.236 Hz. Byte 127 gives (2^10 - 1) * 0.03 ≈ 30.7 Hz.
    frequency = static_cast<float>((std::pow(2.0, frequencyParam / 127.0 * 10.0) - 1.0) * 0.03);
    phaseStep = stepFor(SOUND_BUFFER_SIZE.load(std::memory_order_relaxed));
    double r = randomnessParam / 127.0;
    if (r > 1.0) r = 1.0;
    randomness = static_cast<float>(r);
    // The clamp is written back into the byte, so any value above 1 reads back as 1.
    if (shapeParam > 1) shapeParam = 1;
    shape = static_cast<signed char>(shapeParam);
    // Byte 96 puts the right channel (96 - 64) / 127 ≈ 0.25 of a cycle ahead. The + 1.0 keeps the
    // fmod argument positive for bytes below 64, since fmod keeps the sign. Each update re-derives
    // the right phase from the current left phase.
    phaseRight = static_cast<float>(std::fmod(phaseLeft + (stereoParam - 64) / 127.0 + 1.0, 1.0));
}

float EffectLFO::getLFOShape(float x) const {
    if (shape == 1) {
        const double xd = x;
        // Triangle: 0 at phase 0, 1 at 0.25, 0 at 0.5, -1 at 0.75 and back to 0 at 1.
        if (xd >= 0.0 && xd <= 0.25) return static_cast<float>(4.0 * xd);
        if (xd > 0.25 && xd < 0.75) return 2.0f - 4.0f * x;
        return static_cast<float>(4.0 * xd - 4.0);
    }
    // The sine is cos(2πx), so it starts at its peak of 1 at phase 0.
    return static_cast<float>(std::cos(static_cast<double>(x * 2.0f) * 3.1415926536));
}

void EffectLFO::process(float* left, float* right) {
    // One call serves one block: the step follows the block's length, so the rate stays f
    // whatever the block size.
    phaseStep = stepFor(SOUND_BUFFER_SIZE.load(std::memory_order_relaxed));

    float v = getLFOShape(phaseLeft);
    // The amplitude moves linearly from its start value to its end value as the phase goes from 0
    // to 1.
    v = v * (ampLeftStart + phaseLeft * (ampLeftEnd - ampLeftStart));
    phaseLeft += phaseStep;
    // Both shapes give the same value at phase 1 as at phase 0. A phase of exactly 1 therefore
    // waits one more call without a jump.
    if (phaseLeft > 1.0f) {
        phaseLeft -= 1.0f;
        ampLeftStart = ampLeftEnd;
        ampLeftEnd = static_cast<float>(static_cast<double>(1.0f - randomness) +
                                        static_cast<double>(randomness * randomFraction()));
    }
    *left = static_cast<float>((static_cast<double>(v) + 1.0) * 0.5);

    v = getLFOShape(phaseRight);
    v = v * (ampRightStart + phaseRight * (ampRightEnd - ampRightStart));
    phaseRight += phaseStep;
    if (phaseRight > 1.0f) {
        phaseRight -= 1.0f;
        ampRightStart = ampRightEnd;
        ampRightEnd = static_cast<float>(static_cast<double>(1.0f - randomness) +
                                         static_cast<double>(randomness * randomFraction()));
    }
    *right = static_cast<float>((static_cast<double>(v) + 1.0) * 0.5);
}
