// Wavetable modulator record with the engine's shared lookup tables, its noise source,
// a linear value smoother and an absolute-value helper.
#pragma once

#include <atomic>
#include <cstdint>

// Absolute value of a float (x below 0 gives -x).
float getAbsVal(float x);

// Noise-source record of a modulator: parameterised, never run.
class NoiseOscillator {
public:
    NoiseOscillator();

    void init();
    void setSamplerate(float rate);
    void setFrequency(float f);

    float getFrequency() const { return fFrequency; }
    float getSamplerate() const { return samplerate; }
    float getFreq() const { return freq; }

private:
    uint32_t randseed = 33333;
    float fFrequency = 1.0f;
    float fVolume = 1.0f;
    int64_t lMode = 0;
    float samplerate = 44100.0f;
    float freq = 44100.0f;
    float noise = 0.0f;
    float noise2 = 0.0f;
    float last = 0.0f;
    float inc = 0.0f;
    float skip = 0.0f;
};

// Moves a current value towards a destination in equal steps, never overshooting.
class Interpolator2 {
public:
    Interpolator2();

    void setInitialValue(float v);
    void setDestinationValue(float v, int64_t steps);
    float getValue();

    float getDestinationValue() const { return destinationValue; }
    float getIncrease() const { return increase; }

private:
    float destinationValue = 0.5f;
    float currentValue = 0.5f;
    float increase = 0.0f;
    int64_t time = 1024;
    int64_t delay = 0;
};

// Wavetable oscillator record with a 24-bit fractional phase. Its shared static tables are
// built by the first modulator; the frequency-scaled lookup maps 0..1 onto ten octaves.
class Modulator {
public:
    using Callback = void (*)(void* context);

    static constexpr int kTableSize = 4096;

    Modulator();
    ~Modulator();
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    void init();
    void setSamplerate(float rate);
    void setMode(int32_t m) { lMode = m; }
    int32_t getMode() const { return lMode; }
    void setPhase(float p);
    float getPhase() const;
    void setFrequency(float f);
    float getFrequency() const { return fFrequency; }
    void setGain(float g);
    float getGain() const { return fGain; }
    void setShape(float s);
    float getShape() const { return fShape; }
    void setNumCycles(int32_t n) { numCycles = n; }
    int32_t getNumCycles() const { return numCycles; }
    void retrigger();
    // size must be a positive power of two not above 2^24.
    void setTables(const float* table1, const float* table2, int64_t size);
    void setTable(int n);

    float getSamplerate() const { return fSamplerate; }
    float getSicvt() const { return sicvt; }
    int64_t getLobits() const { return lobits; }
    const float* getWaveTable1() const { return waveTable1; }
    const float* getWaveTable2() const { return waveTable2; }
    const NoiseOscillator& getNoise() const { return noise; }

    // sign(x) * waveRampLogUp[|x| * 4096] for |x| < 1, +-1 beyond; builds the tables if needed.
    static float getValueFrequencyScaled(float x);

    static std::atomic<int64_t> count;
    static float freqTable[128];
    static float freqFactors[128];
    static float waveSine[kTableSize];
    static float waveSaw[kTableSize];
    static float waveSineSquar[kTableSize];
    static float waveSineQuad[kTableSize];
    static float waveRampLinUp[kTableSize];
    static float waveRampLinDown[kTableSize];
    static float waveRampExponUp[kTableSize];
    static float waveRampExponDown[kTableSize];
    static float maxFrequency;
    static float wave100[kTableSize];
    static float waveRampLogUp[kTableSize];
    static float waveRampLogDown[kTableSize];

private:
    static void ensureTables();
    static void buildTables();

    Callback onCycleEnd = nullptr;
    Callback onSyncReceived = nullptr;
    void* triggerDestination = nullptr;
    NoiseOscillator noise;
    bool isBidirectional = false;
    int32_t lMode = 9;
    float fSamplerate = 48000.0f;
    float fFrequency = 1.0f;
    float fGain = 1.0f;
    float fShape = 1.0f;
    float currentValue = 0.0f;
    float sicvt = 0.0f;
    int64_t lobits = 0;
    int64_t phase = 0;
    int64_t currentIndex = 0;
    int32_t cycles = 0;
    int32_t numCycles = 0;
    const float* waveTable1 = nullptr;
    const float* waveTable2 = nullptr;
};
