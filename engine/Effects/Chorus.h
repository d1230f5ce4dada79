// Stereo chorus/flanger: per channel a delay line swept by the effect oscillator, with feedback,
// left/right input cross-mix, optional fixed flange delay, output inversion and panning.
#pragma once

#include <memory>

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
    // Returns whether every read lies at least four samples behind the write of its sample.
    bool computeTaps(int firstWrite, int n);
    template <bool Subtract>
    void runLines(int n, bool apart);
    std::unique_ptr<Taps> taps;
};
