// Checks for samples that are not finite (all exponent bits set), by their bits so that they
// hold whatever the floating-point options of the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivo {

// Replaces samples that are not finite by 0.
inline void zeroNonFinite(float* samples, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        samples[i] = (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : samples[i];
    }
}

// Whether every sample is finite.
inline bool allFinite(const float* samples, size_t n) noexcept {
    uint32_t bad = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        bad |= (bits & 0x7F800000u) == 0x7F800000u;
    }
    return bad == 0;
}

}  // namespace kivo
