// Phaser: per channel a chain of first-order all-pass sections sharing one coefficient swept by
// the effect oscillator, with feedback, left/right cross-mix and optional inversion.
#pragma once

#include <memory>

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"
#include "engine/Effects/EffectLFO.h"

// The parameter bytes are kept next to their decoded values, so getParameter_Char returns exactly
// what was last accepted.
class Phaser : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 6;
    static constexpr int kParameterCount = 12;
    static constexpr int kMaxStages = 11;
    // Entries of each state array; 2 per stage are used.
    static constexpr int kStateSize = 24;
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    Phaser(int insertion, float* wetLeft, float* wetRight);
    ~Phaser() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    // All-pass sections per channel.
    int getSections() const { return 2 * stagesParam; }
    float getFeedback() const { return feedback; }
    float getPanning() const { return panning; }
    float getDepth() const { return depth; }
    float getCross() const { return cross; }
    float getPhase() const { return phase; }
    float getFeedbackLeft() const { return feedbackLeft; }
    // Reads the left state of one section. Returns 0 until the arrays exist.
    float getStateLeft(int section) const { return stagesLeft ? stagesLeft[section] : 0.0f; }

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDepth(unsigned char value);
    void setFeedback(unsigned char value);
    void setStages(unsigned char value);
    void setCross(unsigned char value);
    void setPhase(unsigned char value);

    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char depthParam = 0;
    unsigned char feedbackParam = 0;
    unsigned char crossParam = 0;
    // Stays 0 until setStages accepts a value. process does nothing until the arrays exist.
    unsigned char stagesParam = 0;
    unsigned char subtractOutput = 0;
    unsigned char phaseParam = 0;
    // Driven by parameter bytes 2 to 5.
    EffectLFO lfo;
    int insertionMode = 0;
    float panning = 0.0f;
    float feedback = 0.0f;
    float depth = 0.0f;
    float cross = 0.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
    float phase = 0.0f;
    std::unique_ptr<float[]> stagesLeft;
    std::unique_ptr<float[]> stagesRight;
    // The coefficients of the last block, where the next glide starts. cleanup sets them to 0, so
    // the first block glides up from 0.
    float prevGainLeft = 0.0f;
    float prevGainRight = 0.0f;
};
