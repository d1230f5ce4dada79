/*
 * Builds the modulator's process-wide lookup tables and implements the setters of three small
 * records: a noise source, a linear value smoother and the wavetable modulator. Each Modulator
 * constructor sets a sample rate and then calls init(). init counts the instance, builds the
 * shared tables once through std::call_once and selects a pair of wave tables. The static
 * frequency-scaled lookup builds the tables itself when no modulator exists yet. Phase is a 64-bit
 * count of 2^24 units per cycle, and setTables stores in lobits how many doublings take the table
 * size up to 2^24.
 */
#include "engine/VAOscillators/Modulator.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "engine/VAOscillators/Wavetables.h"

namespace {

// Truncating float-to-integer conversions that saturate at the type's range; NaN gives 0.
int32_t saturatingToInt32(float x) {
    // Converting an out-of-range float to an integer is undefined, so the range is tested first.
    // 2147483648.0f is exactly 2^31, so 3e9f gives INT32_MAX and -3e9f gives INT32_MIN.
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int64_t saturatingToInt64(float x) {
    // The same guard at 2^63 protects the 64-bit phase: setPhase(1e15f) saturates to INT64_MAX.
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// setPhase(0.25f) stores 4194304, and getPhase divides by the same 2^24 to return 0.25.
constexpr float kPhaseUnits = 16777216.0f;  // 2^24 phase units per cycle
// Entry i stands for position i/4096 in [0, 1), so entry 4095 lies just below 1.
constexpr float kIndexStep = 0.00024414063f;  // 1/4096

}  // namespace

float getAbsVal(float x) { return x < 0.0f ? -x : x; }

// ---------------------------------------------------------------------------------------------

NoiseOscillator::NoiseOscillator() {
    // setFrequency multiplies by samplerate, so it must run after the rate is set; the constructor
    // ends with freq = 1.0 * 44100 = 44100.
    init();
    setSamplerate(44100.0f);
    setFrequency(1.0f);
}

void NoiseOscillator::init() {
    noise = 0.0f;
    noise2 = 0.0f;
    last = 0.0f;
    inc = 0.0f;
    skip = 0.0f;
}

void NoiseOscillator::setSamplerate(float rate) {
    samplerate = rate;
    // freq follows the stored fraction of the rate and is kept within [1, rate]: fFrequency 0.5 at
    // 48000 gives 24000, and 0 gives 1.
    freq = fFrequency * rate;
    if (freq < 1.0f) freq = 1.0f;
    if (freq > rate) freq = rate;
}

void NoiseOscillator::setFrequency(float f) {
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    // Here freq gets no floor of 1, so setFrequency(0) leaves freq at 0 until the next
    // setSamplerate.
    fFrequency = f;
    freq = fFrequency * samplerate;
}

// ---------------------------------------------------------------------------------------------

Interpolator2::Interpolator2() {
    delay = 0;
    increase = 0.0f;
    time = 1024;
    setInitialValue(0.5f);
}

void Interpolator2::setInitialValue(float v) {
    currentValue = v;
    destinationValue = v;
}

void Interpolator2::setDestinationValue(float v, int64_t steps) {
    // Asking again for the current destination leaves a running ramp untouched instead of
    // restarting it with a new step count.
    if (v == destinationValue) return;
    time = steps < 1 ? 1 : steps;
    destinationValue = v;
    increase = v - currentValue;
    // A move under 0.0001 jumps straight to the target. Otherwise the step is the distance divided
    // by the step count: current 0.5, target 1.0 and 100 steps give 0.005 per getValue, reaching
    // 1.0 on the hundredth call.
    if (getAbsVal(increase) < 0.0001f) {
        currentValue = v;
        increase = 0.0f;
        return;
    }
    increase = increase / static_cast<float>(time);
    // A step too small to be a normal float would never arrive: drop it.
    if (std::fpclassify(increase) == FP_ZERO || std::fpclassify(increase) == FP_SUBNORMAL) increase = 0.0f;
}

float Interpolator2::getValue() {
    if (delay >= 1) {
        --delay;
        return currentValue;
    }
    if (increase != 0.0f) {
        currentValue += increase;
        // Float rounding can step past the target, so reaching or passing it snaps to the
        // destination and stops the ramp.
        if ((increase < 0.0f && currentValue <= destinationValue) ||
            (increase > 0.0f && currentValue >= destinationValue)) {
            currentValue = destinationValue;
            increase = 0.0f;
        }
    }
    return currentValue;
}

// ---------------------------------------------------------------------------------------------

std::atomic<int64_t> Modulator::count{0};
float Modulator::freqTable[128];
float Modulator::freqFactors[128];
float Modulator::waveSine[kTableSize];
float Modulator::waveSaw[kTableSize];
float Modulator::waveSineSquar[kTableSize];
float Modulator::waveSineQuad[kTableSize];
float Modulator::waveRampLinUp[kTableSize];
float Modulator::waveRampLinDown[kTableSize];
float Modulator::waveRampExponUp[kTableSize];
float Modulator::waveRampExponDown[kTableSize];
float Modulator::maxFrequency = 0.0f;
float Modulator::wave100[kTableSize];
float Modulator::waveRampLogUp[kTableSize];
float Modulator::waveRampLogDown[kTableSize];

Modulator::Modulator() {
    // The rate is set before init() so that sicvt is valid and init's setFrequency clamps against
    // this rate.
    setSamplerate(48000.0f);
    init();
}

Modulator::~Modulator() { count.fetch_sub(1, std::memory_order_relaxed); }

void Modulator::init() {
    count.fetch_add(1, std::memory_order_relaxed);
    ensureTables();
    // This matches setTable's 4096-entry tables, since twelve doublings take 4096 to 2^24. Table
    // 65 lies outside 0..64, so a new modulator uses waveSine for both tables.
    lobits = 12;
    setMode(1);
    setPhase(0.0f);
    setFrequency(1.0f);
    setGain(0.5f);
    retrigger();
    setTable(65);
}

// The tables hold the same values whenever they are built, so they are built once per process;
// this keeps a later rebuild from racing with readers of the lookup.
void Modulator::ensureTables() {
    static std::once_flag once;
    std::call_once(once, buildTables);
}

void Modulator::buildTables() {
    // Each freqTable entry is r times the one before, so freqFactors[i] is r^(i-60) up to
    // rounding, and freqFactors[60] is exactly 1.
    const double r = 1.059463094359;
    double f = 6.875 * r * r * r;
    for (int i = 0; i < 128; ++i) {
        freqTable[i] = static_cast<float>(f);
        f *= r;
    }
    for (int i = 0; i < 128; ++i) freqFactors[i] = freqTable[i] / freqTable[60];

    for (int i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * kIndexStep;
        // The sine is lifted into 0..1: entry 0 is 0.5, entry 1024 is 1 and entry 3072 is 0.
        waveSine[i] = (std::sin(6.2831855f * x) + 1.0f) * 0.5f;
    }
    for (int i = 0; i < kTableSize; ++i) waveSaw[i] = 1.0f - static_cast<float>(i) * kIndexStep;
    for (int i = 0; i < kTableSize; ++i) {
        const float s = std::sin(6.2831855f * (static_cast<float>(i) * kIndexStep));
        // The eighth root of |sin| pushes values towards 1 and squares the wave off. The first
        // half stays above 0.5 and the second half below it.
        const float q = std::sqrt(std::sqrt(std::sqrt(std::fabs(s))));
        waveSineSquar[i] = i < kTableSize / 2 ? (1.0f + q) * 0.5f : (1.0f - q) * 0.5f;
    }
    for (int i = 0; i < kTableSize; ++i) {
        const float s = std::sin(6.2831855f * (static_cast<float>(i) * kIndexStep));
        waveSineQuad[i] = (s * s * s + 1.0f) * 0.5f;
    }
    for (int i = 0; i < kTableSize; ++i) waveRampLinUp[i] = static_cast<float>(i) * kIndexStep;
    for (int i = 0; i < kTableSize; ++i) waveRampLinDown[i] = 1.0f - static_cast<float>(i) * kIndexStep;
    for (int i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * kIndexStep;
        waveRampExponUp[i] = x * x * x;
    }
    for (int i = 0; i < kTableSize; ++i) waveRampExponDown[i] = waveRampExponUp[kTableSize - 1 - i];
    // 440 * 2^5 = 14080 is the top of wave100's ten octaves, which start at 440 * 2^-5 = 13.75 at
    // entry 0.
    maxFrequency = 440.0f * std::pow(2.0f, 5.0f);
    for (int i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * kIndexStep;
        wave100[i] = 440.0f * std::pow(2.0f, x * 10.0f - 5.0f);
    }
    for (int i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) * kIndexStep;
        // This is the normalised frequency times the position: at entry 2048, x = 0.5 and wave100
        // is 440, giving 440 / 14080 * 0.5 = 0.015625.
        waveRampLogUp[i] = wave100[i] / maxFrequency * x;
    }
    for (int i = 0; i < kTableSize; ++i) waveRampLogDown[i] = waveRampLogUp[kTableSize - 1 - i];
}

void Modulator::setSamplerate(float rate) {
    // A zero rate would divide by zero, so it is ignored and the old rate is kept. At 48000, sicvt
    // is 2^24 / 48000, about 349.53.
    if (rate == 0.0f) return;
    fSamplerate = rate;
    sicvt = 16777216.0f / rate;
}

void Modulator::setPhase(float p) {
    // A negative phase becomes 0, and the value is not wrapped, so 1.5 stores 25165824.
    phase = p >= 0.0f ? saturatingToInt64(kPhaseUnits * p) : 0;
}

float Modulator::getPhase() const {
    return static_cast<float>(static_cast<double>(phase) / 16777216.0);
}

void Modulator::setFrequency(float f) {
    fFrequency = f;
    if (fFrequency < 0.0f) fFrequency = 0.0f;
    // The frequency is clamped to [0, samplerate - 1], so 50000 at a rate of 48000 becomes 47999.
    if (fFrequency >= fSamplerate) fFrequency = fSamplerate - 1.0f;
}

void Modulator::setGain(float g) {
    fGain = g < -1.0f ? -1.0f : (g > 1.0f ? 1.0f : g);
}

void Modulator::setShape(float s) {
    fShape = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
}

void Modulator::retrigger() {
    setPhase(0.0f);
    currentIndex = 0;
    cycles = 0;
    currentValue = 0.0f;
}

void Modulator::setTables(const float* table1, const float* table2, int64_t size) {
    // Any other size would never reach bit 24 by doubling: refuse it.
    if (size <= 0 || size > (int64_t{1} << 24) || (size & (size - 1)) != 0) return;
    waveTable1 = table1;
    waveTable2 = table2;
    int64_t bits = 0;
    // Counts the doublings up to bit 24: a size of 4096 gives 12, and 2^24 itself gives 0.
    while ((size & (int64_t{1} << 24)) == 0) {
        size <<= 1;
        ++bits;
    }
    lobits = bits;
}

void Modulator::setTable(int n) {
    // Only 0..64 select a stored pair (the sine plus table n). Any other n, including init's 65,
    // pairs waveSine with itself.
    if (n >= 0 && n <= 64)
        setTables(Wavetables::tableSine(), Wavetables::table(n), kTableSize);
    else
        setTables(waveSine, waveSine, kTableSize);
}

float Modulator::getValueFrequencyScaled(float x) {
    // The method is static, so it may run before any Modulator has built the tables. When |x| >= 1
    // the index falls past the table and the result is 1. The sign of x is then restored: x = -0.5
    // reads entry 2048 and gives -0.015625. NaN saturates to index 0 and gives 0.
    ensureTables();
    const int32_t i = saturatingToInt32(getAbsVal(x) * 4096.0f);
    float v;
    if (i < 0)
        v = 0.0f;
    else if (i >= kTableSize)
        v = 1.0f;
    else
        v = waveRampLogUp[i];
    return x < 0.0f ? -v : v;
}
