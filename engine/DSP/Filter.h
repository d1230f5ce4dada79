// Wrapper that builds the filter a FilterState describes (analog, formant or state-variable) and
// forwards to it, adding the conversion from octaves around 1000 Hz to hertz.
#pragma once

#include <memory>

#include "engine/DSP/Filter2.h"
#include "engine/Effects/BaseClass.h"
#include "engine/State/FilterState.h"

class Filter : public BaseClass {
public:
    explicit Filter(FilterState* parameters);
    ~Filter();

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void initialize(FilterState* parameters);
    void finalize(Filter* other);

    void process(float* samples) { filter->process(samples); }
    void setFrequency(float frequency) { filter->setFrequency(frequency); }
    void setFrequency_and_Q(float frequency, float q) { filter->setFrequency_and_Q(frequency, q); }
    void setQ(float q) { filter->setQ(q); }
    // Hertz for octaves relative to 1000 Hz; the formant filter takes the octaves as its position.
    float getRealFrequency(float octaves) const;

    Filter2* getFilter() const { return filter.get(); }
    unsigned char getCategory() const { return category; }

private:
    std::unique_ptr<Filter2> filter;
    unsigned char category = 0;
};
