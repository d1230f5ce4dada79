// Stereo feedback echo: left and right lines of a common delay plus or minus an offset, a
// cross-mix of the two lines, damping of the fed-back signal and input panning.
#pragma once

#include <memory>

#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"

// Implements Effect through byte parameters; the float parameter overrides do nothing.
class Echo : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 9;
    static constexpr int kParameterCount = 7;
    // Columns are volume, panning, delay, left-right offset, cross, feedback and damp.
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    Echo(int insertion, float* wetLeft, float* wetRight);
    ~Echo() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    // Rebuilds both lines for the current delay and offset, cleared, from their start.
    void initdelays();

    int getDelaySamples() const { return delaySamples; }
    int getLRDelay() const { return lrDelay; }
    int getLengthLeft() const { return lengthLeft; }
    int getLengthRight() const { return lengthRight; }
    float getPanning() const { return panning; }
    float getFeedback() const { return feedback; }
    float getDamp() const { return damp; }
    float getCross() const { return cross; }
    int getPosLeft() const { return posLeft; }
    int getPosRight() const { return posRight; }

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDelay(unsigned char value);
    void setLRDelay(unsigned char value);
    void setCross(unsigned char value);
    void setFeedback(unsigned char value);
    void setDamp(unsigned char value);

    int insertionMode = 0;
    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char delayParam = 0;
    unsigned char lrDelayParam = 0;
    unsigned char crossParam = 0;
    unsigned char feedbackParam = 0;
    unsigned char dampParam = 0;
    float panning = 0.0f;
    float cross = 0.0f;
    float feedback = 0.0f;
    // Weight of the new value in the damping low-pass, equal to 1 − damp byte/127.
    float damp = 0.0f;
    // Line sizes in samples, at least 1; the buffers match these sizes after each initdelays call.
    int lengthLeft = 1;
    int lengthRight = 1;
    // Base delay in samples, at least 1, derived from the delay byte and the sample rate.
    int delaySamples = 0;
    // Signed offset in samples. A positive value shortens the left line and lengthens the right
    // one by the same amount.
    int lrDelay = 0;
    std::unique_ptr<float[]> lineLeft;
    std::unique_ptr<float[]> lineRight;
    // Low-pass states carried between blocks; each is also the last value written to its line.
    float prevLeft = 0.0f;
    float prevRight = 0.0f;
    // Next slot to read and then overwrite in each line; reset to 0 whenever the lines are
    // rebuilt.
    int posLeft = 0;
    int posRight = 0;
};
