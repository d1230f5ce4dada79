/*
 * Builds a table of 140 semitone bands, sorts analysed FFT bins into them as heap-allocated
 * records, and turns each band's magnitude sum into an averaged chroma vector. The calls run in
 * order: sortBins first frees the previous records and refills each Tone's list,
 * chromaticScaleSums adds the band sums, and getChromatic averages them over the number of sums
 * since the last read and marks them to restart. Names gives the band labels and the white-key
 * flags used when the table is built.
 */
#include "engine/Spectral/Scala.h"

#include <cmath>
#include <cstdio>
#include <cstring>

Names Scala::names;

char* itoa(int value, char* buffer, int radix) {
    (void)radix;
    thread_local char fallback[128];
    if (!buffer) buffer = fallback;
    if (std::snprintf(buffer, 128, "%d", value) < 0) return const_cast<char*>(" ");
    return buffer;
}

const char* Names::getName(int note, int octave) {
    if (note < 0 || note >= 128) return "-";
    thread_local char name[32];
    // Takes the two-character pitch text, then itoa writes the octave after it with its
    // terminator; for example, note 61 with octave 4 gives kSlots[1] and then "4", so "C#4".
    std::memcpy(name, kSlots[note % 12], 2);
    itoa(octave, name + 2, 0);
    return name;
}

int Names::getWhite(int note) {
    if (note < 0 || note >= 128) return -1;
    switch (note % 12) {
        // The pitch classes C, D, E, F, G, A and B.
        case 0: case 2: case 4: case 5: case 7: case 9: case 11: return 1;
        default: return 0;
    }
}

Tone::~Tone() { clear(); }

void Tone::clear() {
    if (bins.Count() == 0) return;
    bins.Rewind();
    // Records are made with new[] in sortBins, so they are freed with delete[].
    for (void* p = bins.Next(); p; p = bins.Next()) delete[] static_cast<float*>(p);
    bins.Clear();
}

float Tone::getSum() {
    float sum = 0.0f;
    bins.Rewind();
    // Element 0 of each record is the magnitude.
    for (void* p = bins.Next(); p; p = bins.Next()) sum += static_cast<float*>(p)[0];
    return sum;
}

Scala::Scala() {
    int octave = -2;
    float edge = 0.0f;
    for (int t = 0; t < kTones; ++t) {
        Tone& tone = tones[t];
        tone.index = t;
        tone.note = t - 3;
        // The remainder is negative for negative notes: note -3 gives -3, so group 10 (A), with C
        // being group 1.
        const int r = tone.note % 12;
        if (r == 0) ++octave;
        tone.octave = octave;
        tone.group = (r < 0 ? r + 12 : r) + 1;
        // getName gives "-" for notes below 0 and for notes 128 to 136; snprintf cuts the text to
        // fit the 5-byte name.
        std::snprintf(tone.name, sizeof tone.name, "%s", names.getName(tone.note, tone.octave));
        tone.white = Names::getWhite(tone.note);
        tone.lowerfreq = edge;
        const double ln2 = std::log(2.0);
        // The centre is 6.875 * 2^(t/12): tone 72 (note 69) gives 6.875 * 64 = 440 Hz. The upper
        // edge is a quarter tone higher, and each lower edge is the previous upper edge, so the
        // bands tile from 0 Hz upward with no gaps.
        tone.centerfreq = static_cast<float>(6.875 * std::exp(ln2 * (2.0 * t) / 24.0));
        tone.upperfreq = static_cast<float>(6.875 * std::exp(ln2 * (2.0 * t + 1.0) / 24.0));
        edge = tone.upperfreq;
    }
}

void Scala::clear() {
    for (Tone& tone : tones) tone.clear();
}

void Scala::chromaticScaleSums(int from, int to) {
    if (clearChromatic) {
        std::memset(chromatic, 0, sizeof chromatic);
        chromaticCount = 0;
    }
    if (from < 0) from = 0;
    // Capped at 137 so that tones[v + 3] stays within 139; chromatic[v] is indexed by note number.
    if (to > kTones - 3) to = kTones - 3;
    for (int v = from; v < to; ++v) chromatic[v] += tones[v + 3].getSum();
    chromaticCount += 1;
}

float* Scala::getChromatic(int from, int to, bool normalise) {
    // With no sums since the last restart, the array comes back as it is.
    if (chromaticCount == 0) return chromatic;
    if (from < 0) from = 0;
    if (to > kTones) to = kTones;
    auto flush = [](float v) {
        const int c = std::fpclassify(v);
        return (c == FP_SUBNORMAL || c == FP_ZERO) ? 0.0f : v;
    };
    float m = 0.0f;
    const float count = static_cast<float>(chromaticCount);
    for (int v = from; v < to; ++v) {
        chromatic[v] = flush(chromatic[v] / count);
        if (chromatic[v] > m) m = chromatic[v];
    }
    // Scaling applies only when the peak average is above 1, so a quiet spectrum keeps its level;
    // a peak of 4 divides every value by 4.
    if (normalise && m > 1.0f)
        for (int v = from; v < to; ++v) chromatic[v] = flush(chromatic[v] / m);
    clearChromatic = true;
    return chromatic;
}

// The tone search resumes where the previous bin stopped, so it assumes ascending frequencies.
// After a bin lands in tone t, t advances, and the next bin at or below tone t+1's lower edge
// (tone t's upper edge) falls back into t. Frequencies at or below 0 go to tone 0, and those past
// the top edge go to tone 139.
void Scala::sortBins(const float* mags, const float* freqs, const float* phs, int32_t bins, int32_t* index) {
    if (!mags || !freqs || !phs || !index) return;
    clear();
    int t = 0;
    for (int32_t k = 0; k < bins; ++k) {
        const float f = freqs[k];
        auto* record = new float[3]{mags[k], f, phs[k]};
        int target;
        for (;;) {
            if (f <= tones[t].lowerfreq) {
                target = t > 0 ? t - 1 : 0;
                break;
            }
            if (f <= tones[t].upperfreq) {
                target = t;
                if (t < kTones - 1) ++t;
                break;
            }
            if (t == kTones - 1) {
                target = t;
                break;
            }
            ++t;
        }
        tones[target].bins.Add(record);
        index[k] = target;
    }
}
