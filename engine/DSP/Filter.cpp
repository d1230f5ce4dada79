/*
 * Chooses the filter class from the state's category and builds it at 1000 Hz with the state's Q
 * and stages. The set gain then goes either into the filter's coefficients or into outputGain.
 */
#include "engine/DSP/Filter.h"

#include <cmath>

#include "engine/DSP/AnalogFilter.h"
#include "engine/DSP/FormantFilter.h"
#include "engine/DSP/SVFilter.h"

Filter::Filter(FilterState* parameters) { initialize(parameters); }

Filter::~Filter() { finalize(this); }

void Filter::initialize(FilterState* pars) {
    const unsigned char t = pars->type;
    const unsigned char s = pars->stages;
    category = pars->category;
    // Converts decibels to linear using ln 10. The state-variable filter takes the square root of
    // a boost, so +12 dB (about 3.98) gives about 2. The analog peak and shelf types put the gain
    // into their coefficients, and the other types scale their output.
    const float gain = static_cast<float>(std::exp(pars->getgain() * 2.302585093 / 20.0));
    switch (category) {
        case 1:
            filter = std::make_unique<FormantFilter>(pars);
            break;
        case 2:
            filter = std::make_unique<SVFilter>(t, 1000.0f, pars->getq(), s);
            filter->outputGain = gain > 1.0f ? std::sqrt(gain) : gain;
            break;
        default:
            filter = std::make_unique<AnalogFilter>(t, 1000.0f, pars->getq(), s);
            if (t >= 6 && t <= 8) {
                filter->setGain(pars->getgain());
            } else {
                filter->outputGain = gain;
            }
            break;
    }
}

void Filter::finalize(Filter*) { filter.reset(); }

float Filter::getRealFrequency(float octaves) const {
    // Only the formant filter takes a position; every other category builds a filter in hertz.
    if (category == 1) return octaves;
    // Computes 2^(octaves + log2 1000): 1 octave gives 2000 Hz, and -2 gives 250 Hz.
    return static_cast<float>(std::pow(2.0, octaves + 9.96578428));
}
