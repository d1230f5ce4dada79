/*
 * Builds one band-pass filter per formant and tables of each vowel's formant frequency, amplitude
 * and Q, then mixes the filters into a vowel sound. setpos turns a position into a blend of two
 * neighbouring vowels in the sequence, glides the current formants toward that blend and retunes
 * the filters. process runs each filter on a gained copy of the block and sums the results
 * weighted by formant amplitude, ramping any amplitude change across the block. initialize must
 * run before either of them.
 */
#include "engine/DSP/FormantFilter.h"

#include <cmath>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/EngineGlobals.h"

FormantFilter::FormantFilter(FilterState* parameters) { initialize(parameters); }

FormantFilter::~FormantFilter() { finalize(this); }

void FormantFilter::initialize(FilterState* pars) {
    numformants = pars->formantCount();
    // Each filter starts at 1000 Hz with Q 10 until setpos retunes it; only the first numformants
    // slots are built, and every loop below stops at that count.
    for (int i = 0; i < numformants; ++i) formant[i] = std::make_unique<AnalogFilter>(4, 1000.0f, 10.0f, pars->stages);
    cleanup();
    // Sized for the longest block: the piece length is per thread and may be short here.
    inbuffer = std::make_unique<float[]>(kivo::kMaxPieceFrames);
    tmpbuf = std::make_unique<float[]>(kivo::kMaxPieceFrames);

    for (int v = 0; v < FilterState::kVowels; ++v) {
        for (int i = 0; i < numformants; ++i) {
            const FilterState::Formant& f = pars->vowels[v].formants[i];
            formantpar[v][i].freq = pars->getformantfreq(f.freq);
            formantpar[v][i].amp = pars->getformantamp(f.amp);
            formantpar[v][i].q = pars->getformantq(f.q);
        }
    }
    for (float& a : oldformantamp) a = 1.0f;
    for (int i = 0; i < numformants; ++i) currentformants[i] = Formant{1000.0f, 1.0f, 2.0f};
    // Cube of the remaining fraction: formant_slowness 0 gives 1, so formants jump to the target,
    // and 64 gives 0.5^3 = 0.125, so each setpos moves a formant an eighth of the way.
    formantslowness = static_cast<float>(std::pow(1.0 - pars->formant_slowness / 128.0, 3.0));
    sequencesize = pars->sequenceSize();
    for (int k = 0; k < sequencesize; ++k) {
        sequence[k] = static_cast<unsigned char>(FilterState::vowelIndex(pars->sequence[k].vowel_id));
    }
    // vowel_clearness 32 gives 1 and 80 gives 10; larger values steepen the atan curve in setpos.
    vowelclearness = static_cast<float>(std::pow(10.0, (pars->vowel_clearness - 32.0) / 48.0));
    // sequence_stretch 32 gives 1 and 80 gives 0.1, so the same input walks a tenth as far through
    // the sequence; a negative stretch walks it backwards.
    sequencestretch = static_cast<float>(std::pow(0.1, (pars->sequence_stretch - 32.0) / 48.0));
    if (pars->sequence_reversed != 0) sequencestretch = -sequencestretch;
    // Decibels to a linear factor, 10^(dB / 20): 6 dB gives about 2.
    outputGain = static_cast<float>(std::exp(pars->getgain() * 2.302585093 / 20.0));
    oldinput = -1.0f;
    Qfactor = 1.0f;
    oldQfactor = Qfactor;
    // With firsttime set, the next setpos snaps the formants to their target instead of gliding.
    firsttime = 1;
}

void FormantFilter::finalize(FormantFilter*) {
    for (auto& f : formant) f.reset();
    inbuffer.reset();
    tmpbuf.reset();
}

void FormantFilter::cleanup() {
    for (int i = 0; i < numformants; ++i) formant[i]->cleanup();
}

