/*
 * Implements the engine's small helpers: a velocity curve, a detune formula in cents, a
 * file-existence test, allocation of FFTFREQS array pairs, and debug export of sample blocks as
 * AIFF files. writeWave and writeWave2 each build a path inside a debug subfolder, created on
 * demand, and pass the block to exportWave. exportWave scales and clamps the caller's data in
 * place, converts it to 16-bit samples and hands them to the AIFF converter. PATCH_NUMBER is
 * global state that only writeWave reads, when naming its files.
 */
#include "engine/Misc/Util.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/AIFF/AiffHelpers.h"

int PATCH_NUMBER = 0;

// The exponent is x = 8^((64 - scaling) / 64): scaling 64 gives x = 1, 0 gives x = 8, and 32 gives
// x ≈ 2.83, so velocity 0.5 becomes 0.5^2.83 ≈ 0.14.
float VelF(float velocity, unsigned char scaling) {
    const double x = std::pow(8.0, (64.0 - scaling) / 64.0);
    // Both scaling 127 and velocities above 0.99 return full strength without the power curve.
    if (scaling == 127 || velocity > 0.99f) return 1.0f;
    return std::pow(velocity, static_cast<float>(x));
}

// coarse packs a signed octave in the bits above the low ten (8..15 read as -8..-1) and a signed
// step in the low ten (above 512 read as negative); coarse = 15*1024 + 1022 gives octave -1 and
// step -2.
float getDetune(unsigned char type, unsigned short coarse, unsigned short fine) {
    int octave = coarse / 1024;
    if (octave >= 8) octave -= 16;
    const double octaveCents = octave * 1200.0;

    int c = coarse % 1024;
    if (c > 512) c -= 1024;
    // f is fine's distance from 8192 as a fraction: fine 4096 gives 0.5, fine 0 gives 1.0.
    const double f = std::abs(fine - 8192) / 8192.0;

    double k = 50.0;
    double g = 0.0;
    // type picks k, the cents per coarse step, and g, the fine curve: type 3 at f = 1 gives
    // 10^3/10 - 0.1 = 99.9 cents, type 4 at f = 1 gives (4096 - 1)/4095 * 1200 = 1200 cents.
    switch (type) {
    case 2:
        k = 10.0;
        g = f * 10.0;
        break;
    case 3:
        k = 100.0;
        g = std::pow(10.0, 3.0 * f) / 10.0 - 0.1;
        break;
    case 4:
        k = 701.95500087;
        g = (std::pow(2.0, 12.0 * f) - 1.0) / 4095.0 * 1200.0;
        break;
    default:
        g = f * 35.0;
        break;
    }
    double coarseCents = std::abs(c) * k;
    // Magnitudes are computed first and the signs put back here; type 0, coarse 3, fine 4096 gives
    // 150 - 17.5 = 132.5 cents.
    if (fine < 8192) g = -g;
    if (c < 0) coarseCents = -coarseCents;
    return static_cast<float>(octaveCents + coarseCents + g);
}

bool fileExists(const char* filename) {
    struct stat status;
    // A null name is false without calling stat; any existing path, a directory too, is true.
    return filename && ::stat(filename, &status) == 0;
}

void newFFTFREQS(FFTFREQS* f, int size) {
    // A zero or negative size still allocates two empty, zero-filled arrays that deleteFFTFREQS
    // must release.
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    f->s = new float[n]();
    f->c = new float[n]();
}

void deleteFFTFREQS(FFTFREQS* f) {
    delete[] f->s;
    delete[] f->c;
    // Nulling the pointers lets a second deleteFFTFREQS call delete null pointers, which does
    // nothing.
    f->s = nullptr;
    f->c = nullptr;
}

namespace {

// "<debug folder>/<leaf>", created when missing.
std::string debugFolder(const char* leaf) {
    std::filesystem::path base;
    if (const char* dir = std::getenv("KIVO_DEBUG_DIR"); dir && *dir) {
        base = dir;
    } else {
        std::error_code error;
        base = std::filesystem::temp_directory_path(error);
        // Without a usable temporary folder the fallback is "/tmp"; errors from create_directories
        // are ignored, so a missing folder only shows as a failed export.
        if (error) base = "/tmp";
        base /= "kivo-zell-chorus-debug";
    }
    base /= leaf;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    return base.string();
}

void exportWave(float* data, int count, const char* path, int written) {
    // written is snprintf's return: negative or 1024 and over means the path was cut short, so
    // nothing is written and the error message is printed.
    const bool fits = written >= 0 && written < 1024;
    std::vector<short> samples;
    try {
        samples.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    } catch (const std::bad_alloc&) {
        std::printf("-> ERROR: A wave file could not be exported (created).");
        return;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float value = data[i] * 0.7f;
        // NaN is the one value unequal to itself, so NaN samples become silence.
        if (!(value == value)) value = 0.0f;
        if (value > 1.0f) value = 1.0f;
        if (value < -1.0f) value = -1.0f;
        data[i] = value;
        // After the 0.7 gain and the clamp, 1.0 becomes 0.7 and then 22936.
        samples[i] = static_cast<short>(value * 32767.0f);
    }
    if (fits) std::printf("%s\n", path);
    // The loop markers span sample 0 to count - 1; any non-zero result of the converter counts as
    // failure.
    if (!fits || AIFF::convert2Aiff(path, samples.data(), count, 1, 16, 0, count - 1, 48000.0f) != 0)
        std::printf("-> ERROR: A wave file could not be exported (created).");
}

}  // namespace

void writeWave(float* data, int count, int note, float frequency) {
    const std::string folder = debugFolder("test");
    char path[1024];
    int n = 0;
    // A frequency of exactly 0 leaves the Hz part out of the file name.
    if (frequency != 0.0f)
        n = std::snprintf(path, sizeof path, "%s/P-%d N-%d (%f Hz).aif", folder.c_str(), PATCH_NUMBER, note,
                          static_cast<double>(frequency));
    else
        n = std::snprintf(path, sizeof path, "%s/P-%d N-%d.aif", folder.c_str(), PATCH_NUMBER, note);
    exportWave(data, count, path, n);
}

void writeWave2(float* data, int count, int number) {
    const std::string folder = debugFolder("out");
    char path[1024];
    const int n = std::snprintf(path, sizeof path, "%s/P-%d.aif", folder.c_str(), number);
    exportWave(data, count, path, n);
}
