// Eight-band parametric equaliser: per band one analog filter per channel of a selectable type,
// frequency, gain, Q and section count; bands switched off are skipped. Reports its response.
#pragma once

#include <memory>

#include "engine/DSP/AnalogFilter.h"
#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"

class EQ : public BaseClass, public Effect {
public:
    static constexpr int kBands = 8;
    static constexpr int kPresetCount = 2;
    // Parameter number of a band's field: 10 + 5 band + field (0 type, 1 frequency, 2 gain,
    // 3 Q, 4 stages).
    static constexpr int bandParameter(int band, int field) { return 10 + 5 * band + field; }

    EQ(int insertion, float* wetLeft, float* wetRight);
    ~EQ() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;
    // Decibels at a frequency in hertz, the volume included.
    float getFrequencyResponse(float frequency) override;

    const AnalogFilter& getBandFilter(int band, int channel) const {
        return channel == 0 ? *bands[band].left : *bands[band].right;
    }

private:
    void setVolume(unsigned char value);

    int insertionMode = 0;
    unsigned char volumeParam = 0;
    struct Band {
        unsigned char type = 0, freq = 64, gain = 64, q = 64, stages = 0;
        std::unique_ptr<AnalogFilter> left, right;
    } bands[kBands];
};
