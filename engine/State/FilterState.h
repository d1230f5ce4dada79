// Parameter set of a configurable filter (analog, formant or state-variable): its settings as
// bytes 0..127, their conversions into hertz, Q, decibels and formant values, defaults, the
// formant vowels' display response, and the engine's XML form (preset type "Pfilter").
#pragma once

#include "engine/Effects/BaseClass.h"
#include "engine/Misc/Presets.h"

class XMLwrapper;

class FilterState : public BaseClass, public Presets {
public:
    static constexpr int kVowels = 6;
    static constexpr int kFormants = 12;
    static constexpr int kSequenceSlots = 8;

    FilterState(unsigned char type, unsigned char freq, unsigned char q);
    ~FilterState() override;

    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }
    void setValuesFromString(const char* text) override;
    char* getValuesAsString() override;

    void defaults() override;
    void add2XML(XMLwrapper* xml) override;
    void add2XMLsection(XMLwrapper* xml, int n) override;
    void getFromXML(XMLwrapper* xml) override;
    void getFromXMLsection(XMLwrapper* xml, int n) override;
    using Presets::defaults;

    // Random formant frequencies for one vowel, full amplitude, q byte 64.
    void _defaults(int vowel);
    // defaults(), then every parameter byte, the vowels and the sequence of `other`.
    void getfromFilterParams(FilterState* other);

    float getfreq();
    float getq();
    float getfreqtracking(float noteFrequency);
    float getgain();
    float getcenterfreq();
    float getoctavesfreq();
    float getfreqx(float x);
    float getfreqpos(float frequency);
    float getformantfreq(unsigned char b);
    float getformantq(unsigned char b);
    float getformantamp(unsigned char b);
    // Decibels of the formant filter frozen on `vowel`, at `count` points over the formant range.
    void formantfilterH(int vowel, int count, float* response);

    // Formants per vowel and used sequence slots, limited to what the tables hold.
    int formantCount() const;
    int sequenceSize() const;
    // A stored vowel number limited to the vowel table.
    static int vowelIndex(int v);

    unsigned char category = 0;
    unsigned char type = 0;
    unsigned char freq = 64;
    unsigned char q = 64;
    unsigned char stages = 0;
    unsigned char freq_track = 64;
    unsigned char gain = 64;
    unsigned char num_formants = 3;
    unsigned char formant_slowness = 64;
    unsigned char vowel_clearness = 64;
    unsigned char center_freq = 64;
    unsigned char octaves_freq = 64;
    unsigned char sequence_size = 3;
    unsigned char sequence_stretch = 40;
    unsigned char sequence_reversed = 0;
    struct Formant {
        unsigned char freq, amp, q;
    };
    struct Vowel {
        Formant formants[kFormants];
    } vowels[kVowels];
    struct SequencePos {
        unsigned char vowel_id;
    } sequence[kSequenceSlots];
    // Set by whoever edits the parameters; the dynamic filter rebuilds its filters and clears it.
    bool changed = false;

private:
    unsigned char defaultType, defaultFreq, defaultQ;
};
