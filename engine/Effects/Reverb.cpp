/*
 * Runs a reverb on a mono sum of the input. The signal passes through an optional initial delay
 * with feedback and optional lowpass and highpass filters. Each channel then goes through 8
 * parallel damped combs, summed, followed by 4 all-passes in series, and is scaled by room size
 * and panning into the wet buffers. The left channel uses combs 0–7 and all-passes 0–3, and the
 * right uses combs 8–15 and all-passes 4–7. setRoomSize calls setType, which reallocates every
 * line and then calls setTime, because comb feedback depends on line length, and then cleanup.
 */
#include "engine/Effects/Reverb.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/Effects/EffectVolume.h"
#include "engine/EngineGlobals.h"

namespace {

// Line lengths of type 1 in samples at 44100 Hz, before the room size; both channels.
constexpr int kCombTuning[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassTuning[4] = {225, 341, 441, 556};

// A fresh random value in 0..1 from the engine's unseeded rand().
float randomUnit() { return static_cast<float>(std::rand() / 2147483648.0); }

double sampleRate() { return static_cast<double>(SAMPLE_RATE.load(std::memory_order_relaxed)); }

void zero(float* line, int length) {
    if (line && length > 0) std::memset(line, 0, sizeof(float) * static_cast<size_t>(length));
}

}  // namespace

const unsigned char Reverb::kPresets[kPresetCount][kParameterCount] = {
    {80, 64, 63, 24, 0, 0, 0, 85, 5, 83, 1, 64},
    {80, 64, 69, 35, 0, 0, 0, 127, 0, 71, 0, 64},
    {80, 64, 69, 24, 0, 0, 0, 127, 75, 78, 1, 85},
    {90, 64, 51, 10, 0, 0, 0, 127, 21, 78, 1, 64},
    {90, 64, 53, 20, 0, 0, 0, 127, 75, 71, 1, 64},
    {100, 64, 33, 0, 0, 0, 0, 127, 0, 106, 0, 30},
    {100, 64, 21, 26, 0, 0, 0, 62, 0, 77, 1, 45},
    {110, 64, 14, 0, 0, 0, 0, 127, 5, 71, 0, 25},
    {85, 80, 84, 20, 42, 0, 0, 51, 0, 78, 1, 105},
    {95, 64, 26, 60, 71, 0, 0, 114, 0, 64, 1, 64},
    {90, 64, 40, 88, 71, 0, 0, 114, 0, 88, 1, 64},
    {90, 64, 93, 15, 0, 0, 0, 114, 0, 77, 0, 95},
    {90, 64, 111, 30, 0, 0, 0, 114, 90, 74, 1, 80},
};

Reverb::Reverb(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    monoInput = std::make_unique<float[]>(kivo::kMaxPieceFrames);
    filterState = nullptr;
    insertionMode = insertion;
    presetNumber = 0;

    volumeParam = 48;
    panningParam = 64;
    timeParam = 64;
    initialDelayParam = 40;
    initialFeedbackParam = 0;
    lowpassParam = 127;
    highpassParam = 0;
    dampParam = 80;
    typeParam = 1;
    roomSizeParam = 64;
    roomSize = roomScale = 1.0f;

    for (int i = 0; i < kCombs; ++i) {
        // The lengths are placeholders so that setTime, which setPreset reaches before setType,
        // works from set values. The comb lines themselves are first allocated in setType.
        combLength[i] = 800 + static_cast<int>(randomUnit() * 1400);
        combPos[i] = 0;
        combLowpass[i] = 0.0f;
        combFeedback[i] = -0.97f;
    }
    for (int i = 0; i < kAllpasses; ++i) {
        allpassLength[i] = 500 + static_cast<int>(randomUnit() * 500);
        allpassPos[i] = 0;
    }
    setPreset(0);
    cleanup();
}

Reverb::~Reverb() = default;

void Reverb::cleanup() {
    for (int i = 0; i < kCombs; ++i) {
        combLowpass[i] = 0.0f;
        zero(combLine[i].get(), combLength[i]);
    }
    for (int i = 0; i < kAllpasses; ++i) zero(allpassLine[i].get(), allpassLength[i]);
    zero(initialDelayLine.get(), initialDelayLength);
    if (highpass) highpass->cleanup();
    if (lowpass) lowpass->cleanup();
}

// True only when every comb line, comb lowpass memory, all-pass line and the initial delay line
// are all zero.
bool Reverb::silent() const {
    auto quiet = [](const float* line, int length) {
        for (int i = 0; line && i < length; ++i) {
            if (line[i] != 0.0f) return false;
        }
        return true;
    };
    for (int i = 0; i < kCombs; ++i) {
        if (combLowpass[i] != 0.0f || !quiet(combLine[i].get(), combLength[i])) return false;
    }
    for (int i = 0; i < kAllpasses; ++i) {
        if (!quiet(allpassLine[i].get(), allpassLength[i])) return false;
    }
    return quiet(initialDelayLine.get(), initialDelayLength);
}

void Reverb::processmono(int channel, float* output) {
    const int n = kivo::blockFrames();
    const float* const in = monoInput.get();
    const float damp = dampFeedback;
    for (int j = channel * 8; j < channel * 8 + 8; ++j) {
        float* const line = combLine[j].get();
        if (!line) continue;
        const int length = combLength[j];
        // Damping takes a share of each comb's feedback away from the raw delayed sample and gives
        // it to the lowpass memory.
        const float fb = combFeedback[j] * (1.0f - damp);
        int k = combPos[j];
        float lp = combLowpass[j];
        // Runs of samples up to the next wrap, without a test per sample.
        for (int i = 0; i < n;) {
            // Example: length 1116, k = 1100 and n = 256 give a run of 16, a wrap to 0, then a run
            // of 240.
            const int run = (length - k < n - i) ? length - k : n - i;
            for (int s = 0; s < run; ++s, ++i, ++k) {
                const float f = line[k] * fb + lp * damp;
                lp = f;
                line[k] = in[i] + f;
                // The combs add into the output, which depends on the manager clearing the wet
                // buffers before each block.
                output[i] += f;
            }
            if (k >= length) k = 0;
        }
        combPos[j] = k;
        combLowpass[j] = lp;
    }
    for (int j = channel * 4; j < channel * 4 + 4; ++j) {
        float* const line = allpassLine[j].get();
        if (!line) continue;
        const int length = allpassLength[j];
        int k = allpassPos[j];
        for (int i = 0; i < n;) {
            const int run = (length - k < n - i) ? length - k : n - i;
            for (int s = 0; s < run; ++s, ++i, ++k) {
                const float t = line[k];
                line[k] = 0.7f * t + output[i];
                // The all-pass output overwrites output in place, so the 4 all-passes run in
                // series.
                output[i] = t - 0.7f * line[k];
            }
            if (k >= length) k = 0;
        }
        allpassPos[j] = k;
    }
}

void Reverb::process(float* left, float* right) {
    // An insertion reverb at volume 0 writes nothing. setVolume has already cleared its state.
    if (insertionMode != 0 && volumeParam == 0) return;
    const int n = kivo::blockFrames();
    float* const mono = monoInput.get();
    for (int i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) / 2.0f;
    if (float* const line = initialDelayLine.get()) {
        int pos = initialDelayPos;
        for (int i = 0; i < n; ++i) {
            const float t = mono[i] + line[pos] * initialFeedback;
            // The delayed sample replaces the input, and the line stores the input plus fed-back
            // delayed sound.
            mono[i] = line[pos];
            line[pos] = t;
            if (++pos >= initialDelayLength) pos = 0;
        }
        initialDelayPos = pos;
    }
    if (lowpass) lowpass->process(mono);
    if (highpass) highpass->process(mono);

    processmono(0, wetLeft);
    processmono(1, wetRight);

    // Dividing by 8 offsets the sum of the 8 combs. The square root of the room size keeps larger
    // rooms louder.
    float gl = roomScale / 8.0f * panning;
    float gr = roomScale / 8.0f * (1.0f - panning);
    if (insertionMode != 0) {
        gl *= 2.0f;
        gr *= 2.0f;
    }
    for (int i = 0; i < n; ++i) {
        wetLeft[i] *= gl;
        wetRight[i] *= gr;
    }
}

void Reverb::setPreset(unsigned char number) {
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    // In insertion mode the preset's volume byte is halved.
    if (insertionMode != 0) setParameterChar(0, static_cast<unsigned char>(kPresets[number][0] / 2));
    presetNumber = number;
}

void Reverb::setVolume(unsigned char value) {
    volumeParam = value;
    kivo::setCurvedVolume(*this, value, insertionMode);
    // process skips an insertion reverb at volume 0, so its state is cleared now rather than left
    // to ring out later.
    if (insertionMode != 0 && value == 0) cleanup();
}

void Reverb::setPan(unsigned char value) {
    panningParam = value;
    panning = static_cast<float>(value / 127.0);
}

void Reverb::setTime(unsigned char value) {
    timeParam = value;
    // t is the time for the sound to fall by 60 dB. Byte 64 gives t ≈ 6.9 s, and a 1116-sample
    // comb at 44100 Hz then gets 0.001^(0.0253 / 6.9) ≈ 0.975, stored negated.
    const float t = static_cast<float>(std::pow(60.0, value / 127.0) - 0.97);
    const float rate = static_cast<float>(sampleRate());
    for (int i = 0; i < kCombs; ++i) {
        const float seconds = static_cast<float>(combLength[i]) / rate;
        combFeedback[i] = static_cast<float>(-std::exp(static_cast<double>(seconds) * std::log(0.001) / t));
    }
}

void Reverb::setiDelay(unsigned char value) {
    initialDelayParam = value;
    // Byte 40 gives (15.75)^2 - 1 ≈ 247 ms, about 10900 samples at 44100 Hz. Byte 0 gives -1 ms,
    // which turns the line off.
    const double ms = std::pow(value * 50.0 / 127.0, 2.0) - 1.0;
    initialDelayLine.reset();
    initialDelayLength = static_cast<int>(static_cast<float>(sampleRate()) * static_cast<float>(ms) / 1000.0f);
    if (initialDelayLength > 1) {
        initialDelayPos = 0;
        initialDelayLine = std::make_unique<float[]>(static_cast<size_t>(initialDelayLength));
    } else {
        initialDelayLength = 0;
    }
}

void Reverb::setiDelayFeedback(unsigned char value) {
    initialFeedbackParam = value;
    // Dividing by 128 keeps the feedback below 1.
    initialFeedback = static_cast<float>(value / 128.0);
}

void Reverb::setLPF(unsigned char value) {
    lowpassParam = value;
    // Byte 127 removes the filter. Lower bytes map from 41 Hz at byte 0 to nearly 25 kHz near the
    // top.
    if (value == 127) {
        lowpass.reset();
        return;
    }
    const float f = static_cast<float>(std::exp(std::sqrt(value / 127.0) * std::log(25000.0)) + 40.0);
    if (!lowpass) {
        lowpass = std::make_unique<AnalogFilter>(2, f, 1.0f, 0);
    } else {
        lowpass->setFrequency(f);
    }
}

void Reverb::setHPF(unsigned char value) {
    highpassParam = value;
    // Byte 0 removes the filter. Byte 127 gives 10020 Hz.
    if (value == 0) {
        highpass.reset();
        return;
    }
    const float f = static_cast<float>(std::exp(std::sqrt(value / 127.0) * std::log(10000.0)) + 20.0);
    if (!highpass) {
        highpass = std::make_unique<AnalogFilter>(3, f, 1.0f, 0);
    } else {
        highpass->setFrequency(f);
    }
}

void Reverb::setDamp(unsigned char value) {
    // Bytes below 64 are stored as 64. Byte 127 gives (63 / 64.1)^2 ≈ 0.966.
    dampParam = value < 64 ? 64 : value;
    if (dampParam == 64) {
        dampFeedback = 0.0f;
    } else {
        const float x = static_cast<float>(dampParam - 64) / 64.1f;
        dampFeedback = x * x;
    }
}

void Reverb::setType(unsigned char value) {
    // Values above 1 are stored as 1. Type 0 draws fresh random lengths on every call.
    typeParam = value > 1 ? 1 : value;
    const double scale = sampleRate() / 44100.0;
    for (int i = 0; i < kCombs; ++i) {
        // i % 8 gives the combs of both channels the same base tuning.
        const int base = typeParam == 0 ? 800 + static_cast<int>(randomUnit() * 1400) : kCombTuning[i % 8];
        float x = static_cast<float>(base) * roomSize;
        // Combs 9 to 15 are detuned; comb 8 keeps the left comb 0's length.
        if (i > 8) x += 23.0f;
        // Lengths follow the sample rate. At 48000 Hz, 1116 becomes 1214.
        x = static_cast<float>(x * scale);
        if (x < 10.0f) x = 10.0f;
        combLength[i] = static_cast<int>(x);
        combPos[i] = 0;
        combLowpass[i] = 0.0f;
        combLine[i].reset();
        combLine[i] = std::make_unique<float[]>(static_cast<size_t>(combLength[i]));
    }
    for (int i = 0; i < kAllpasses; ++i) {
        const int base = typeParam == 0 ? 500 + static_cast<int>(randomUnit() * 500) : kAllpassTuning[i % 4];
        float x = static_cast<float>(base) * roomSize;
        // As with the combs, all-pass 4 keeps the length of all-pass 0, and only all-passes 5 to 7
        // are detuned.
        if (i > 4) x += 23.0f;
        x = static_cast<float>(x * scale);
        if (x < 10.0f) x = 10.0f;
        allpassLength[i] = static_cast<int>(x);
        allpassPos[i] = 0;
        allpassLine[i].reset();
        allpassLine[i] = std::make_unique<float[]>(static_cast<size_t>(allpassLength[i]));
    }
    // Comb feedback depends on the new lengths, so it is recomputed here.
    setTime(timeParam);
    cleanup();
}

void Reverb::setRoomSize(unsigned char value) {
    // 0 is treated as 64. Byte 1 gives a room size of about 0.10, byte 64 gives 1, and byte 127
    // gives 10^1.97 ≈ 93, which greatly lengthens the lines.
    roomSizeParam = value == 0 ? 64 : value;
    float r = static_cast<float>(roomSizeParam - 64) / 64.0f;
    if (r > 0.0f) r *= 2.0f;
    roomSize = std::pow(10.0f, r);
    roomScale = std::sqrt(roomSize);
    setType(typeParam);
}

void Reverb::setParameterChar(int number, unsigned char value) {
    // Numbers 5 and 6 have no setter, so writes to them are ignored and reads return 0.
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPan(value); break;
        case 2: setTime(value); break;
        case 3: setiDelay(value); break;
        case 4: setiDelayFeedback(value); break;
        case 7: setLPF(value); break;
        case 8: setHPF(value); break;
        case 9: setDamp(value); break;
        case 10: setType(value); break;
        case 11: setRoomSize(value); break;
        default: break;
    }
}

unsigned char Reverb::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return timeParam;
        case 3: return initialDelayParam;
        case 4: return initialFeedbackParam;
        case 7: return lowpassParam;
        case 8: return highpassParam;
        case 9: return dampParam;
        case 10: return typeParam;
        case 11: return roomSizeParam;
        default: return 0;
    }
}
