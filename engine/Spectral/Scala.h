// Chromatic scale of 140 semitone bands (tones 0 to 139, notes -3 to 136, note 69 = 440 Hz),
// each reaching a quarter tone either side of its centre; the lowest reaches down to 0 Hz.
#pragma once

#include <cstdint>

#include "TOOLS/CPointerList.h"

// Writes value as a decimal number into buffer (128 characters at most) and returns it; a null
// buffer selects a per-thread static one. The radix is not used.
char* itoa(int value, char* buffer, int radix);

// Pitch-class texts and the last composed name (per thread).
class Names {
public:
    // Pitch text and octave number for notes 0..127, else "-". The result lives until the
    // calling thread's next call.
    const char* getName(int note, int octave);
    static int getWhite(int note);

private:
    static constexpr char kSlots[12][3] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
};

class Tone {
public:
    Tone() = default;
    ~Tone();
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;

    // Deletes the bin records and empties the list.
    void clear();
    // Sum of the magnitudes of the bins in the list.
    float getSum();

    // Owned records of three floats each: magnitude, frequency, phase.
    SDO::CPointerList bins;
    int32_t exclusive = 0;
    int32_t index = -1;
    int32_t note = -1;
    int32_t octave = -2;
    int32_t group = -1;
    int32_t white = -1;
    float lowerfreq = 0.0f;
    float centerfreq = 0.0f;
    float upperfreq = 0.0f;
    char name[5] = {};
};

class Scala {
public:
    static constexpr int kTones = 140;

    Scala();

    void clear();
    // Adds the magnitude sums of the notes from..to-1 to `chromatic` (clearing it first after a
    // read); the range is kept to notes 0..136.
    void chromaticScaleSums(int from, int to);
    // Averages notes from..to-1 over the sums since the last read, optionally normalises them
    // to a largest value of 1, and marks the sums to restart. The range is kept within 0..139.
    float* getChromatic(int from, int to, bool normalise);

    // Sorts the analysed bins into the tones and stores each bin's tone number in index.
    void sortBins(const float* mags, const float* freqs, const float* phs, int32_t bins, int32_t* index);

    Tone tones[kTones];
    float chromatic[kTones] = {};
    float spectrum[kTones] = {};
    bool clearChromatic = false;
    int32_t chromaticCount = 0;

    static Names names;
};
