// Signals and level measurements shared by the spectral toolkit tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace kivo::test::spectral {

// Phase is zero at sample 0 and follows the absolute index.
inline std::vector<float> sine(double hz, double rate, size_t n, double amplitude = 1.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return v;
}

// The fixed seed makes each call with the same seed give the same sequence in [-1, 1).
inline std::vector<float> noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// Amplitude of the component at hz within v[from, to), by correlation with a Hann window.
inline double levelAt(const std::vector<float>& v, size_t from, size_t to, double hz, double rate) {
    // Phase uses the absolute index i, so a sine() tone read from any offset lines up. Doubling
    // and dividing by the window sum make amplitude A read about A. to must exceed from.
    double re = 0.0, im = 0.0, wsum = 0.0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - from) / n);
        const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += w * v[i] * std::cos(ph);
        im += w * v[i] * std::sin(ph);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

inline double rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += static_cast<double>(v[i]) * v[i];
    // to must exceed from, or the division is by zero.
    return std::sqrt(s / static_cast<double>(to - from));
}

// For example, 0.5 gives about −6.02 dB.
inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace kivo::test::spectral
