// Vowel filter: the sum of band-pass formant filters whose frequencies, amplitudes and Qs glide
// between stored vowels along a sequence; the "frequency" it is given is a position in it.
#pragma once

#include <memory>

#include "engine/DSP/AnalogFilter.h"
#include "engine/DSP/Filter2.h"
#include "engine/Effects/BaseClass.h"
#include "engine/State/FilterState.h"

class FormantFilter : public BaseClass, public Filter2 {
public:
    struct Formant {
        float freq, amp, q;
    };

    explicit FormantFilter(FilterState* parameters);
    ~FormantFilter() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }

    void initialize(FilterState* parameters);
    void finalize(FormantFilter* other);
    void cleanup();

    // Once per block: moves the formants towards the vowel blend at this position.
    void setpos(float input);
    void process(float* samples) override;
    void setFrequency(float frequency) override;
    void setFrequency_and_Q(float frequency, float q) override;
    void setQ(float q) override;

    int getFormantCount() const { return numformants; }
    int getSequenceSize() const { return sequencesize; }
    float getFormantSlowness() const { return formantslowness; }
    float getVowelClearness() const { return vowelclearness; }
    float getSequenceStretch() const { return sequencestretch; }
    const Formant& getCurrentFormant(int i) const { return currentformants[i]; }
    const Formant& getVowelFormant(int vowel, int i) const { return formantpar[vowel][i]; }
    const AnalogFilter& getFormantFilter(int i) const { return *formant[i]; }

private:
    static constexpr int kFormants = FilterState::kFormants;

    std::unique_ptr<AnalogFilter> formant[kFormants];
    std::unique_ptr<float[]> inbuffer;
    std::unique_ptr<float[]> tmpbuf;
    Formant formantpar[FilterState::kVowels][kFormants] = {};
    Formant currentformants[kFormants] = {};
    unsigned char sequence[FilterState::kSequenceSlots] = {};
    float oldformantamp[kFormants] = {};
    int sequencesize = 1;
    int numformants = 0;
    int firsttime = 1;
    float oldinput = -1.0f;
    float slowinput = 0.0f;
    float Qfactor = 1.0f;
    float formantslowness = 0.0f;
    float oldQfactor = 1.0f;
    float vowelclearness = 0.0f;
    float sequencestretch = 0.0f;
};
