/*
 * Delays each channel in its own circular buffer with damped, sign-inverted feedback, and mixes
 * the two delayed signals across channels. The delay and the left-right offset both size the
 * buffers, so changing either one reallocates and clears both lines through initdelays and
 * restarts them at position 0. Each process call reads the oldest sample of each line and writes
 * the cross-mixed pair, doubled, to the wet arrays. It then stores the panned input minus the
 * feedback, low-passed by the damping, in that slot.
 */
#include "engine/Effects/Echo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/DSP/BlockFrames.h"
#include "engine/Effects/EffectVolume.h"
#include "engine/EngineGlobals.h"

const unsigned char Echo::kPresets[kPresetCount][kParameterCount] = {
    {67, 64, 35, 64, 30, 59, 0},
    {67, 64, 21, 64, 30, 59, 0},
    {67, 75, 60, 64, 30, 59, 10},
    {67, 60, 44, 64, 30, 0, 0},
    {67, 60, 102, 50, 30, 82, 48},
    {67, 64, 44, 17, 0, 82, 24},
    {81, 60, 46, 118, 100, 68, 18},
    {81, 60, 26, 100, 127, 67, 36},
    {62, 64, 28, 64, 100, 90, 55},
};

Echo::Echo(int insertion, float* wetL, float* wetR) {
    wetLeft = wetL;
    wetRight = wetR;
    filterState = nullptr;
    insertionMode = insertion;
    presetNumber = 0;
    // These are starting bytes only; setPreset below overwrites all seven of them.
    volumeParam = 50;
    panningParam = 64;
    delayParam = 60;
    lrDelayParam = 100;
    crossParam = 100;
    feedbackParam = 40;
    dampParam = 60;
    lrDelay = 0;
    setPreset(0);
    cleanup();
}

Echo::~Echo() = default;

void Echo::cleanup() {
    // Parameters and line lengths are kept; only the stored samples and the damping states return
    // to zero.
    if (lineLeft) std::memset(lineLeft.get(), 0, sizeof(float) * static_cast<size_t>(lengthLeft));
    if (lineRight) std::memset(lineRight.get(), 0, sizeof(float) * static_cast<size_t>(lengthRight));
    prevLeft = prevRight = 0.0f;
}

void Echo::initdelays() {
    posLeft = posRight = 0;
    lengthLeft = delaySamples - lrDelay;
    // The offset can exceed the delay in size, so both lengths are clamped to at least one sample.
    if (lengthLeft < 1) lengthLeft = 1;
    lengthRight = delaySamples + lrDelay;
    if (lengthRight < 1) lengthRight = 1;
    lineLeft.reset();
    lineRight.reset();
    lineLeft = std::make_unique<float[]>(static_cast<size_t>(lengthLeft));
    lineRight = std::make_unique<float[]>(static_cast<size_t>(lengthRight));
    cleanup();
}

void Echo::process(float* left, float* right) {
    if (!lineLeft || !lineRight) return;
    const int n = kivo::blockFrames();
    float* const lineL = lineLeft.get();
    float* const lineR = lineRight.get();
    const float keep = 1.0f - cross;
    const float panL = panning, panR = 1.0f - panning;
    // Damp is the weight of the new value in a one-pole low-pass. Damp byte 0 makes it 1, which
    // gives no smoothing.
    const float hold = 1.0f - damp;
    float pl = prevLeft, pr = prevRight;
    int kl = posLeft, kr = posRight;
    for (int i = 0; i < n; ++i) {
        // Each slot is read before it is overwritten, so a line of length L delays its signal by
        // exactly L samples.
        const float a = lineL[kl];
        const float b = lineR[kr];
        // Cross 0 keeps the channels apart, and cross 1 swaps them fully.
        const float l = a * keep + b * cross;
        const float r = b * keep + a * cross;
        wetLeft[i] = 2.0f * l;
        wetRight[i] = 2.0f * r;
        // The feedback is subtracted: successive repeats alternate in sign.
        pl = (left[i] * panL - l * feedback) * damp + pl * hold;
        lineL[kl] = pl;
        pr = (right[i] * panR - r * feedback) * damp + pr * hold;
        lineR[kr] = pr;
        if (++kl >= lengthLeft) kl = 0;
        if (++kr >= lengthRight) kr = 0;
    }
    prevLeft = pl;
    prevRight = pr;
    posLeft = kl;
    posRight = kr;
}

void Echo::setPreset(unsigned char number) {
    if (number >= kPresetCount) number = kPresetCount - 1;
    for (int n = 0; n < kParameterCount; ++n) setParameterChar(n, kPresets[number][n]);
    // In insertion mode the volume byte is halved after the full value was applied, so 81 becomes
    // 40.
    if (insertionMode != 0) setParameterChar(0, static_cast<unsigned char>(kPresets[number][0] / 2));
    presetNumber = number;
}

void Echo::setVolume(unsigned char value) {
    volumeParam = value;
    kivo::setCurvedVolume(*this, value, insertionMode);
    // Zero volume also clears the lines, so old samples do not play out when the volume is raised
    // again.
    if (value == 0) cleanup();
}

void Echo::setPanning(unsigned char value) {
    panningParam = value;
    // Byte 64 gives about 0.508, and byte 127 gives slightly more than 1.
    panning = static_cast<float>((value + 0.5) / 127.0);
}

void Echo::setDelay(unsigned char value) {
    delayParam = value;
    const double rate = static_cast<double>(SAMPLE_RATE.load(std::memory_order_relaxed));
    // At 44100 Hz, byte 35 gives 35/127 × 66150 ≈ 18230, plus 1, for 18231 samples. The + 1 keeps
    // byte 0 at one sample.
    delaySamples = static_cast<int>(value / 127.0 * rate * 1.5) + 1;
    initdelays();
}

void Echo::setLRDelay(unsigned char value) {
    lrDelayParam = value;
    const double rate = static_cast<double>(SAMPLE_RATE.load(std::memory_order_relaxed));
    // Grows exponentially with distance from 64. Byte 100 gives 2^(36/64 × 9) − 1 ≈ 32.4 ms, which
    // is 1429 samples at 44100 Hz, so the left line becomes that much shorter and the right that
    // much longer. Bytes below 64 reverse the sign.
    float x = static_cast<float>((std::pow(2.0, std::abs(value - 64) / 64.0 * 9.0) - 1.0) / 1000.0 * rate);
    if (value < 64) x = -x;
    lrDelay = static_cast<int>(x);
    initdelays();
}

void Echo::setCross(unsigned char value) {
    crossParam = value;
    cross = static_cast<float>(value / 127.0);
}

void Echo::setFeedback(unsigned char value) {
    feedbackParam = value;
    // Divided by 128, so the gain stays below 1 even at byte 127.
    feedback = static_cast<float>(value / 128.0);
}

void Echo::setDamp(unsigned char value) {
    dampParam = value;
    damp = static_cast<float>(1.0 - value / 127.0);
}

void Echo::setParameterChar(int number, unsigned char value) {
    switch (number) {
        case 0: setVolume(value); break;
        case 1: setPanning(value); break;
        case 2: setDelay(value); break;
        case 3: setLRDelay(value); break;
        case 4: setCross(value); break;
        case 5: setFeedback(value); break;
        case 6: setDamp(value); break;
        default: break;
    }
}

unsigned char Echo::getParameter_Char(int number) {
    switch (number) {
        case 0: return volumeParam;
        case 1: return panningParam;
        case 2: return delayParam;
        case 3: return lrDelayParam;
        case 4: return crossParam;
        case 5: return feedbackParam;
        case 6: return dampParam;
        default: return 0;
    }
}
