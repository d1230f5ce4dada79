// Steady-sine measurements through the engine's filters and effects, at 48000 Hz.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace kivo::test {

// Amplitude of the `frequency` component of x, over a span of whole periods.
inline double sineAmplitude(const std::vector<float>& x, double frequency, double rate) {
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double phase = 6.283185307179586 * frequency * static_cast<double>(i) / rate;
        s += x[i] * std::sin(phase);
        c += x[i] * std::cos(phase);
    }
    return 2.0 * std::sqrt(s * s + c * c) / static_cast<double>(x.size());
}

// Gain in decibels of `process` (which filters one block of `block` samples in place) for a
// unit sine: one second to settle, then half a second measured.
inline double measuredGainDb(const std::function<void(float*)>& process, double frequency, int block = 512) {
    const double rate = 48000.0;
    const int settle = 48000, measure = 24000;
    std::vector<float> buffer(static_cast<size_t>(block));
    std::vector<float> tail;
    for (int start = 0; start < settle + measure; start += block) {
        for (int i = 0; i < block; ++i)
            buffer[i] = static_cast<float>(std::sin(6.283185307179586 * frequency * (start + i) / rate));
        process(buffer.data());
        if (start >= settle) tail.insert(tail.end(), buffer.begin(), buffer.end());
    }
    return 20.0 * std::log10(sineAmplitude(tail, frequency, rate));
}

}  // namespace kivo::test
