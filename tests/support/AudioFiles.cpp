/*
 * Writes float sample vectors to disk through libsndfile and builds interleaved sine signals for
 * tests.
 */
#include "support/AudioFiles.h"

#include <sndfile.h>

#include <cmath>

namespace kivo::test {

bool writeAudioFile(const std::filesystem::path& path, int sampleRate, int channels, const std::vector<float>& interleaved,
                    bool flac) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // A trailing partial frame is dropped: 7 samples on 2 channels give 3 frames.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels));
    // A short write reports false, and the file is closed either way.
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    sf_close(file);
    return written;
}

std::vector<float> sineFrames(int frames, int channels, double frequency, float amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i) * channels + c] =
                amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * frequency * i / 48000.0));
    return samples;
}

}  // namespace kivo::test
