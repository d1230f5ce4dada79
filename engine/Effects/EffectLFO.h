// Stereo block-rate low-frequency oscillator of the modulation effects: one value per channel
// and call in 0..1, sine or triangle, with a right-channel phase offset and random amplitudes.
#pragma once

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/RandomGenerator.h"

class EffectLFO : public BaseClass {
public:
    EffectLFO();

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    // Derives the working values from the four bytes below; the owning effect calls it after
    // every write of a byte.
    void UpdateParameters();
    // Writes one value per channel, then advances both phases by one call's share of a cycle.
    void process(float* left, float* right);
    // The wave at a phase, -1..1.
    float getLFOShape(float phase) const;

    unsigned char frequencyParam = 40;
    unsigned char randomnessParam = 0;
    unsigned char shapeParam = 0;  // 0 sine, 1 triangle
    unsigned char stereoParam = 96;  // 64 = both channels in phase

    float getFrequency() const { return frequency; }
    float getPhaseLeft() const { return phaseLeft; }
    float getPhaseRight() const { return phaseRight; }
    float getPhaseStep() const { return phaseStep; }
    float getRandomness() const { return randomness; }
    signed char getShape() const { return shape; }

private:
    // Phase advance of a call that serves `frames` frames, at most 0.5.
    float stepFor(int frames) const;
    float randomFraction() noexcept;

    // Used only outside a kernel (an oscillator on its own).
    kivo::RandomGenerator ownRandom;

    float phaseLeft = 0.0f;
    float phaseRight = 0.0f;
    float phaseStep = 0.0f;
    float ampLeftStart = 1.0f;
    float ampLeftEnd = 1.0f;
    float ampRightStart = 1.0f;
    float ampRightEnd = 1.0f;
    float randomness = 0.0f;
    signed char shape = 0;
    float frequency = 0.0f;  // hertz
};
