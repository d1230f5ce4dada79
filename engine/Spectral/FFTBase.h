// Short-time Fourier analysis and resynthesis frame: Hann window, overlapping input queue,
// in-place radix-2 complex FFT, phase-vocoder conversion between bins and (magnitude, true
// frequency) pairs, normalised magnitudes with decaying peaks, and overlap-add resynthesis.
// Subclasses feed samples and act between analysis and resynthesis through the hooks.
#pragma once

#include <cstdint>

#include "engine/Spectral/DynaBuffer.h"

namespace SPECTRO {

// Saturating float-to-integer steps: NaN gives nanValue, the rest is clamped to the type.
int32_t saturateToInt32(double v, int32_t nanValue = 0);
// Nearest integer (floor of x + 0.5), saturated; NaN gives -1.
int64_t round1(double x);

class FFTBase {
public:
    static constexpr int32_t kMinFrameSize = 4;
    static constexpr int32_t kMaxFrameSize = 1 << 20;

    FFTBase(int32_t frameSize, int32_t overlap, float rate);
    virtual ~FFTBase();
    FFTBase(const FFTBase&) = delete;
    FFTBase& operator=(const FFTBase&) = delete;

    virtual void setSamplerate(float rate);
    virtual void setSize(int32_t n);
    virtual void setOverlap(int32_t n);
    virtual float getSamplerate() { return fSamplerate; }
    virtual int32_t getSize() { return lFrameSize; }
    virtual int32_t getOverlap() { return lOverlap; }
    virtual float* getFrequencies() { return frequencies.data; }
    virtual float* getMagnitudes() { return magnitudes.data; }
    virtual float* getMagnitudesNormalized() { return magnitudes_norm.data; }
    virtual float* getMagnitudesPeaks() { return magnitudes_peaks.data; }
    virtual float* getPhases() { return phases.data; }
    virtual float* getWave() { return input.data; }
    virtual float getFrequencies(int32_t i) { return frequencies.data[i]; }
    virtual float getMagnitudes(int32_t i) { return magnitudes.data[i]; }
    virtual float getMagnitudesNormalized(int32_t i) { return magnitudes_norm.data[i]; }
    virtual float getMagnitudesPeaks(int32_t i) { return magnitudes_peaks.data[i]; }
    virtual float getPhases(int32_t i) { return phases.data[i]; }
    virtual float getWave(int32_t i) { return input.data[i]; }
    virtual void process(float* samples, int32_t count) = 0;
    virtual void reset() { clear(); }
    // Null buffer arguments select the class's own buffer of that role.
    virtual void buffer2complex(float* in, float* out);
    virtual void complex2frequencies(float* data);
    virtual void frequencies2complex(float* mags, float* freqs, float* phs, float* out);
    virtual void complex2buffer(float* data, float* out);
    virtual void doOutput(float* out);
    virtual void shiftInput(float* in);
    virtual void shiftResyn();
    virtual void init();
    virtual void clear();
    virtual void onBufferReady() = 0;
    virtual void onAnalysis(float* freqs, float* mags);
    virtual void onComplex(float* data) { (void)data; }
    virtual void fft(int32_t sign, float* data);

    DynaBuffer window;
    DynaBuffer complex;
    DynaBuffer input;
    DynaBuffer output;
    DynaBuffer frequencies;
    DynaBuffer magnitudes;
    DynaBuffer magnitudes_norm;
    DynaBuffer magnitudes_peaks;
    DynaBuffer phases;
    DynaBuffer resynth;
    int32_t lFrameSize;
    float fSamplerate;
    int32_t lOverlap;
    float max = 1.0f;
    float freqPerBin = 0.0f;
    float expct = 0.0f;
    int32_t fftFrameSize = 0;
    int32_t fftFrameSize2 = 0;
    int32_t _2fftFrameSize = 0;
    int32_t inFifoLatency = 0;
    int32_t osamp = 0;
    int32_t stepSize = 0;
    int32_t iterator = 0;

protected:
    void baseInit();
    // The sample queue: each sample enters the input queue; with output it is replaced by the
    // resynthesised sample inFifoLatency samples older.
    void queueSamples(float* samples, int32_t count, bool withOutput);
    // One queued sample: at the end of the frame the buffer is ready and the queue moves a hop.
    void advanceQueue() {
        if (++iterator < fftFrameSize) return;
        iterator = inFifoLatency;
        onBufferReady();
        shiftInput(nullptr);
    }
};

}  // namespace SPECTRO
