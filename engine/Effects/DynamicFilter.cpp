/*
 * Moves a filter's cutoff with an oscillator and with the input level. Construction creates the
 * filter parameter set, applies a preset and builds one filter per channel from that shared set.
 * setPreset rewrites the set and rebuilds the filters, while cleanup rebuilds them and zeroes the
 * level followers. Each process call copies the input into the wet arrays and follows the mean
 * absolute level per sample, then smooths that level further once per block. It adds the scaled
 * oscillator output to the set's frequency, retunes both filters once for the whole block, filters
 * the wet arrays in place and pans them.
 */
#include "engine/Effects/DynamicFilter.h"

#include <cmath>

#include "engine/DSP/BlockFrames.h"

// One row per preset, with bytes in parameter order: volume, panning, oscillator frequency,
// randomness, shape, stereo, depth, sensitivity, invert, smoothing. The filter settings for each
// preset are written in setPreset, not here.
const unsigned char DynamicFilter::kPresets[kPresetCount][kParameterCount] = {
    {110, 64, 80, 0, 0, 64, 0, 90, 0, 60},
    {110, 64, 70, 0, 0, 80, 70, 0, 0, 60},
    {100, 64, 30, 0, 0, 50, 80, 0, 0, 60},
    {110, 64, 80, 0, 0, 64, 0, 64, 0, 60},
    {127, 64, 50, 0, 0, 96, 64, 0, 0, 60},
};

DynamicFilter::DynamicFilter(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    insertionMode = insertion;
    presetNumber = 0;
    // The filter set is owned here, and filterState exposes the same object through the Effect
    // interface.
    params = std::make_unique<FilterState>(0, 64, 64);
    filterState = params.get();
    // setPreset already rebuilds the filters; cleanup then rebuilds them once more and also zeroes
    // the envelope.
    setPreset(presetNumber);
    cleanup();
}

DynamicFilter::~DynamicFilter() {
    // Releases the filters before the parameter set they were built from.
    filterLeft.reset();
    filterRight.reset();
    filterState = nullptr;
    params.reset();
}

void DynamicFilter::reinitfilter() {
    filterLeft.reset();
    filterRight.reset();
    // Both filters are built from the same parameter set, so left and right start from identical
    // settings.
    filterLeft = std::make_unique<Filter>(params.get());
    filterRight = std::make_unique<Filter>(params.get());
}

void DynamicFilter::cleanup() {
    reinitfilter();
    for (float& e : envelope) e = 0.0f;
}

void DynamicFilter::process(float* left, float* right) {
    if (params->changed) {
        params->changed = false;
        // Rebuilding allocates; nothing in the engine sets the flag.
        cleanup();
    }
    const int n = kivo::blockFrames();
    float lfoL = 0.0f, lfoR = 0.0f;
    lfo.process(&lfoL, &lfoR);
    // Depth scales the oscillator output in the same units as the filter frequency. Depth byte 64
    // gives (64/127)^2 ≈ 0.254, so the output is multiplied by about 1.27.
    lfoL = static_cast<float>(lfoL * (depth * 5.0));
    lfoR = static_cast<float>(lfoR * (depth * 5.0));
    const float freq = params->getfreq();
    const float q = params->getq();

    float* const wl = wetLeft;
    float* const wr = wetRight;
    float env1 = envelope[0];
    const float smooth = smoothing;
    for (int i = 0; i < n; ++i) {
        wl[i] = left[i];
        wr[i] = right[i];
        // The follower tracks the mean of both channels' absolute values, so both filters move by
        // the same level amount. The tiny constant keeps the follower from decaying to exactly
        // zero.
        const float x = (std::fabs(left[i]) + std::fabs(right[i])) * 0.5f;
        env1 = env1 * (1.0f - smooth) + x * smooth + 1e-10f;
    }
    envelope[0] = env1;
    // Three more one-pole stages run once per block, with a weight tied to the per-sample
    // coefficient. For example, smoothing 0.0088 gives 0.0088^0.2 × 0.3 ≈ 0.116.
    const float w = std::pow(smoothing, 0.2f) * 0.3f;
    envelope[1] = envelope[1] * (1.0f - w) + envelope[0] * w;
    envelope[2] = envelope[2] * (1.0f - w) + envelope[1] * w;
    envelope[3] = envelope[3] * (1.0f - w) + envelope[2] * w;
    // The square root compresses the level before sensitivity scales it. A negative sensitivity
    // (invert on) pushes the frequency down as the level rises.
    const float level = std::sqrt(envelope[3]) * sensitivity;

    // Frequency is retuned only here, so it changes in steps once per block, not per sample.
    const float frl = filterLeft->getRealFrequency(freq + lfoL + level);
    const float frr = filterRight->getRealFrequency(freq + lfoR + level);
    filterLeft->setFrequency_and_Q(frl, q);
    filterRight->setFrequency_and_Q(frr, q);
    filterLeft->process(wl);
    filterRight->process(wr);

    // Panning byte 127 leaves the left wet signal at full level and silences the right; byte 0
    // does the reverse.
    const float panL = panning, panR = 1.0f - panning;
    for (int i = 0; i < n; ++i) {
        wl[i] *= panL;
        wr[i] *= panR;
    }
}

