// Vowel-like wah: per channel a short line of complex values multiplied, sample by sample, by a
// rotating complex coefficient whose angle follows the effect oscillator.
#pragma once

#include <memory>

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"
#include "engine/Effects/EffectLFO.h"

class Alienwah : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 4;
    static constexpr int kParameterCount = 11;
    // Longest line in entries; both lines are built this long once.
    static constexpr int kMaxDelay = 100;
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    struct Complex {
        float re = 0.0f;
        float im = 0.0f;
    };

    Alienwah(int insertion, float* wetLeft, float* wetRight);
    ~Alienwah() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    float getFeedback() const { return feedback; }
    float getPanning() const { return panning; }
    float getDepth() const { return depth; }
    float getCross() const { return cross; }
    float getPhase() const { return phase; }
    // Entries of each line in use.
    int getLineLength() const { return lineLength; }

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDepth(unsigned char value);
    void setFeedback(unsigned char value);
    void setDelay(unsigned char value);
    void setCross(unsigned char value);
    void setPhase(unsigned char value);

    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char depthParam = 0;
    unsigned char feedbackParam = 0;
    unsigned char crossParam = 0;
    unsigned char delayParam = 0;
    unsigned char phaseParam = 0;
    EffectLFO lfo;
    int insertionMode = 0;
    float panning = 0.0f;
    float feedback = 0.0f;
    float depth = 0.0f;
    float cross = 0.0f;
    float phase = 0.0f;
    // A delay byte of 0 still runs a line of one entry.
    int lineLength = 1;
    std::unique_ptr<Complex[]> lineLeft;
    std::unique_ptr<Complex[]> lineRight;
    Complex prevCoefLeft;
    Complex prevCoefRight;
    int position = 0;
};
