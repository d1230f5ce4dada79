#include "engine/VAOscillators/Wavetables.h"

#include <cmath>
#include <cstdint>
#include <mutex>

namespace Wavetables {

namespace {

constexpr int N = kStoredTableSize;
constexpr int kMaxHarmonics = 48;

// Index 0 table_sine, 1 table_tri, 2 table_saw, 3 table_sqr, 4..65 table_03..table_64.
float storage[kStoredTableCount][N];

// Small deterministic generator, so every process builds the same tables.
struct Lcg {
    uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    }
};

// Sums sine-phase harmonics (so the cycle starts and ends at 0) and scales the peak to 1.
void synthesise(float* out, const double* amplitude, const double* sine) {
    double sum[N];
    double peak = 0.0;
    for (int i = 0; i < N; ++i) {
        double v = 0.0;
        for (int k = 1; k <= kMaxHarmonics; ++k) {
            if (amplitude[k] != 0.0) v += amplitude[k] * sine[(static_cast<int64_t>(k) * i) % N];
        }
        sum[i] = v;
        peak = std::fmax(peak, std::fabs(v));
    }
    const double scale = peak > 0.0 ? 1.0 / peak : 0.0;
    for (int i = 0; i < N; ++i) out[i] = static_cast<float>(sum[i] * scale);
}

// Lanczos factor that tames the ringing of a truncated series.
double sigma(int k, int last) {
    if (k == 0) return 1.0;
    const double x = M_PI * k / (last + 1);
    return std::sin(x) / x;
}

void build() {
    static double sine[N];
    for (int i = 0; i < N; ++i) sine[i] = std::sin(2.0 * M_PI * i / N);

    // Slightly flattened positive half: entry 1024 is 0.9988, entry 3072 is -1.
    for (int i = 0; i < N; ++i) {
        const double s = sine[i];
        storage[0][i] = static_cast<float>(s > 0.0 ? s * 0.9988 : s);
    }

    double amplitude[kMaxHarmonics + 1];
    auto clear = [&] {
        for (double& a : amplitude) a = 0.0;
    };

    // Rounded triangle: odd harmonics falling with 1/k^2, alternating sign.
    clear();
    for (int k = 1; k <= 15; k += 2) amplitude[k] = ((k / 2) % 2 ? -1.0 : 1.0) / (k * k);
    synthesise(storage[1], amplitude, sine);

    // Rounded saw: every harmonic with 1/k.
    clear();
    for (int k = 1; k <= 24; ++k) amplitude[k] = sigma(k, 24) / k;
    synthesise(storage[2], amplitude, sine);

    // Rounded square: odd harmonics with 1/k.
    clear();
    for (int k = 1; k <= 31; k += 2) amplitude[k] = sigma(k, 31) / k;
    synthesise(storage[3], amplitude, sine);

    // Assorted timbres from a few families of harmonic recipes.
    for (int t = 4; t < kStoredTableCount; ++t) {
        Lcg rng{static_cast<uint32_t>(t * 7919 + 17)};
        clear();
        const int harmonics = 4 + static_cast<int>(rng.next() * (kMaxHarmonics - 4));
        const double slope = 0.5 + rng.next() * 1.5;
        switch (t % 4) {
            case 0:  // every harmonic, random weights on a falling slope
                for (int k = 1; k <= harmonics; ++k)
                    amplitude[k] = (rng.next() * 2.0 - 1.0) / std::pow(k, slope);
                amplitude[1] += 1.0;
                break;
            case 1:  // odd harmonics only
                for (int k = 1; k <= harmonics; k += 2)
                    amplitude[k] = (0.3 + rng.next()) / std::pow(k, slope);
                break;
            case 2: {  // a formant bump around one harmonic
                const double centre = 2.0 + rng.next() * 10.0;
                const double width = 1.0 + rng.next() * 4.0;
                for (int k = 1; k <= harmonics; ++k) {
                    const double d = (k - centre) / width;
                    amplitude[k] = std::exp(-d * d) + 0.5 / std::pow(k, slope);
                }
                break;
            }
            default: {  // pulse with a random duty cycle
                const double duty = 0.1 + rng.next() * 0.4;
                for (int k = 1; k <= harmonics; ++k)
                    amplitude[k] = sigma(k, harmonics) * std::sin(M_PI * k * duty) / k;
                break;
            }
        }
        synthesise(storage[t], amplitude, sine);
    }
}

void ensureBuilt() {
    static std::once_flag once;
    std::call_once(once, build);
}

}  // namespace

const float* tableSine() {
    ensureBuilt();
    return storage[0];
}

const float* table(int n) {
    if (n < 0 || n > 64) return nullptr;
    ensureBuilt();
    return storage[n + 1];
}

}  // namespace Wavetables