void DynamicFilter::setVolume(unsigned char value) {
    volumeParam = value;
    // Volume is linear, and byte 127 gives 1. In system mode (insertion 0) the mix level stays 1
    // whatever the volume.
    volumeLevel = static_cast<float>(value / 127.0);
    mixLevel = insertionMode != 0 ? volumeLevel : 1.0f;
}

void DynamicFilter::setPanning(unsigned char value) {
    panningParam = value;
    panning = static_cast<float>(value / 127.0);
}

void DynamicFilter::setDepth(unsigned char value) {
    depthParam = value;
    // Squared so that low bytes give fine control: byte 64 gives about 0.254.
    depth = static_cast<float>(std::pow(value / 127.0, 2.0));
}

void DynamicFilter::setSensitivity(unsigned char value) {
    // Byte 90 gives (90/127)^2.5 × 10 ≈ 4.23. The sign and the smoothing coefficient are also
    // derived here, so changes to invert or smoothing re-run this setter.
    sensitivity = static_cast<float>(std::pow(value / 127.0, 2.5) * 10.0);
    if (invertParam != 0) sensitivity = -sensitivity;
    // Smoothing byte 60 gives exp(−4.72) × 0.99 ≈ 0.0088. Byte 0 gives 0.99, which follows the
    // input almost at once.
    smoothing = static_cast<float>(std::exp(-smoothingParam / 127.0 * 10.0) * 0.99);
    sensitivityParam = value;
}

void DynamicFilter::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        case 2: lfo.frequencyParam = value; lfo.UpdateParameters(); break;
        case 3: lfo.randomnessParam = value; lfo.UpdateParameters(); break;
        case 4: lfo.shapeParam = value; lfo.UpdateParameters(); break;
        case 5: lfo.stereoParam = value; lfo.UpdateParameters(); break;
        case 6: setDepth(value); break;
        case 7: setSensitivity(value); break;
        // setPreset applies bytes in order, so sensitivity (7) is first computed with the old
        // invert and smoothing bytes and then recomputed by 8 and 9.
        case 8: invertParam = value; setSensitivity(sensitivityParam); break;
        case 9: smoothingParam = value; setSensitivity(sensitivityParam); break;
        default: break;
    }
}

unsigned char DynamicFilter::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return lfo.frequencyParam;
        case 3: return lfo.randomnessParam;
        case 4: return lfo.shapeParam;
        case 5: return lfo.stereoParam;
        case 6: return depthParam;
        case 7: return sensitivityParam;
        case 8: return invertParam;
        case 9: return smoothingParam;
        default: return 0;
    }
}

void DynamicFilter::setPreset(unsigned char number) {
    // Numbers past the table fall back to the last preset.
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    FilterState& p = *params;
    // Fields that a preset leaves unwritten come from defaults(), which is called first.
    p.defaults();
    switch (number) {
        case 0:
            p.category = 0; p.type = 2; p.freq = 45; p.q = 64; p.stages = 1; p.gain = 64;
            break;
        case 1:
            p.category = 2; p.type = 0; p.freq = 72; p.q = 64; p.stages = 0; p.gain = 64;
            break;
        case 2:
            p.category = 0; p.type = 4; p.freq = 64; p.q = 64; p.stages = 2; p.gain = 64;
            break;
        // Presets 3 and 4 use category 1 with a two-step vowel sequence, and each formant is given
        // as a three-byte initialiser.
        case 3: {
            p.category = 1; p.type = 0; p.freq = 50; p.q = 70; p.stages = 1; p.gain = 64;
            p.sequence_size = 2;
            const FilterState::Formant v0[3] = {{34, 127, 64}, {99, 122, 64}, {108, 112, 64}};
            const FilterState::Formant v1[3] = {{61, 127, 64}, {71, 121, 64}, {99, 117, 64}};
            for (int i = 0; i < 3; ++i) {
                p.vowels[0].formants[i] = v0[i];
                p.vowels[1].formants[i] = v1[i];
            }
            break;
        }
        default: {
            p.category = 1; p.type = 0; p.freq = 64; p.q = 70; p.stages = 1; p.gain = 64;
            p.sequence_size = 2;
            // This preset uses two formants per vowel instead of three and sets vowel clearness to
            // 0.
            p.num_formants = 2;
            p.vowel_clearness = 0;
            const FilterState::Formant v0[2] = {{70, 127, 64}, {80, 122, 64}};
            const FilterState::Formant v1[2] = {{20, 127, 64}, {100, 121, 64}};
            for (int i = 0; i < 2; ++i) {
                p.vowels[0].formants[i] = v0[i];
                p.vowels[1].formants[i] = v1[i];
            }
            break;
        }
    }
    // In system mode the preset's volume byte is halved, so 110 becomes 55; the loop above has
    // already applied the full byte.
    if (insertionMode == 0) setParameterChar(0, static_cast<unsigned char>(kPresets[number][0] / 2));
    presetNumber = number;
    // Rebuilds both filters so that they pick up the rewritten filter set.
    reinitfilter();
}
