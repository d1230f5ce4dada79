/*
 * Fills the 31 state words from the seed by repeated multiplication by 16807 modulo 2^31 - 1, then
 * discards 310 values through next().
 */
#include "engine/Effects/RandomGenerator.h"

namespace kivo {

void RandomGenerator::setSeed(uint32_t seed) noexcept {
    int32_t word = static_cast<int32_t>(seed == 0 ? 1u : seed);
    state_[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < kWords; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage's method).
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) next += 2147483647;
        word = static_cast<int32_t>(next);
        state_[i] = static_cast<uint32_t>(word);
    }
    // Starting the front tap 3 words ahead of the rear gives the tap spacing that next() keeps as
    // it advances.
    front_ = 3;
    rear_ = 0;
    for (int i = 0; i < kWords * 10; ++i) next();
}

}  // namespace kivo
