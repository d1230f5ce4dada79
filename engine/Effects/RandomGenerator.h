// The C library's rand(): its additive feedback generator (31 words, taps 3 and 31, seeded by
// the multiplicative generator 16807 mod 2^31 - 1, first 310 values dropped) and its range
// 0..2^31 - 1, but with the state held by its owner, so the render thread takes no lock and
// one instance's numbers never depend on another's.
#pragma once

#include <cstdint>

namespace kivo {

class RandomGenerator {
public:
    static constexpr int32_t kMax = 2147483647;

    explicit RandomGenerator(uint32_t seed = 1) { setSeed(seed); }

    // Same sequence as srand(seed) followed by rand() calls; 0 counts as 1.
    void setSeed(uint32_t seed) noexcept;
    // [any thread, render-safe] The next value, 0..kMax.
    int32_t next() noexcept {
        state_[front_] += state_[rear_];
        const int32_t result = static_cast<int32_t>(state_[front_] >> 1);
        front_ = front_ == kWords - 1 ? 0 : front_ + 1;
        rear_ = rear_ == kWords - 1 ? 0 : rear_ + 1;
        return result;
    }
    // The next value as a fraction in [0, 1).
    float nextFraction() noexcept { return static_cast<float>(static_cast<double>(next()) / 2147483648.0); }

private:
    static constexpr int kWords = 31;
    uint32_t state_[kWords] = {};
    int front_ = 3;
    int rear_ = 0;
};

}  // namespace kivo
