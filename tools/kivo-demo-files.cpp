// Writes the container application's demo loops: 1.flac ... 80.flac in the given folder. Each is
// a 4-second phrase (chords and an arpeggio) of a small wavetable synthesiser whose key, tempo,
// scale and timbre follow from the file's number; 48000 Hz, stereo, 16 bits, peak -6 dBFS. The
// notes' tails wrap around to the start, so the file loops without a seam. No randomness: every
// build writes the same files.
//   kivo-demo-files FOLDER
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolArgs.h"

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 4 * kRate;
constexpr int kTable = 4096;
constexpr double kPi = 3.14159265358979323846;
// -6 dBFS as a 16-bit sample value.
const int kPeak = static_cast<int>(std::floor(std::pow(10.0, -6.0 / 20.0) * 32768.0));

struct Timbre {
    std::array<double, 8> harmonics;
    double decay;  // seconds to fall by 1/e
};

constexpr std::array<Timbre, 5> kTimbres{{
    {{1.0, 0.3, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0}, 0.6},            // soft
    {{1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.12}, 0.35},      // saw-like
    {{1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14, 0.0}, 0.45},         // square-like
    {{1.0, 0.0, 0.5, 0.0, 0.0, 0.3, 0.0, 0.2}, 0.9},            // bell-like
    {{1.0, 0.7, 0.0, 0.5, 0.0, 0.0, 0.0, 0.3}, 0.5},            // organ-like
}};

std::vector<float> makeTable(const Timbre& timbre) {
    std::vector<float> table(kTable + 1);
    for (int i = 0; i <= kTable; ++i) {
        double v = 0.0;
        for (std::size_t h = 0; h < timbre.harmonics.size(); ++h)
            v += timbre.harmonics[h] * std::sin(2.0 * kPi * static_cast<double>(h + 1) * i / kTable);
        table[i] = static_cast<float>(v);
    }
    return table;
}

double frequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

// Adds one note into the loop; what passes the end continues at the start.
void addNote(std::vector<double>& left, std::vector<double>& right, const std::vector<float>& table, int note,
             double startSeconds, double lengthSeconds, double decay, double gain, double pan) {
    const double step = frequency(note) * kTable / kRate;
    const int start = static_cast<int>(std::lround(startSeconds * kRate));
    const int length = static_cast<int>(lengthSeconds * kRate);
    const int attack = kRate / 200, release = kRate / 50;
    const double gl = gain * std::cos(pan * kPi / 2), gr = gain * std::sin(pan * kPi / 2);
    double phase = 0.0;
    for (int i = 0; i < length + release; ++i) {
        double env = std::exp(-static_cast<double>(i) / (decay * kRate));
        if (i < attack) env *= static_cast<double>(i) / attack;
        if (i >= length) env *= 1.0 - static_cast<double>(i - length) / release;
        const int k = static_cast<int>(phase);
        const double frac = phase - k;
        const double v = env * (table[k] + frac * (table[k + 1] - table[k]));
        const int at = (start + i) % kFrames;
        left[at] += v * gl;
        right[at] += v * gr;
        phase += step;
        if (phase >= kTable) phase -= kTable;
    }
}

std::vector<int16_t> makeLoop(int number) {
    const std::array<int, 4> tempos{60, 90, 120, 150};
    const int tempo = tempos[number % 4];
    const int beats = 4 * tempo / 60;  // a whole number of beats fills the 4 seconds
    const double beat = 60.0 / tempo;
    const int root = 45 + (number * 7) % 12;
    const bool minor = (number / 12) % 2 == 1;
    const Timbre& timbre = kTimbres[(number / 4) % kTimbres.size()];
    const double decay = timbre.decay * (0.8 + 0.005 * number);
    const auto table = makeTable(timbre);

    // Scale degrees of the chords (I vi IV V, or i VI iv v).
    const std::array<int, 7> major{0, 2, 4, 5, 7, 9, 11}, minorScale{0, 2, 3, 5, 7, 8, 10};
    const auto& scale = minor ? minorScale : major;
    const std::array<int, 4> progression{0, 5, 3, 4};
    const int chords = beats % 4 == 0 ? beats / 2 : 2;
    const double chordLength = beats * beat / chords;

    std::vector<double> left(kFrames, 0.0), right(kFrames, 0.0);
    for (int c = 0; c < chords; ++c) {
        const int degree = progression[c % progression.size()];
        std::array<int, 3> tones{};
        for (int t = 0; t < 3; ++t) {
            const int d = degree + 2 * t;
            tones[t] = root + scale[d % 7] + 12 * (d / 7);
        }
        for (int t = 0; t < 3; ++t)
            addNote(left, right, table, tones[t], c * chordLength, chordLength * 0.9, decay * 2.0, 0.12, 0.3 + 0.2 * t);
        // Arpeggio in eighth notes, an octave up; the pattern turns with the number.
        const int steps = static_cast<int>(std::lround(chordLength / (beat / 2)));
        for (int s = 0; s < steps; ++s) {
            const int pattern = number % 3 == 0 ? s % 3 : (number % 3 == 1 ? 2 - s % 3 : (s % 4 == 3 ? 1 : s % 4 % 3));
            const double at = c * chordLength + s * beat / 2;
            addNote(left, right, table, tones[pattern] + 12, at, beat / 2 * 0.8, decay, 0.2, s % 2 ? 0.75 : 0.25);
        }
    }
    double peak = 0.0;
    for (int i = 0; i < kFrames; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
    const double scale16 = peak > 0.0 ? kPeak / peak : 0.0;
    std::vector<int16_t> samples(2 * static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        samples[2 * i] = static_cast<int16_t>(std::lround(left[i] * scale16));
        samples[2 * i + 1] = static_cast<int16_t>(std::lround(right[i] * scale16));
    }
    return samples;
}

// Written beside the target and renamed into place, so a reader never sees half a file.
bool writeLoop(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
    const std::filesystem::path temporary = path.string() + ".tmp";
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(temporary.c_str(), SFM_WRITE, &info);
    if (!out) {
        std::fprintf(stderr, "kivo-demo-files: cannot write %s: %s\n", temporary.c_str(), sf_strerror(nullptr));
        return false;
    }
    const sf_count_t written = sf_writef_short(out, samples.data(), kFrames);
    sf_close(out);
    std::error_code error;
    if (written != kFrames || (std::filesystem::rename(temporary, path, error), error)) {
        std::fprintf(stderr, "kivo-demo-files: cannot write %s\n", path.c_str());
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    kivo::startProgram();
    const kivo::tools::Usage usage("kivo-demo-files", "kivo-demo-files FOLDER     (writes FOLDER/1.flac ... FOLDER/80.flac)");
    if (kivo::tools::Usage::asked(argc, argv)) return usage.help();
    if (argc < 2) return usage.error("needs FOLDER");
    if (kivo::tools::Usage::isOption(argv[1])) return usage.unknownOption(argv[1]);
    if (argc > 2) return usage.unexpected(argv[2]);
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int n = 1; n <= 80; ++n)
        if (!writeLoop(folder / (std::to_string(n) + ".flac"), makeLoop(n))) return 1;
    return 0;
}
