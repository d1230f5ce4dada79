// Interface of the engine's audio filters: process a block in place, move frequency and Q, set
// the gain. Every filter multiplies its output by outputGain as the last step of process.
#pragma once

class Filter2 {
public:
    Filter2() = default;
    Filter2(const Filter2&) = delete;
    Filter2& operator=(const Filter2&) = delete;
    virtual ~Filter2() = default;

    // Filters the current block length of samples in place.
    virtual void process(float* /*samples*/) {}
    virtual void setFrequency(float /*frequency*/) {}
    virtual void setFrequency_and_Q(float /*frequency*/, float /*q*/) {}
    virtual void setQ(float /*q*/) {}
    // Decibels.
    virtual void setGain(float /*gain*/) {}

    float outputGain = 1.0f;
};