void FormantFilter::setpos(float input) {
    // A position that is not a number would stick in the smoothed copy for good.
    if (!std::isfinite(input)) return;
    if (firsttime != 0) {
        slowinput = input;
    } else {
        // slowinput only decides the early return below; the formants themselves are smoothed
        // field by field further down.
        slowinput = slowinput * (1.0f - formantslowness) + input * formantslowness;
    }
    // Skips the update once the position, its smoothed copy and Q have all settled, leaving the
    // filters as they are.
    if (std::fabs(static_cast<double>(oldinput) - input) < 0.001 &&
        std::fabs(static_cast<double>(slowinput) - input) < 0.001 &&
        std::fabs(static_cast<double>(Qfactor) - oldQfactor) < 0.001) {
        firsttime = 0;
        return;
    }
    oldinput = input;

    // Example: stretch 1, sequencesize 4 and input 0.6 give p2 = 2, p1 = 1 and a fraction of 2.4 -
    // 2 = 0.4 within slot 2.
    float pos = std::fmod(input * sequencestretch, 1.0f);
    if (pos < 0.0f) pos += 1.0f;
    // A position just below 0 may round up to 1.0; the slot then wraps to 0.
    const int p2 = static_cast<int>(pos * static_cast<float>(sequencesize)) % sequencesize;
    int p1 = p2 - 1;
    if (p1 < 0) p1 += sequencesize;

    pos = std::fmod(pos * static_cast<float>(sequencesize), 1.0f);
    if (pos < 0.0f) pos = 0.0f;
    else if (pos > 1.0f) pos = 1.0f;
    // An atan S-curve that keeps 0, 0.5 and 1 fixed: with clearness 1 the fraction 0.4 becomes
    // about 0.37, with clearness 10 about 0.12, so the blend stays near the previous vowel for
    // longer.
    pos = static_cast<float>(
        (std::atan((pos * 2.0 - 1.0) * vowelclearness) / std::atan(vowelclearness) + 1.0) * 0.5);

    const int vA = sequence[p1];
    const int vB = sequence[p2];
    const float slow = formantslowness;
    for (int i = 0; i < numformants; ++i) {
        // Linear blend in which pos 0 is vowel vA of the previous slot and pos 1 is vowel vB of
        // this slot.
        const Formant target{formantpar[vA][i].freq * (1.0f - pos) + formantpar[vB][i].freq * pos,
                             formantpar[vA][i].amp * (1.0f - pos) + formantpar[vB][i].amp * pos,
                             formantpar[vA][i].q * (1.0f - pos) + formantpar[vB][i].q * pos};
        Formant& cur = currentformants[i];
        if (firsttime != 0) {
            cur = target;
            // Also sets the old amplitude, so process does not ramp from the 1.0 set in
            // initialize.
            oldformantamp[i] = cur.amp;
        } else {
            // One-pole glide toward the target with weight formantslowness.
            cur.freq = cur.freq * (1.0f - slow) + target.freq * slow;
            cur.amp = cur.amp * (1.0f - slow) + target.amp * slow;
            cur.q = cur.q * (1.0f - slow) + target.q * slow;
        }
        // Each vowel's Q is scaled by the factor last given through setFrequency_and_Q or setQ.
        formant[i]->setFrequency_and_Q(cur.freq, cur.q * Qfactor);
    }
    firsttime = 0;
    oldQfactor = Qfactor;
}

void FormantFilter::setFrequency(float frequency) { setpos(frequency); }

void FormantFilter::setFrequency_and_Q(float frequency, float q) {
    Qfactor = q;
    setpos(frequency);
}

void FormantFilter::setQ(float q) {
    Qfactor = q;
    // Applies the new Q at once without moving along the sequence; oldQfactor is left alone, so
    // the next setpos sees the change and does not skip.
    for (int i = 0; i < numformants; ++i) formant[i]->setQ(Qfactor * currentformants[i].q);
}

void FormantFilter::process(float* samples) {
    const int n = kivo::blockFrames();
    float* const in = inbuffer.get();
    float* const work = tmpbuf.get();
    // The input is kept here because samples becomes the running sum; n must not exceed
    // kMaxPieceFrames.
    std::memcpy(in, samples, sizeof(float) * static_cast<size_t>(n));
    std::memset(samples, 0, sizeof(float) * static_cast<size_t>(n));
    const float g = outputGain;
    for (int j = 0; j < numformants; ++j) {
        // Each formant filters a fresh gained copy, since the filter works in place.
        for (int k = 0; k < n; ++k) work[k] = in[k] * g;
        formant[j]->process(work);
        const float a = currentformants[j].amp;
        const float o = oldformantamp[j];
        // Relative change 2|a - o| / |a + o|, where 1e-10 avoids dividing by zero when both are 0;
        // going from 0.5 to 1 gives 0.67, so the weight ramps linearly and reaches 0.75 halfway
        // through the block.
        if (std::fabs(a - o) * 2.0f / std::fabs(a + o + 1e-10f) > 0.0001f) {
            for (int k = 0; k < n; ++k) {
                samples[k] += work[k] * (o + (a - o) * static_cast<float>(k) / static_cast<float>(n));
            }
        } else {
            for (int k = 0; k < n; ++k) samples[k] += work[k] * a;
        }
        oldformantamp[j] = a;
    }
}
