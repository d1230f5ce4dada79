// State-variable filter of the band splitter: up to four identical stages fed the same input,
// a normalised cutoff mapped through Modulator::getValueFrequencyScaled and a fixed output gain.
#pragma once

#include <atomic>

#include "engine/VAOscillators/Modulator.h"

class SVFilter4Pole1 {
public:
    // Coefficients as one consistent set, read once per block by the splitter.
    struct Coefficients {
        float cf;
        float cq;
        float booster;
    };

    // Stage-1 state; every stage that runs holds the same values.
    struct State {
        float b;
        float r;
    };

    SVFilter4Pole1();

    // One state-variable update of a stage with input u = 0.5 x; returns high, leaves low in r.
    static float step(float u, float& b, float& r, float fcf, float fcq) {
        const float low = r + fcf * b;
        const float high = u - low - fcq * b;
        b = b + fcf * high;
        r = low;
        return high;
    }

    // The cutoff keeps its frequency in hertz: coefficients are worked out for 48 kHz and
    // moved to this rate.
    void setSamplerate(float rate);
    void setCutoff(float c);
    void processParameters();
    void init();
    void reset();

    void processBufferHP(const float* in, float* out, float* rest, int n);
    void processBufferLP(const float* in, float* out, float* rest, int n);
    // out = filtered in, rest = in - out; `in` and `rest` may point at the same sample.
    void processSampleHP(const float* in, float* out, float* rest);
    void processSampleLP(const float* in, float* out, float* rest);
    float processSampleHP(float sample);
    float processSampleLP(float sample);

    Coefficients getCoefficients() const {
        return {cf.load(std::memory_order_relaxed), cq.load(std::memory_order_relaxed),
                booster.load(std::memory_order_relaxed)};
    }
    State getState() const { return {b1, r1}; }
    // Stores the stage-1 state after a block and copies it to the other stages that run.
    void setState(State s);

    float getCf() const { return cf.load(std::memory_order_relaxed); }
    float getCq() const { return cq.load(std::memory_order_relaxed); }
    float getBooster() const { return booster.load(std::memory_order_relaxed); }
    float getCutoff() const { return fCutoff.load(std::memory_order_relaxed); }
    float getResonance() const { return fResonance.load(std::memory_order_relaxed); }
    float getPoles() const { return fPoles; }
    float getSamplerate() const { return fSamplerate.load(std::memory_order_relaxed); }
    // Band (b) and low (r) state of stage k, 1 to 4.
    float getB(int k) const;
    float getR(int k) const;

private:
    void zeroFields();

    float fPoles = 3.0f;
    float fMode = 0.0f;
    std::atomic<float> fSamplerate{48000.0f};
    float f = 0.0f;
    std::atomic<float> fCutoff{0.5f};
    std::atomic<float> fResonance{0.0f};
    std::atomic<float> cutoff{0.0f};
    std::atomic<float> resonance{0.0f};
    std::atomic<float> booster{0.0f};
    std::atomic<float> cf{0.0f};
    std::atomic<float> cq{0.0f};
    float b1 = 0.0f, r1 = 0.0f, b2 = 0.0f, r2 = 0.0f, b3 = 0.0f, r3 = 0.0f, b4 = 0.0f, r4 = 0.0f;
    Interpolator2 interpolator;
    Modulator modulator;
};
