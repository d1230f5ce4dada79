// Moving-filter effect: each channel passes a configurable filter whose frequency follows the
// effect oscillator and the input level once per block.
#pragma once

#include <memory>

#include "engine/DSP/Filter.h"
#include "engine/Effects/BaseClass.h"
#include "engine/Effects/Effect.h"
#include "engine/Effects/EffectLFO.h"
#include "engine/State/FilterState.h"

// Implements Effect with byte parameters only; the float setParameter and getParameter overrides
// do nothing.
class DynamicFilter : public BaseClass, public Effect {
public:
    static constexpr int kPresetCount = 5;
    static constexpr int kParameterCount = 10;
    // Rows are applied through setParameterChar in column order 0 to 9.
    static const unsigned char kPresets[kPresetCount][kParameterCount];

    DynamicFilter(int insertion, float* wetLeft, float* wetRight);
    ~DynamicFilter() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    // Rebuilds both filters from the parameter set and clears the level followers.
    void cleanup() override;
    void process(float* left, float* right) override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int number, unsigned char value) override;
    unsigned char getParameter_Char(int number) override;

    // Builds both filters anew from the parameter set; allocates.
    void reinitfilter();

    // Returns a non-const reference. Edits reach the filters only after reinitfilter, cleanup,
    // setPreset, or a process call that finds the changed flag set.
    FilterState& getFilterState() { return *params; }
    const Filter& getFilterLeft() const { return *filterLeft; }
    const Filter& getFilterRight() const { return *filterRight; }
    float getPanning() const { return panning; }
    float getDepth() const { return depth; }
    float getSensitivity() const { return sensitivity; }
    float getSmoothing() const { return smoothing; }
    // There is no bounds check, so i must be 0 to 3.
    float getEnvelope(int i) const { return envelope[i]; }

private:
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDepth(unsigned char value);
    void setSensitivity(unsigned char value);

    unsigned char volumeParam = 0;
    unsigned char panningParam = 0;
    unsigned char depthParam = 0;
    unsigned char sensitivityParam = 0;
    unsigned char invertParam = 0;
    unsigned char smoothingParam = 0;
    EffectLFO lfo;
    // Nonzero for insertion use. It decides whether volume sets the mix level and whether presets
    // halve the volume.
    int insertionMode = 0;
    float panning = 0.0f;
    float depth = 0.0f;
    // Negative when the invert byte is nonzero.
    float sensitivity = 0.0f;
    // Per-sample weight of the new level in the first follower stage, ranging from about 0.000045
    // to 0.99.
    float smoothing = 0.0f;
    std::unique_ptr<FilterState> params;
    std::unique_ptr<Filter> filterLeft;
    std::unique_ptr<Filter> filterRight;
    // Element 0 is the per-sample follower, and elements 1 to 3 are the per-block smoothing
    // stages, each fed from the one before.
    float envelope[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};
