// Waveshaping distortion: mono or stereo input with a drive, one of fourteen shaping functions,
// low- and high-pass band limiting before or after the shaping, cross-mix and output level.
#pragma once

#include <memory>

#include "engine/DSP/AnalogFilter.h"
#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"

// Shapes `count` samples in place with function `type` (1 to 14) at `drive` (0 to 127); any
// other type leaves them unchanged.
void waveshapesmps(int count, float* samples, unsigned char type, unsigned char drive);

class Distorsion : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 6;
    static constexpr int kParameterCount = 11;
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    Distorsion(int insertion, float* wetLeft, float* wetRight);
    ~Distorsion() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;
    // Low-pass then high-pass over the left channel, and over the right one in stereo.
    void applyfilters(float* left, float* right);
    // Drive gain before the shaping (negative when negated) and output level of the bytes.
    static float inputGain(unsigned char drive, bool negate);
    static float outputLevel(unsigned char level);

    float getPanning() const { return panning; }
    unsigned char getDrive() const { return driveParam; }
    unsigned char getLevel() const { return levelParam; }
    float getCross() const { return cross; }
    const AnalogFilter& getLowpass(int channel) const { return channel == 0 ? *lowpassLeft : *lowpassRight; }
    const AnalogFilter& getHighpass(int channel) const { return channel == 0 ? *highpassLeft : *highpassRight; }

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setCross(unsigned char value);
    void setLPF(unsigned char value);
    void setHPF(unsigned char value);

    int insertionMode = 0;
    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char crossParam = 0;
    unsigned char driveParam = 0;
    unsigned char levelParam = 0;
    unsigned char shapeType = 0;
    unsigned char negateParam = 0;
    unsigned char lowpassParam = 0;
    unsigned char highpassParam = 0;
    unsigned char stereoMode = 0;
    unsigned char prefilterMode = 0;
    float panning = 0.0f;
    float cross = 0.0f;
    std::unique_ptr<AnalogFilter> lowpassLeft, lowpassRight, highpassLeft, highpassRight;
};
