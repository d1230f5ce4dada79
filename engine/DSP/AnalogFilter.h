// General-purpose recursive filter: stages + 1 identical one- or two-pole sections of one of nine
// types (low/high-pass with one or two poles, band-pass, notch, peak, low and high shelf), after
// the well-known audio-EQ biquad formulas. Large frequency jumps crossfade over one block.
#pragma once

#include <memory>

#include "engine/DSP/Filter2.h"
#include "engine/Effects/BaseClass.h"

class AnalogFilter : public BaseClass, public Filter2 {
public:
    static constexpr int kMaxStages = 5;

    AnalogFilter(unsigned char type, float frequency, float q, unsigned char stages);
    ~AnalogFilter() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void initialize(unsigned char type, float frequency, float q, unsigned char stages);
    // Kept for the interface; changes nothing.
    void finalize(AnalogFilter* other);
    // Clears every section's history.
    void cleanup();

    void process(float* samples) override;
    void setFrequency(float frequency) override;
    void setFrequency_and_Q(float frequency, float q) override;
    void setQ(float q) override;
    void setGain(float decibels) override;
    void setType(int type);
    void setStages(int stages);

    // Linear magnitude of the whole cascade at a frequency in hertz (without outputGain).
    float H(float frequency) const;
    // Squared magnitude of one section with coefficients c0..c2, d0..d2 at a frequency in hertz.
    static double sectionPower(const float* c, const float* d, float frequency);

    int getType() const { return type; }
    int getStages() const { return stages; }
    int getOrder() const { return order; }
    float getFrequency() const { return frequency; }
    float getQ() const { return q; }
    float getGain() const { return gain; }
    float getC(int i) const { return c[i]; }
    float getD(int i) const { return d[i]; }
    bool crossfadePending() const { return needsinterpolation != 0; }

private:
    struct FStage {
        float c1 = 0.0f;  // newest
        float c2 = 0.0f;  // older
    };

    void computefiltercoefs();
    void singlefilterout(float* samples, int n, FStage& x, FStage& y, const float* cc, const float* dd) const;

    FStage x[kMaxStages + 1], y[kMaxStages + 1];
    FStage oldx[kMaxStages + 1], oldy[kMaxStages + 1];
    int type = 0;
    int stages = 0;
    float frequency = 1000.0f;
    float q = 1.0f;
    float gain = 1.0f;
    int order = 1;
    float c[3] = {0, 0, 0};
    float d[3] = {0, 0, 0};
    float oldc[3] = {0, 0, 0};
    float oldd[3] = {0, 0, 0};
    int needsinterpolation = 0;
    int firsttime = 0;
    int abovenq = 0;
    int oldabovenq = 0;
    // The old coefficients' output during a crossfade; one block long.
    std::unique_ptr<float[]> scratch;
};
