// Comb-and-all-pass reverberator: the summed input passes an optional pre-delay with feedback and
// optional low- and high-pass filters, then eight parallel damped combs and four series all-passes
// per output channel, each channel with its own line lengths.
#pragma once

#include <memory>

#include "engine/DSP/AnalogFilter.h"
#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"

class Reverb : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 13;
    static constexpr int kParameterCount = 12;
    static constexpr int kCombs = 16;  // 0 to 7 left, 8 to 15 right
    static constexpr int kAllpasses = 8;  // 0 to 3 left, 4 to 7 right
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    Reverb(int insertion, float* wetLeft, float* wetRight);
    ~Reverb() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void process(float* left, float* right) override;
    void cleanup() override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    // Runs one channel's combs and all-passes over the mono input, adding into `output`.
    void processmono(int channel, float* output);

    int getCombLength(int i) const { return combLength[i]; }
    int getAllpassLength(int i) const { return allpassLength[i]; }
    float getCombFeedback(int i) const { return combFeedback[i]; }
    int getInitialDelayLength() const { return initialDelayLine ? initialDelayLength : 0; }
    float getInitialFeedback() const { return initialFeedback; }
    float getDampFeedback() const { return dampFeedback; }
    float getRoomSize() const { return roomSize; }
    float getPanning() const { return panning; }
    const AnalogFilter* getLowpass() const { return lowpass.get(); }
    const AnalogFilter* getHighpass() const { return highpass.get(); }
    // True when every line entry and damping state is zero.
    bool silent() const;

private:
    void setVolume(unsigned char value);
    void setPan(unsigned char value);
    void setTime(unsigned char value);
    void setiDelay(unsigned char value);
    void setiDelayFeedback(unsigned char value);
    void setLPF(unsigned char value);
    void setHPF(unsigned char value);
    void setDamp(unsigned char value);
    void setType(unsigned char value);
    void setRoomSize(unsigned char value);

    int insertionMode = 0;
    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char timeParam = 0;
    unsigned char initialDelayParam = 0;
    unsigned char initialFeedbackParam = 0;
    unsigned char lowpassParam = 0;
    unsigned char highpassParam = 0;
    unsigned char dampParam = 0;
    unsigned char typeParam = 0;
    unsigned char roomSizeParam = 0;
    float panning = 0.0f;
    int initialDelayLength = 0;
    int initialDelayPos = 0;
    float dampFeedback = 0.0f;
    float initialFeedback = 0.0f;
    float roomSize = 1.0f;
    float roomScale = 1.0f;
    int combLength[kCombs] = {};
    int allpassLength[kAllpasses] = {};
    std::unique_ptr<float[]> combLine[kCombs];
    int combPos[kCombs] = {};
    float combFeedback[kCombs] = {};
    float combLowpass[kCombs] = {};
    std::unique_ptr<float[]> allpassLine[kAllpasses];
    int allpassPos[kAllpasses] = {};
    std::unique_ptr<float[]> initialDelayLine;
    std::unique_ptr<AnalogFilter> lowpass;
    std::unique_ptr<AnalogFilter> highpass;
    // The longest piece, whatever the piece length is at construction.
    std::unique_ptr<float[]> monoInput;
};
