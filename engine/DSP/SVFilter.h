// State-variable filter: stages + 1 identical sections, each computing low-pass, high-pass,
// band-pass and notch at once and passing one on. Large frequency jumps crossfade over one block.
#pragma once

#include <memory>

#include "engine/DSP/Filter2.h"
#include "engine/Effects/BaseClass.h"

class SVFilter : public BaseClass, public Filter2 {
public:
    static constexpr int kMaxStages = 5;

    struct FStage {
        float low = 0.0f, high = 0.0f, band = 0.0f, notch = 0.0f;
    };
    struct FParams {
        float f = 0.0f, q = 0.0f, q_sqrt = 0.0f;
    };

    SVFilter(unsigned char type, float frequency, float q, unsigned char stages);
    ~SVFilter() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void initialize(unsigned char type, float frequency, float q, unsigned char stages);
    // Kept for the interface; changes nothing.
    void finalize(SVFilter* other);
    void cleanup();

    void process(float* samples) override;
    void setFrequency(float frequency) override;
    void setFrequency_and_Q(float frequency, float q) override;
    void setQ(float q) override;
    // Stored only; the sections do not depend on it.
    void setGain(float decibels) override;
    // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch; any other number is taken as 0.
    void setType(int type);
    void setStages(int stages);

    int getType() const { return type; }
    int getStages() const { return stages; }
    float getFrequency() const { return frequency; }
    float getGain() const { return gain; }
    const FParams& getCoefficients() const { return par; }
    const FStage& getStage(int i) const { return st[i]; }
    bool crossfadePending() const { return needsinterpolation != 0; }

private:
    void computefiltercoefs();
    void singlefilterout(float* samples, int n, FStage& state, const FParams& p) const;

    FStage st[kMaxStages + 1];
    FParams par, ipar;
    int type = 0;
    int stages = 0;
    float frequency = 1000.0f;
    float q = 1.0f;
    float gain = 1.0f;
    int abovenq = 0;
    int oldabovenq = 0;
    int needsinterpolation = 0;
    int firsttime = 0;
    // The old coefficients' output during a crossfade; one block long.
    std::unique_ptr<float[]> scratch;
};
